/*
 * Gives state tests two ready call contexts and a small asset store. TestContext owns a separate
 * effort counter, while MeteredContext routes effort through a runtime meter, so other work
 * charged to that meter counts too. Both hand out raw pointers to their own members, which live as
 * long as the context. Limits default to the largest uint64_t, and a test provokes a refusal by
 * passing a smaller one.
 */
#pragma once

// A call context with plain counting meters and switchable refusals.

#include <map>
#include <utility>

#include "ulvo/runtime/common/asset.h"
#include "ulvo/runtime/v083/state/context.h"
#include "ulvo/runtime/v083/state/runtime.h"

namespace v083_state_test {

namespace rt = ulvo::runtime;
namespace v8 = ulvo::runtime::v083;

class TestMeter final : public v8::EffortMeter {
public:
    explicit TestMeter(uint64_t limit = ~0ull) : limit(limit) {}
    // Gives 0 instead of wrapping when a test has set spent above limit.
    uint64_t EffortAvailable() const override { return spent >= limit ? 0 : limit - spent; }
    uint64_t EffortLimit() const override { return limit; }
    uint64_t EffortSpent() const override { return spent; }
    tl::expected<void, rt::Error> Spend(uint64_t n) override {
        // The check comes before the addition, so a refused charge leaves spent as it was: with
        // limit 10 and spent 8, 3 is refused and 2 passes.
        if (n > EffortAvailable()) {
            return tl::unexpected(rt::Error("meter exhausted"));
        }
        spent += n;
        return {};
    }
    uint64_t limit;
    uint64_t spent = 0;
};

class TestVolume final : public v8::StorageMeter {
public:
    explicit TestVolume(uint64_t limit = ~0ull) : limit(limit) {}
    tl::expected<void, rt::Error> AddBytes(const rt::Bytes32& a, const rt::Bytes32& b,
                                           uint64_t n) override {
        // The limit holds for the net growth over all pairs together. The first comparison keeps
        // the unsigned subtraction from wrapping. With limit 10, added 12 and removed 5, adding 3
        // gives a net of 10 and passes, while 4 is refused before anything is recorded.
        if (added + n > removed && added + n - removed > limit) {
            return tl::unexpected(rt::Error("volume limit exceeded"));
        }
        pairs[{a, b}].added += n;
        added += n;
        return {};
    }
    uint64_t AvailableVolume() const override { return 0; }
    tl::expected<void, rt::Error> RemoveBytes(const rt::Bytes32& a, const rt::Bytes32& b,
                                              uint64_t n) override {
        pairs[{a, b}].removed += n;
        removed += n;
        return {};
    }
    tl::expected<Balance, rt::Error> StorageResult(const rt::Bytes32& a,
                                                   const rt::Bytes32& b) const override {
        // Looked up with find, so asking about an unknown pair gives a default balance without
        // inserting one.
        auto it = pairs.find({a, b});
        return it == pairs.end() ? Balance{} : it->second;
    }
    uint64_t limit;
    uint64_t added = 0;
    uint64_t removed = 0;
    std::map<std::pair<rt::Bytes32, rt::Bytes32>, Balance> pairs;
};

class TestAccess final : public v8::AccessControl {
public:
    tl::expected<bool, rt::Error> AccessAllowed(int64_t, int64_t, const rt::Bytes32&,
                                                const rt::Bytes32& caller,
                                                const rt::Bytes32& origin,
                                                const rt::Bytes32& owner) override {
        // The two numbers and the first identifier play no part, and a denial is a plain false,
        // not an error.
        return caller == owner || origin == owner;
    }
};

class TestContext final : public v8::CallContext {
public:
    explicit TestContext(uint64_t effort = ~0ull, uint64_t volume = ~0ull)
        : effort(effort), volume(volume) {}
    v8::AccessControl* AccessControl() override { return &access; }
    v8::EffortMeter* EffortMeter() override { return &effort; }
    v8::StorageMeter* StorageMeter() override { return &volume; }
    TestMeter effort;
    TestVolume volume;
    TestAccess access;
};

// A context whose effort meter charges a shared meter, as a call's does: instructions and
// storage share it.
class MeteredContext final : public v8::CallContext {
public:
    explicit MeteredContext(uint64_t effort_limit = ~0ull, uint64_t volume = ~0ull)
        : meter(rt::NewMeter({rt::SetEffortLimit(effort_limit)})), effort(meter), volume(volume) {}
    v8::AccessControl* AccessControl() override { return &access; }
    v8::EffortMeter* EffortMeter() override { return &effort; }
    v8::StorageMeter* StorageMeter() override { return &volume; }
    uint64_t spent() const { return meter.State().EffortSpent; }

    // Has to stay declared before effort, which is built from it: members are initialised in
    // declaration order.
    rt::Meter meter;
    v8::MeteredEffort effort;
    TestVolume volume;
    TestAccess access;
};

inline rt::Bytes32 id(uint8_t first, uint8_t last = 0) {
    rt::Bytes32 b{};
    b[0] = first;
    b[31] = last;
    return b;
}

// Asset 9 "TOK" of manager 1, who holds 100 of token 0.
inline rt::asset::AssetStore sample_store() {
    using rt::asset::BigInt;
    rt::asset::AssetStore s;
    rt::asset::AssetDescriptor d;
    d.assetID = id(9);
    d.symbol = "TOK";
    d.decimals = 200;
    d.manager = id(1);
    d.creator = id(1);
    d.maxSupply = BigInt(1000);
    d.circulatingSupply = BigInt(100);
    d.staticMetadata = rt::asset::Metadata{{"b", {2}}, {"a", {1}}};
    s.assets[d.assetID] = d;
    auto h = rt::asset::NewAssetObject(0);
    // The deposit equals the circulating supply set above, so the holder's balance and the
    // descriptor agree. Objects are keyed by holder first, then by asset.
    h.Deposit(0, BigInt(100));
    s.objects[id(1)][id(9)] = h;
    return s;
}

} // namespace v083_state_test
