#pragma once

// The host services of a call on the current engine: one call context for a whole entry-point
// call (an effort meter the machines charge, a volume meter over the net growth of all
// storage, the access check over the caller's policies) and the mock signature service.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/meter.h"
#include "ulvo/runtime/v083/state/context.h"
#include "ulvo/runtime/v083/state/runtime.h"
#include "ulvo/runtime/zorn/describe.h"

namespace ulvo::runtime::entry {

using v083::Bytes32;

struct CallerConstraint {
    uint8_t Kind = 0; // 0 anyone, else only the listed identifiers
    std::vector<Bytes32> Set;

    bool admits(const Bytes32& id) const;
};
ULVO_ZORN_RECORD(CallerConstraint, ULVO_ZORN_FIELD(Kind), ULVO_ZORN_FIELD(Set))

struct AccessPolicy {
    uint8_t ResourceType = 0;
    Bytes32 ResourceID{};
    uint8_t AccessAction = 0;
    CallerConstraint Callers;
    CallerConstraint Origins;
};
ULVO_ZORN_RECORD(AccessPolicy, ULVO_ZORN_FIELD(ResourceType), ULVO_ZORN_FIELD(ResourceID),
                 ULVO_ZORN_FIELD(AccessAction), ULVO_ZORN_FIELD(Callers), ULVO_ZORN_FIELD(Origins))

// Owner, then resource, to its policy.
using PolicyMap = std::map<Bytes32, std::map<Bytes32, AccessPolicy>>;

class AccessControlImpl final : public v083::AccessControl {
public:
    PolicyMap policy;

    tl::expected<bool, Error> AccessAllowed(int64_t action, int64_t resource_type,
                                            const Bytes32& resource, const Bytes32& caller,
                                            const Bytes32& origin, const Bytes32& owner) override;
};

class StorageMeterImpl final : public v083::StorageMeter {
public:
    explicit StorageMeterImpl(uint64_t limit) : totalLimit(limit) {}

    tl::expected<void, Error> AddBytes(const Bytes32& storage, const Bytes32& payer,
                                       uint64_t n) override;
    // Never asked for; the host gives no volume of its own.
    uint64_t AvailableVolume() const override { return 0; }
    tl::expected<void, Error> RemoveBytes(const Bytes32& storage, const Bytes32& payer,
                                          uint64_t n) override;
    tl::expected<Balance, Error> StorageResult(const Bytes32& storage,
                                               const Bytes32& payer) const override;

    uint64_t totalAdded = 0;
    uint64_t totalRemoved = 0;
    uint64_t totalLimit = 0;

private:
    // The pair's balance, made on first use. The pair asked last is kept with its balance, so
    // the writes of one slot in turn find it without a walk of the map.
    Balance& account(const Bytes32& storage, const Bytes32& payer) const {
        if (last_ != nullptr && same_key(lastStorage_, storage) && same_key(lastPayer_, payer)) {
            return *last_;
        }
        return find(storage, payer);
    }
    Balance& find(const Bytes32& storage, const Bytes32& payer) const;

    // Balances appear on first use and stay (a node of the map never moves).
    mutable std::map<Bytes32, std::map<Bytes32, Balance>> data_;
    mutable Balance* last_ = nullptr;
    mutable Bytes32 lastStorage_{};
    mutable Bytes32 lastPayer_{};
};

class CallContextImpl final : public v083::CallContext {
public:
    CallContextImpl(uint64_t effort_limit, uint64_t volume_limit, PolicyMap policies);

    v083::AccessControl* AccessControl() override { return &access_; }
    v083::EffortMeter* EffortMeter() override { return &effort_; }
    v083::StorageMeter* StorageMeter() override { return &volume_; }

private:
    Meter meter_;
    v083::MeteredEffort effort_;
    StorageMeterImpl volume_;
    AccessControlImpl access_;
};

// Accepts exactly the built-in message, signature and key.
class MockCryptography050 final : public v083::Cryptography {
public:
    tl::expected<bool, Error> AuthenticateSignature(std::span<const uint8_t> message,
                                                    std::span<const uint8_t> signature,
                                                    std::span<const uint8_t> key) override;
    bool IsSignature(std::span<const uint8_t>) override { return true; }
};

// The 0.4.0 engine asks the same interface of its host, with the same three values.
using MockCryptography = MockCryptography050;

// The values every mock signature service compares with.
std::span<const uint8_t> mock_message();   // 48 bytes
std::span<const uint8_t> mock_signature(); // 73 bytes
std::span<const uint8_t> mock_key();       // 32 bytes

} // namespace ulvo::runtime::entry
