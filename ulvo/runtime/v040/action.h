#pragma once

// Actors (a logic, a sender or a further bound party, each with an identity and storage) and
// actions (one interaction: call site, call data, origin, a random identifier, a timestamp,
// further actors and extern logics bound by name).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ulvo/runtime/v040/events/message.h"
#include "ulvo/runtime/v040/storage/slot.h"
#include "ulvo/runtime/zorn/describe.h"

namespace ulvo::runtime::v040 {

using Parameters = std::map<std::string, zorn::Buffer, std::less<>>;

class Actor {
public:
    virtual ~Actor() = default;

    const Bytes32& Identifier() const { return identifier_; }
    const Bytes32& StorageRoot() const { return storage_->Root(); }
    virtual bool isDynamic() const = 0;
    // Found only when the actor carries the parameter.
    std::optional<std::span<const uint8_t>> parameterGet(std::string_view name) const;
    void parameterSet(std::string name, zorn::Buffer value) {
        parameters_.insert_or_assign(std::move(name), std::move(value));
    }
    // A new accessor without a meter: writable for a dynamic actor only.
    std::unique_ptr<storage::Accessor> storageAccessor() const {
        return std::make_unique<storage::Accessor>(storage_, nullptr, isDynamic());
    }
    const std::shared_ptr<storage::Drive>& drive() const { return storage_; }

protected:
    Actor(const Bytes32& id, std::shared_ptr<storage::Drive> storage)
        : identifier_(id), storage_(std::move(storage)) {}

private:
    Bytes32 identifier_;
    std::shared_ptr<storage::Drive> storage_;
    Parameters parameters_;
};

class StaticActor final : public Actor {
public:
    StaticActor(const Bytes32& id, std::shared_ptr<storage::Drive> storage)
        : Actor(id, std::move(storage)) {}
    bool isDynamic() const override { return false; }
};

class DynamicActor final : public Actor {
public:
    DynamicActor(const Bytes32& id, std::shared_ptr<storage::Drive> storage,
                 std::shared_ptr<events::Inbox> events)
        : Actor(id, std::move(storage)), events_(std::move(events)) {}
    bool isDynamic() const override { return true; }
    events::Inbox& events() const { return *events_; }

private:
    std::shared_ptr<events::Inbox> events_;
};

using ActorPtr = std::shared_ptr<Actor>;
using ActorOption = std::function<void(Actor&)>;

std::shared_ptr<StaticActor> NewStaticActor(const Bytes32& id,
                                            std::shared_ptr<storage::Drive> storage,
                                            std::initializer_list<ActorOption> options = {});
std::shared_ptr<DynamicActor> NewDynamicActor(const Bytes32& id,
                                              std::shared_ptr<storage::Drive> storage,
                                              std::shared_ptr<events::Inbox> events,
                                              std::initializer_list<ActorOption> options = {});

struct Action {
    std::string callsite;
    zorn::Document calldata;
    uint64_t timestamp = 0;
    Bytes32 identifier{};
    Parameters parameters;
    ActorPtr origin;
    std::unordered_map<Bytes32, ActorPtr, Bytes32Hash> actors;
    std::map<std::string, Bytes32, std::less<>> externs;

    bool containsActor(const Bytes32& id) const {
        return origin->Identifier() == id || actors.contains(id);
    }
};

using ActionOption = std::function<void(Action&)>;

// Sets the extern logic bound under the name.
ActionOption BindActionExtern(std::string name, const Bytes32& logic);

// Timestamped now, with 32 random bytes as its identifier. Bound actors must not include the
// origin and must share its storage root.
Result<Action> NewAction(ActorPtr origin, std::string callsite, zorn::Document calldata,
                         std::span<const ActionOption> options = {});

// Which actors a callable may use as dynamic ones. A pack of three booleans; null is all
// false.
struct DynamicAccess {
    bool Logic = false;
    bool Origin = false;
    bool Actors = false;

    bool any() const { return Logic || Origin || Actors; }
    bool operator==(const DynamicAccess&) const = default;
};
ULVO_ZORN_RECORD(DynamicAccess, ULVO_ZORN_FIELD(Logic), ULVO_ZORN_FIELD(Origin),
                 ULVO_ZORN_FIELD(Actors))

} // namespace ulvo::runtime::v040
