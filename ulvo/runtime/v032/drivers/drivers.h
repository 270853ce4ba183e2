#pragma once

// The drivers through which the 0.3.2 engine reaches the world outside a logic: the
// interaction being run, the environment, the fuel tank, the event sink and cryptography, with
// the simple implementations the runtime bridge runs logics locally with.

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ulvo/runtime/common/call_fuel.h"
#include "ulvo/runtime/common/meter.h"
#include "ulvo/runtime/common/result.h"
#include "ulvo/runtime/zorn/bigint.h"
#include "ulvo/runtime/zorn/describe.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::v032::drivers {

using Bytes32 = std::array<uint8_t, 32>;

// An emitted event; its zorn form is a pack of the three fields in this order.
struct Event {
    Bytes32 Address{};
    std::vector<Bytes32> Topics;
    zorn::Document Data;

    bool operator==(const Event&) const = default;
};
ULVO_ZORN_RECORD(Event, ULVO_ZORN_FIELD(Address), ULVO_ZORN_FIELD(Topics), ULVO_ZORN_FIELD(Data))

class Interaction {
public:
    virtual ~Interaction() = default;
    virtual const zorn::Document& Calldata() const = 0;
    virtual const std::string& Callsite() const = 0;
    virtual uint64_t FuelLimit() const = 0;
    virtual const zorn::BigInt& FuelPrice() const = 0;
    virtual const Bytes32& Hash() const = 0;
    virtual const std::string& Kind() const = 0;
};

class Environment {
public:
    virtual ~Environment() = default;
    virtual const std::string& ClusterID() const = 0;
    virtual uint64_t Timestamp() const = 0;
};

class FuelTank {
public:
    virtual ~FuelTank() = default;
    virtual uint64_t Capacity() const = 0;
    virtual uint64_t Consumed() const = 0;
    // Whether the amount was charged.
    virtual bool Exhaust(uint64_t amount) = 0;
    // The fuel still available.
    virtual uint64_t Level() const = 0;
};

class EventStream {
public:
    virtual ~EventStream() = default;
    virtual uint64_t Count() const = 0;
    virtual Result<void> Emit(const Event& e) = 0;
    virtual bool Empty() const = 0;
    virtual std::optional<Event> Get(uint64_t index) const = 0;
    virtual const std::vector<Event>& GetAll() const = 0;
    virtual Result<void> Reset() = 0;
};

// The host's signature checks.
class Cryptography {
public:
    virtual ~Cryptography() = default;
    virtual bool ValidateSignature(std::span<const uint8_t> sig) const = 0;
    virtual Result<bool> VerifySignature(std::span<const uint8_t> msg, std::span<const uint8_t> sig,
                                         std::span<const uint8_t> pub) const = 0;
};

class DebugIxnDriver final : public Interaction {
public:
    DebugIxnDriver(std::string kind, Bytes32 hash, zorn::BigInt fuel_price, uint64_t fuel_limit,
                   std::string callsite, zorn::Document calldata)
        : kind_(std::move(kind)), hash_(hash), fuel_price_(std::move(fuel_price)),
          fuel_limit_(fuel_limit), callsite_(std::move(callsite)), calldata_(std::move(calldata)) {}

    const zorn::Document& Calldata() const override { return calldata_; }
    const std::string& Callsite() const override { return callsite_; }
    uint64_t FuelLimit() const override { return fuel_limit_; }
    const zorn::BigInt& FuelPrice() const override { return fuel_price_; }
    const Bytes32& Hash() const override { return hash_; }
    const std::string& Kind() const override { return kind_; }

private:
    std::string kind_;
    Bytes32 hash_;
    zorn::BigInt fuel_price_;
    uint64_t fuel_limit_;
    std::string callsite_;
    zorn::Document calldata_;
};

class DebugEnvDriver final : public Environment {
public:
    DebugEnvDriver(std::string cluster_id, uint64_t timestamp)
        : cluster_id_(std::move(cluster_id)), timestamp_(timestamp) {}
    const std::string& ClusterID() const override { return cluster_id_; }
    uint64_t Timestamp() const override { return timestamp_; }

private:
    std::string cluster_id_;
    uint64_t timestamp_;
};

// Charges everything and counts it, wrapping modulo 2^64.
class InfiniteFuelTank final : public FuelTank {
public:
    uint64_t Capacity() const override { return std::numeric_limits<uint64_t>::max(); }
    uint64_t Consumed() const override { return consumed_.load(std::memory_order_relaxed); }
    bool Exhaust(uint64_t amount) override {
        consumed_.fetch_add(amount, std::memory_order_relaxed);
        return true;
    }
    uint64_t Level() const override { return std::numeric_limits<uint64_t>::max(); }

private:
    std::atomic<uint64_t> consumed_{0};
};

// The bridge's tank: each call may burn up to its own limit, set by `Refill` before the call;
// a burn past it is refused and charges nothing. `Consumed` counts every call's burns, wrapping
// modulo 2^64, as the unlimited tank does. Burnt from the running call's thread only.
class CallFuelTank final : public FuelTank {
public:
    void Refill(uint64_t limit) {
        before_ += call_.Spent();
        call_.Reset(limit);
    }
    uint64_t Capacity() const override { return call_.Limit(); }
    uint64_t Consumed() const override { return before_ + call_.Spent(); }
    // A burn counts one number: what the calls before spent is added when it is read.
    bool Exhaust(uint64_t amount) override { return call_.Spend(amount); }
    uint64_t Level() const override { return call_.Available(); }

private:
    CallFuel call_;
    // Spent by the calls before the last refill.
    uint64_t before_ = 0;
};

class DebugEventStreamDriver final : public EventStream {
public:
    uint64_t Count() const override { return events_.size(); }
    Result<void> Emit(const Event& e) override {
        events_.push_back(e);
        return {};
    }
    bool Empty() const override { return events_.empty(); }
    std::optional<Event> Get(uint64_t index) const override {
        if (index >= events_.size()) {
            return std::nullopt;
        }
        return events_[index];
    }
    const std::vector<Event>& GetAll() const override { return events_; }
    Result<void> Reset() override {
        events_.clear();
        return {};
    }

private:
    std::vector<Event> events_;
};

} // namespace ulvo::runtime::v032::drivers
