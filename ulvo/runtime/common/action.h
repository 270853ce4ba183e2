#pragma once

// Actions: one request to run a routine of a logic, with its call data, a random identifier,
// its origin and caller, and the access list that says how far each participant's storage may
// be touched. The generations that run artifact version 3 share them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/zorn/describe.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime {

// Access level by participant: 0 write, 1 read, 2 none.
using AccessTable = std::unordered_map<Bytes32, int64_t, Bytes32Hash>;

// A routine's access levels in force: a pack of four signed integers.
struct DynamicAccess {
    int64_t Logic = 0;
    int64_t Origin = 0;
    int64_t Actors = 0;
    int64_t Asset = 0;

    bool operator==(const DynamicAccess&) const = default;
};
ULVO_ZORN_RECORD(DynamicAccess, ULVO_ZORN_FIELD(Logic), ULVO_ZORN_FIELD(Origin),
                 ULVO_ZORN_FIELD(Actors), ULVO_ZORN_FIELD(Asset))

// An actor's parameter by name; none without the table or the entry.
using ParameterTable = std::unordered_map<std::string, zorn::Buffer>;
std::optional<zorn::Buffer> parameter_get(const ParameterTable* table, const std::string& name);

// Fills the bytes from a secure source; false when the source failed.
using RandomSource = std::function<bool(std::span<uint8_t>)>;
bool SystemRandom(std::span<uint8_t> out);

class Action {
public:
    // Level 0 with no (or an empty) table, the entry's level when listed, else level 2 and
    // "actor not accessible".
    tl::expected<int64_t, Error> Access(const Bytes32& id) const;
    const std::shared_ptr<AccessTable>& AccessList() const { return access_; }
    const zorn::Document& Calldata() const { return calldata_; }
    const Bytes32& Caller() const { return caller_; }
    const std::string& Callsite() const { return callsite_; }
    const Bytes32& Identifier() const { return identifier_; }
    const Bytes32& Origin() const { return origin_; }
    const std::unordered_map<std::string, zorn::Buffer>& Parameters() const { return parameters_; }

private:
    friend tl::expected<std::shared_ptr<Action>, Error>
    NewAction(std::string, zorn::Document, std::span<const std::function<void(Action&)>>,
              const Bytes32&, const RandomSource&);
    friend std::function<void(Action&)> SetAccessList(std::shared_ptr<AccessTable>);
    friend std::function<void(Action&)> SetCaller(const Bytes32&);
    friend std::function<void(Action&)> SetAccess(const Bytes32&, int64_t);

    std::string callsite_;
    zorn::Document calldata_;
    Bytes32 identifier_{};
    std::unordered_map<std::string, zorn::Buffer> parameters_;
    Bytes32 origin_{};
    Bytes32 caller_{};
    std::shared_ptr<AccessTable> access_;
};

using ActionOption = std::function<void(Action&)>;
using ActionPtr = std::shared_ptr<const Action>;

// The identifier comes from the random source; a failing source is an error, so two actions
// never share an identifier by accident.
tl::expected<std::shared_ptr<Action>, Error>
NewAction(std::string callsite, zorn::Document calldata, std::span<const ActionOption> options,
          const Bytes32& origin, const RandomSource& random = SystemRandom);

// The table itself becomes the action's, shared.
ActionOption SetAccessList(std::shared_ptr<AccessTable> table);
ActionOption SetCaller(const Bytes32& id);
// A fresh table when there is none or it is empty; then the entry.
ActionOption SetAccess(const Bytes32& id, int64_t level);

} // namespace ulvo::runtime
