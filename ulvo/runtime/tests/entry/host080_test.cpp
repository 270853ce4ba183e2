/*
 * Exercises the host objects a call is run with: an effort meter, a storage volume meter, access
 * policies and a mock signature check. The meters are charged up to and past their limits, and a
 * refused charge must leave the books as they were. Access and signature refusals come back as a
 * false value inside a successful result, so those tests dereference first and then compare.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ulvo/runtime/entry/host080.h"

namespace ulvo::runtime::entry {
namespace {

// Only the first byte is set, so different arguments give different identifiers.
Bytes32 id(uint8_t b) {
    Bytes32 out{};
    out[0] = b;
    return out;
}

TEST(HostEffort, SpendsUpToTheLimitAndRefusesWithoutChange) {
    CallContextImpl c(100, 0, {});
    v083::EffortMeter& m = *c.EffortMeter();
    ASSERT_TRUE(m.Spend(60));
    // 60 + 41 is 101, over the limit of 100. The charge is refused whole, which is why the 40
    // below still fits exactly.
    EXPECT_EQ(m.Spend(41).error().message(), "meter exhausted");
    EXPECT_EQ(m.EffortSpent(), 60u);
    ASSERT_TRUE(m.Spend(40));
    EXPECT_EQ(m.EffortAvailable(), 0u);
    EXPECT_EQ(m.EffortLimit(), 100u);
    EXPECT_FALSE(m.Spend(1));
}

TEST(HostVolume, LimitBoundsTheNetGrowthOfTheCall) {
    StorageMeterImpl v(10);
    ASSERT_TRUE(v.AddBytes(id(1), id(2), 8));
    ASSERT_TRUE(v.RemoveBytes(id(3), id(4), 5));
    ASSERT_TRUE(v.AddBytes(id(1), id(5), 7)); // net 10
    EXPECT_EQ(v.AddBytes(id(1), id(2), 1).error().message(), "volume limit exceeded");
    // The totals are gross, 8 + 7 added and 5 removed, though the limit is held against the net
    // 10.
    EXPECT_EQ(v.totalAdded, 15u);
    EXPECT_EQ(v.totalRemoved, 5u);
    auto b = v.StorageResult(id(1), id(2));
    EXPECT_EQ(b->added, 8u);
    EXPECT_EQ(b->removed, 0u);
    // A pair never charged reads as zeros rather than as a failure.
    auto untouched = v.StorageResult(id(9), id(9));
    EXPECT_EQ(untouched->added, 0u);
    EXPECT_EQ(untouched->removed, 0u);

    StorageMeterImpl zero(0);
    // Under a limit of zero, removing 4 makes room for adding exactly 4 and not one more.
    ASSERT_TRUE(zero.RemoveBytes(id(1), id(1), 4));
    EXPECT_TRUE(zero.AddBytes(id(1), id(1), 4));
    EXPECT_FALSE(zero.AddBytes(id(1), id(1), 1));
    // A total past 2^64 is refused, never wrapped into a small one.
    StorageMeterImpl big(~0ull);
    ASSERT_TRUE(big.AddBytes(id(1), id(1), ~0ull));
    // The sum would wrap to 1 and look well within the limit, so the overflow has to be caught
    // before comparing.
    EXPECT_FALSE(big.AddBytes(id(1), id(1), 2));
    EXPECT_EQ(big.totalAdded, ~0ull);
}

TEST(HostVolume, EachPairKeepsItsOwnBalanceWhateverTheOrderOfCharges) {
    // Pairs that share the storage or the payer, charged in runs and alternately.
    const std::pair<Bytes32, Bytes32> pairs[] = {
        {id(1), id(2)}, {id(1), id(3)}, {id(4), id(2)}, {id(4), id(3)}};
    // The order returns to earlier pairs and removes from pair 3 before anything was added to it.
    // By the end pair 0 holds 5 + 1 + 9 = 15 added and 3 removed.
    struct Charge {
        std::size_t pair;
        bool add;
        uint64_t n;
    } charges[] = {{0, true, 5},  {0, true, 1}, {1, true, 2},  {0, false, 3}, {2, true, 7},
                   {3, false, 4}, {2, true, 1}, {1, false, 2}, {0, true, 9},  {3, true, 6}};
    // The largest limit, so that no charge in the table is refused.
    StorageMeterImpl v(~0ull);
    uint64_t added[4] = {}, removed[4] = {};
    for (const Charge& c : charges) {
        const auto& [storage, payer] = pairs[c.pair];
        ASSERT_TRUE(c.add ? v.AddBytes(storage, payer, c.n) : v.RemoveBytes(storage, payer, c.n));
        (c.add ? added : removed)[c.pair] += c.n;
        // All four pairs are read after each charge, so an amount booked to the wrong pair shows
        // at once. These reads also change which pair was asked last before the next charge.
        for (std::size_t i = 0; i < 4; ++i) {
            auto b = v.StorageResult(pairs[i].first, pairs[i].second);
            EXPECT_EQ(b->added, added[i]) << i;
            EXPECT_EQ(b->removed, removed[i]) << i;
        }
    }
    // A refused charge books nothing, also on the pair asked last.
    StorageMeterImpl small(4);
    ASSERT_TRUE(small.AddBytes(id(1), id(2), 4));
    EXPECT_FALSE(small.AddBytes(id(1), id(2), 1));
    EXPECT_EQ(small.StorageResult(id(1), id(2))->added, 4u);
}

TEST(HostAccess, PolicyRules) {
    const Bytes32 owner = id(1), res = id(2), caller = id(3), origin = id(4), other = id(5);
    auto with = [&](AccessPolicy p) {
        // Policies are looked up by owner first and then by resource, and the policy repeats the
        // resource, which must match as well.
        AccessControlImpl a;
        a.policy[owner][res] = p;
        return a;
    };
    // With a first value of 0 everyone passes; with 1 and an empty list only the owner does, as
    // the rows below show.
    const CallerConstraint any{0, {}};
    const AccessPolicy open{1, res, 1, any, any};
    struct Case {
        const char* name;
        AccessPolicy policy;
        int64_t type;
        Bytes32 caller;
        Bytes32 origin;
        bool allowed;
    } cases[] = {
        {"open policy", open, 1, caller, origin, true},
        {"owner as caller", AccessPolicy{1, res, 1, {1, {}}, {1, {}}}, 1, owner, origin, true},
        {"owner as origin", AccessPolicy{1, res, 1, {1, {}}, {1, {}}}, 2, caller, owner, true},
        {"other resource type", open, 2, caller, origin, false},
        {"empty caller set", AccessPolicy{1, res, 1, {1, {}}, any}, 1, caller, origin, false},
        {"caller listed", AccessPolicy{1, res, 1, {1, {other, caller}}, any}, 1, caller, origin,
         true},
        {"origin not listed", AccessPolicy{1, res, 1, any, {1, {other}}}, 1, caller, origin, false},
        {"origin listed", AccessPolicy{1, res, 1, any, {2, {origin}}}, 1, caller, origin, true},
        {"stored resource differs", AccessPolicy{1, other, 1, any, any}, 1, caller, origin, false},
        {"action differs", AccessPolicy{1, res, 2, any, any}, 1, caller, origin, false},
        {"policy type not 1", AccessPolicy{3, res, 1, any, any}, 1, caller, origin, false},
    };
    for (const Case& c : cases) {
        auto a = with(c.policy);
        // The "owner as origin" row asks with type 2, which is refused to a stranger under the
        // open policy, so being the owner outweighs the type.
        EXPECT_EQ(*a.AccessAllowed(1, c.type, res, c.caller, c.origin, owner), c.allowed) << c.name;
    }
    AccessControlImpl none;
    EXPECT_FALSE(*none.AccessAllowed(1, 1, res, caller, origin, owner));
    auto a = with(open);
    EXPECT_FALSE(*a.AccessAllowed(1, 1, other, caller, origin, owner)) << "no policy there";
}

TEST(HostSignatures, OnlyTheBuiltInTripleAuthenticates) {
    MockCryptography050 c;
    EXPECT_EQ(mock_message().size(), 48u);
    EXPECT_EQ(mock_signature().size(), 73u);
    EXPECT_EQ(mock_key().size(), 32u);
    EXPECT_TRUE(*c.AuthenticateSignature(mock_message(), mock_signature(), mock_key()));
    // Copied so that one bit of the last byte can be flipped; a check of only the length or the
    // first bytes would miss it.
    std::vector<uint8_t> sig(mock_signature().begin(), mock_signature().end());
    sig.back() ^= 1;
    EXPECT_FALSE(*c.AuthenticateSignature(mock_message(), sig, mock_key()));
    // The signature and key are the right ones here, so the refusal rests on the message alone.
    EXPECT_FALSE(*c.AuthenticateSignature(mock_key(), mock_signature(), mock_key()));
    EXPECT_TRUE(c.IsSignature({}));
}

} // namespace
} // namespace ulvo::runtime::entry
