/*
 * Drives the local asset engine through its own calls and checks the error each gives, the effort
 * it reports and the state it leaves in the store. Engines start from the sample store, where the
 * manager and the holder have 50 of token 0 each and the supply is 100 of at most 1000, with the
 * clock fixed. One table pairs an error text with an effort for single calls. The tests after it
 * run sequences on one engine and look into its store, so the order of their steps matters:
 * expected balances follow from the steps before.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/v071/asset_fixture.h"

namespace v071_asset_test {
namespace {

using rt::AccessTable;
using rt::Amount;

// Fixing the clock keeps mandate expiry independent of when the test runs; expiries in the tests
// are built from the same second, 1,000,000.
rt::LocalAssetEngine engine() {
    rt::LocalAssetEngine e(sample_store());
    e.SetClock(fixed_now);
    return e;
}

// Pairs outcome and effort so that one comparison covers both. The value an answer carries is left
// out, so a success here says nothing about what was returned.
struct Got {
    std::string error; // empty on success
    uint64_t effort;
    bool operator==(const Got&) const = default;
};
// GoogleTest prints a Got through this operator when a comparison fails. It has to stay in the
// namespace of Got to be found.
std::ostream& operator<<(std::ostream& os, const Got& g) {
    return os << '"' << g.error << "\" effort " << g.effort;
}

// Reduces answers of different value types to one type, which lets unlike calls share a table. The
// effort comes from the answer itself, which carries it for refusals as well as successes.
template <class T> Got got(const rt::AssetAnswer<T>& a) {
    return {a.result ? "" : a.result.error().message(), a.effort};
}

// An Amount made this way holds no value, which is not the same as zero: a transfer of it succeeds
// even on an unknown asset, while n(0) from an owner without a holding is refused.
const Amount kNoAmount;
Amount n(int64_t v) {
    return BigInt(v);
}

// Refusals keep their effort: a transfer costs 38 whether it fails on the asset, the balance or
// the access level.
TEST(V071AssetEngine, OutcomesAndEfforts) {
    // No case stores this key, so a lookup that gets as far as the key misses it.
    const std::string long_key(1000, 'k');
    // Level 0 lets an identity write; level 1 is too low for that. This table leaves out both the
    // holder and the manager, while the next lists both at level 1.
    const AccessTable others{{kOther, 0}};
    const AccessTable holder_reads{{kHolder, 1}, {kManager, 1}};
    using E = rt::LocalAssetEngine;
    // The engine is a parameter of op so that the loop can hand every case its own. Lambdas
    // capturing by reference use the tables and the key above, which outlive the array.
    struct Case {
        const char* name;
        std::function<Got(E&)> op;
        Got want;
    };
    // The error shows which check refused. An owner missing from the access table is reported as
    // short of balance by a transfer, but a manager missing from it as short of access level by a
    // mint.
    const Case cases[] = {
        // An absent amount changes nothing, even without a descriptor; the effort stands.
        {"transfer no amount",
         [](E& e) { return got(e.Transfer(id(8), 0, kOther, {}, kHolder, kNoAmount, nullptr)); },
         {"", 38}},
        {"mint no amount",
         [](E& e) {
             // The mints below carry no metadata and cost 38. These 20000 bytes raise the effort
             // to 54 although no amount is minted.
             return got(e.Mint(id(8), 0, kOther, kHolder, kNoAmount,
                               as::Metadata{{"k", std::vector<uint8_t>(20000)}}, nullptr));
         },
         {"", 54}},
        {"release no amount",
         [](E& e) { return got(e.Release(id(8), 0, kOther, kOther, kHolder, kNoAmount, nullptr)); },
         {"", 39}},
        {"transfer unknown asset",
         [](E& e) { return got(e.Transfer(id(8), 0, kHolder, {}, kOther, n(1), nullptr)); },
         {"asset not found", 38}},
        {"transfer without holding",
         [](E& e) { return got(e.Transfer(kAsset, 0, kOther, {}, kHolder, n(0), nullptr)); },
         {"insufficient balance", 38}},
        {"transfer above balance",
         [](E& e) { return got(e.Transfer(kAsset, 0, kHolder, {}, kOther, n(51), nullptr)); },
         {"insufficient balance", 38}},
        {"transfer of a token not held",
         [](E& e) { return got(e.Transfer(kAsset, 4, kHolder, {}, kOther, n(0), nullptr)); },
         {"insufficient balance", 38}},
        {"transfer holder not listed",
         [&](E& e) { return got(e.Transfer(kAsset, 0, kHolder, {}, kOther, n(1), &others)); },
         {"insufficient balance", 38}},
        {"transfer holder reads only",
         [&](E& e) { return got(e.Transfer(kAsset, 0, kHolder, {}, kOther, n(1), &holder_reads)); },
         {"insufficient access level", 38}},
        {"transfer without mandate",
         [](E& e) { return got(e.Transfer(kAsset, 0, kOther, kHolder, kOther, n(1), nullptr)); },
         {"insufficient balance", 38}},
        {"mint by other",
         [](E& e) { return got(e.Mint(kAsset, 0, kOther, kHolder, n(1), std::nullopt, nullptr)); },
         {"not an asset manager", 38}},
        {"mint manager not listed",
         [&](E& e) {
             // The operator does manage the asset, so the access table alone causes this refusal.
             return got(e.Mint(kAsset, 0, kManager, kHolder, n(1), std::nullopt, &others));
         },
         {"insufficient access level", 38}},
        {"mint manager reads only",
         [&](E& e) {
             // Being listed is not enough: level 1 is refused with the same error as a missing
             // entry.
             return got(e.Mint(kAsset, 0, kManager, kHolder, n(1), std::nullopt, &holder_reads));
         },
         {"insufficient access level", 38}},
        {"mint past the maximum",
         [](E& e) {
             // The supply would become 100 + 901 = 1001, one above the maximum of 1000.
             return got(e.Mint(kAsset, 0, kManager, kHolder, n(901), std::nullopt, nullptr));
         },
         {"maximum supply exceeded", 38}},
        {"mint to the maximum",
         [](E& e) {
             // 100 + 900 reaches exactly 1000, which is accepted: the maximum itself is allowed.
             return got(e.Mint(kAsset, 0, kManager, kOther, n(900), std::nullopt, nullptr));
         },
         {"", 38}},
        {"burn by other",
         [](E& e) { return got(e.Burn(kAsset, 0, kHolder, n(1), nullptr)); },
         {"not an asset manager", 26}},
        {"burn above balance",
         [](E& e) { return got(e.Burn(kAsset, 0, kManager, n(51), nullptr)); },
         {"insufficient balance", 26}},
        {"approve unknown asset",
         [](E& e) { return got(e.Approve(id(8), 0, kHolder, kOther, n(1), 0, nullptr)); },
         {"asset not found", 28}},
        {"revoke without mandate",
         [](E& e) { return got(e.Revoke(kAsset, 0, kHolder, kOther, nullptr)); },
         {"mandate not found", 24}},
        {"revoke unknown asset",
         [](E& e) { return got(e.Revoke(id(8), 0, kHolder, kOther, nullptr)); },
         {"asset not found", 24}},
        {"lockup above balance",
         [](E& e) { return got(e.Lockup(kAsset, 0, kHolder, kOther, n(51), nullptr)); },
         {"insufficient balance", 27}},
        {"lockup without holding",
         [](E& e) { return got(e.Lockup(id(8), 0, kHolder, kOther, n(1), nullptr)); },
         {"insufficient balance", 27}},
        {"release without lockup",
         [](E& e) { return got(e.Release(kAsset, 0, kOther, kHolder, kOther, n(1), nullptr)); },
         {"invalid lockup", 39}},
        {"symbol", [](E& e) { return got(e.Symbol(kAsset, nullptr)); }, {"", 22}},
        {"symbol unknown asset",
         [](E& e) { return got(e.Symbol(id(8), nullptr)); },
         {"asset not found", 22}},
        {"balance unknown asset",
         [](E& e) { return got(e.BalanceOf(id(8), 0, kHolder, nullptr)); },
         {"asset not found", 26}},
        {"creator", [](E& e) { return got(e.Creator(kAsset, nullptr)); }, {"", 22}},
        {"manager", [](E& e) { return got(e.Manager(kAsset, nullptr)); }, {"", 22}},
        {"decimals", [](E& e) { return got(e.Decimals(kAsset, nullptr)); }, {"", 21}},
        {"max supply", [](E& e) { return got(e.MaxSupply(kAsset, nullptr)); }, {"", 23}},
        {"circulating supply",
         [](E& e) { return got(e.CirculatingSupply(kAsset, nullptr)); },
         {"", 23}},
        {"enable events",
         [](E& e) { return got(e.EnableEvents(id(8), nullptr)); },
         {"asset not found", 22}},
        // Sized efforts: (intercept + slope x size) / 10^6.
        {"set static by other",
         [](E& e) {
             // The effort for the 9999 bytes stands although the operator is refused.
             return got(
                 e.SetStaticMetaData(kAsset, kHolder, "k", std::vector<uint8_t>(9999), nullptr));
         },
         {"not an asset manager", 31}},
        {"set dynamic unknown asset",
         [](E& e) {
             // The manager of asset 9 gains nothing here: asset 8 has no descriptor to name a
             // manager.
             return got(
                 e.SetDynamicMetaData(id(8), kManager, "k", std::vector<uint8_t>(9999), nullptr));
         },
         {"asset not found", 30}},
        {"get static missing key",
         [&](E& e) { return got(e.GetStaticMetaData(kAsset, long_key, nullptr)); },
         {"invalid key", 26}},
        {"get dynamic unknown asset",
         [&](E& e) { return got(e.GetDynamicMetaData(id(8), long_key, nullptr)); },
         {"asset not found", 26}},
        {"set static token",
         [](E& e) {
             // The operator neither manages the asset nor has a holding of it, yet may set token
             // metadata, unlike the asset's own metadata above.
             return got(e.SetStaticTokenMetaData(kAsset, kOther, 3, "k", std::vector<uint8_t>(9999),
                                                 nullptr));
         },
         {"", 35}},
        {"set dynamic token unknown asset",
         [](E& e) { return got(e.SetDynamicTokenMetaData(id(8), kOther, 3, "k", {}, nullptr)); },
         {"asset not found", 26}},
        {"get static token without holding",
         [&](E& e) { return got(e.GetStaticTokenMetaData(kAsset, kOther, 0, long_key, nullptr)); },
         {"asset not found", 27}},
        {"get dynamic token missing key",
         [&](E& e) {
             // The holder has a holding, so the lookup reaches the key and reports that as
             // missing. In the case before, the owner has no holding and the error names the asset
             // instead.
             return got(e.GetDynamicTokenMetaData(kAsset, kHolder, 0, long_key, nullptr));
         },
         {"invalid key", 27}},
    };
    for (const Case& c : cases) {
        // Some cases change the store, such as the mint up to the maximum. A shared engine would
        // make later results depend on the order of the table.
        E e = engine();
        EXPECT_EQ(c.op(e), c.want) << c.name;
    }
}

TEST(V071AssetEngine, PlainTransfers) {
    auto e = engine();
    // Zero moves nothing but gives the beneficiary a holding with a zero balance.
    ASSERT_TRUE(e.Transfer(kAsset, 0, kHolder, {}, kOther, n(0), nullptr).result);
    EXPECT_EQ(e.store().objects.at(kOther).at(kAsset).Balance.at(0), BigInt(0));
    // Sending the whole balance to oneself must leave it at 50, neither emptied nor doubled.
    ASSERT_TRUE(e.Transfer(kAsset, 0, kHolder, {}, kHolder, n(50), nullptr).result);
    EXPECT_EQ(*e.BalanceOf(kAsset, 0, kHolder, nullptr).result, BigInt(50));
    // An empty access list lets every holder pass; a listed writer passes too.
    const AccessTable writer{{kHolder, 0}};
    ASSERT_TRUE(e.Transfer(kAsset, 0, kHolder, {}, kOther, n(20), &writer).result);
    EXPECT_EQ(*e.BalanceOf(kAsset, 0, kOther, nullptr).result, BigInt(20));
    // 50 - 20 leaves 30; the zero transfer and the one to oneself before it took nothing.
    EXPECT_EQ(*e.BalanceOf(kAsset, 0, kHolder, nullptr).result, BigInt(30));
    // For a known asset, an owner without a holding reads as zero. Only an unknown asset makes the
    // balance call fail.
    EXPECT_EQ(*e.BalanceOf(kAsset, 7, id(5), nullptr).result, BigInt(0));
    // Transfers move balances between owners and leave the supply alone.
    EXPECT_EQ(*e.CirculatingSupply(kAsset, nullptr).result, BigInt(100));
}

TEST(V071AssetEngine, MandatedTransfers) {
    auto e = engine();
    // The benefactor grants the beneficiary 30; anyone may move it, only to the beneficiary.
    ASSERT_TRUE(e.Approve(kAsset, 0, kHolder, kOther, n(10), 5, nullptr).result);
    // A second approval adds to the first, 10 + 20 = 30, rather than replacing it. Expiry 0 means
    // the mandate does not expire.
    ASSERT_TRUE(e.Approve(kAsset, 0, kHolder, kOther, n(20), 0, nullptr).result);
    // This refers into the store, so it also shows what the transfer below draws. It relies on the
    // mandate entry staying in place while it is read.
    const as::Mandate& m = e.store().objects.at(kHolder).at(kAsset).Mandate.at(kOther).at(0);
    EXPECT_EQ(m.Amount, BigInt(30));
    EXPECT_EQ(m.ExpiresAt, 0u); // the later expiry replaces the earlier
    // The operator, 5, is neither the benefactor nor the beneficiary. The 25 comes off both the
    // holder's balance, 50 to 25, and the mandate, 30 to 5.
    ASSERT_TRUE(e.Transfer(kAsset, 0, id(5), kHolder, kOther, n(25), nullptr).result);
    EXPECT_EQ(*e.BalanceOf(kAsset, 0, kOther, nullptr).result, BigInt(25));
    EXPECT_EQ(*e.BalanceOf(kAsset, 0, kHolder, nullptr).result, BigInt(25));
    EXPECT_EQ(m.Amount, BigInt(5));

    // A mandate above the balance: refused, nothing moves.
    ASSERT_TRUE(e.Approve(kAsset, 0, kHolder, kOther, n(100), 0, nullptr).result);
    // Comparing the encoded store catches a change to either balance or to the mandate.
    const auto before = e.Encode();
    EXPECT_EQ(got(e.Transfer(kAsset, 0, kOther, kHolder, kOther, n(30), nullptr)),
              (Got{"insufficient balance", 38}));
    EXPECT_EQ(e.Encode(), before);

    // An expired mandate refuses and stays in the store.
    ASSERT_TRUE(e.Approve(kAsset, 0, kManager, kOther, n(5), fixed_now(), nullptr).result);
    EXPECT_EQ(got(e.Transfer(kAsset, 0, kOther, kManager, kOther, n(1), nullptr)).error,
              "insufficient balance");
    // The transfer must not clean up here. Calling WithdrawMandate directly on the holding does
    // remove an expired mandate.
    EXPECT_TRUE(e.store().objects.at(kManager).at(kAsset).Mandate.at(kOther).contains(0));

    // Revoking the only mandate leaves the beneficiary's empty map, encoded as an empty pack.
    ASSERT_TRUE(e.Revoke(kAsset, 0, kManager, kOther, nullptr).result);
    const auto& mandates = e.store().objects.at(kManager).at(kAsset).Mandate;
    ASSERT_TRUE(mandates.contains(kOther));
    EXPECT_TRUE(mandates.at(kOther).empty());
    // The empty inner map has to survive encoding and decoding; dropping it would change the bytes
    // of the store.
    auto back = rt::DecodeAssetEngine(e.Encode());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->store().objects.at(kManager).at(kAsset).Mandate.at(kOther).empty());
}

// A refused approval is not free of side effects: the benefactor's holding, with a zero balance
// for the token, is made before the refusal and remains.
TEST(V071AssetEngine, ApproveKeepsTheHoldingItMadeWhenRefused) {
    auto e = engine();
    // The benefactor, kOther, is not in this table, and the sample store gives it no holding of
    // the asset.
    const AccessTable others{{kHolder, 0}};
    EXPECT_EQ(got(e.Approve(kAsset, 6, kOther, kHolder, n(1), 0, &others)).error,
              "insufficient balance");
    const as::AssetObject& made = e.store().objects.at(kOther).at(kAsset);
    EXPECT_EQ(made.Balance.at(6), BigInt(0));
    EXPECT_TRUE(made.Mandate.empty());
}

TEST(V071AssetEngine, MintAndBurnMoveTheSupply) {
    auto e = engine();
    // A reference into the engine's store: the test sets supplies through it and sees what the
    // engine writes.
    auto& d = e.store().assets.at(kAsset);
    e.store().objects.at(kHolder).at(kAsset).TokenStaticMetaData[0] = as::Metadata{{"a", {1}}};
    // Without metadata the token's static metadata stays; with an empty map it is replaced.
    ASSERT_TRUE(e.Mint(kAsset, 0, kManager, kHolder, n(1), std::nullopt, nullptr).result);
    EXPECT_EQ(e.store().objects.at(kHolder).at(kAsset).TokenStaticMetaData.at(0).size(), 1u);
    ASSERT_TRUE(e.Mint(kAsset, 0, kManager, kHolder, n(1), as::Metadata{}, nullptr).result);
    EXPECT_TRUE(e.store().objects.at(kHolder).at(kAsset).TokenStaticMetaData.at(0).empty());
    // Two mints of 1 raise the supply from 100 to 102 and the holder's balance from 50 to 52,
    // whatever happened to the metadata.
    EXPECT_EQ(d.circulatingSupply, BigInt(102));
    EXPECT_EQ(*e.BalanceOf(kAsset, 0, kHolder, nullptr).result, BigInt(52));

    // A burn past the supply makes it negative.
    d.circulatingSupply = BigInt(10);
    // The manager's balance of 50 is the only bound on the burn. The supply, set to 10 by hand,
    // becomes 10 - 50 = -40 and is not clamped at zero.
    ASSERT_TRUE(e.Burn(kAsset, 0, kManager, n(50), nullptr).result);
    EXPECT_EQ(d.circulatingSupply, BigInt(-40));

    // A refused mint leaves an absent supply absent.
    d.circulatingSupply.reset();
    d.maxSupply = BigInt(5);
    EXPECT_EQ(got(e.Mint(kAsset, 0, kManager, kHolder, n(6), std::nullopt, nullptr)).error,
              "maximum supply exceeded");
    EXPECT_FALSE(d.circulatingSupply);
    ASSERT_TRUE(e.Mint(kAsset, 0, kManager, kHolder, n(5), std::nullopt, nullptr).result);
    EXPECT_EQ(d.circulatingSupply, BigInt(5));
}

TEST(V071AssetEngine, LockupAndReleaseWithoutDescriptor) {
    // Without a descriptor nobody is recorded as manager, so the former manager and an unrelated
    // identity must get the same results.
    for (const Bytes32& operator_ : {kManager, id(5)}) {
        auto e = engine();
        e.store().assets.clear();
        // Locking takes the amount out of the balance at once, 50 - 20 = 30. The beneficiary gets
        // it only on release.
        ASSERT_TRUE(e.Lockup(kAsset, 0, kHolder, kOther, n(20), nullptr).result);
        EXPECT_EQ(e.store().objects.at(kHolder).at(kAsset).Balance.at(0), BigInt(30));
        EXPECT_EQ(got(e.Release(kAsset, 0, operator_, kHolder, kOther, n(21), nullptr)).error,
                  "invalid lockup");
        // This succeeds only if the refused release of 21 left all 20 locked.
        ASSERT_TRUE(e.Release(kAsset, 0, operator_, kHolder, kOther, n(20), nullptr).result);
        EXPECT_TRUE(e.store().objects.at(kHolder).at(kAsset).Lockup.empty());
        // The beneficiary had no holding before, so the release makes one.
        EXPECT_EQ(e.store().objects.at(kOther).at(kAsset).Balance.at(0), BigInt(20));
    }
}

// Static metadata can be written once per key and dynamic metadata again and again. The two are
// kept apart, so the same key can hold different values in each.
TEST(V071AssetEngine, Metadata) {
    auto e = engine();
    const std::vector<uint8_t> one{1}, two{2, 2};
    ASSERT_TRUE(e.SetStaticMetaData(kAsset, kManager, "k", one, nullptr).result);
    EXPECT_EQ(got(e.SetStaticMetaData(kAsset, kManager, "k", two, nullptr)).error,
              "metadata key already exists");
    ASSERT_TRUE(e.SetDynamicMetaData(kAsset, kManager, "k", one, nullptr).result);
    ASSERT_TRUE(e.SetDynamicMetaData(kAsset, kManager, "k", two, nullptr).result);
    // The refused second write must not have replaced the first value.
    EXPECT_EQ(*e.GetStaticMetaData(kAsset, "k", nullptr).result, one);
    EXPECT_EQ(*e.GetDynamicMetaData(kAsset, "k", nullptr).result, two);

    // Token metadata lives in the operator's own holding, made when missing.
    ASSERT_TRUE(e.SetStaticTokenMetaData(kAsset, kOther, 3, "t", one, nullptr).result);
    // A holding made only to carry metadata gets a zero balance for that token.
    EXPECT_EQ(e.store().objects.at(kOther).at(kAsset).Balance.at(3), BigInt(0));
    EXPECT_EQ(got(e.SetStaticTokenMetaData(kAsset, kOther, 3, "t", two, nullptr)).error,
              "metadata key already exists");
    ASSERT_TRUE(e.SetDynamicTokenMetaData(kAsset, kOther, 3, "t", two, nullptr).result);
    ASSERT_TRUE(e.SetDynamicTokenMetaData(kAsset, kOther, 3, "t", one, nullptr).result);
    EXPECT_EQ(*e.GetStaticTokenMetaData(kAsset, kOther, 3, "t", nullptr).result, one);
    EXPECT_EQ(*e.GetDynamicTokenMetaData(kAsset, kOther, 3, "t", nullptr).result, one);
    // The holder has a holding but no metadata for token 3. Lookups use the named owner's holding,
    // so the entry written by kOther is not found.
    EXPECT_EQ(got(e.GetStaticTokenMetaData(kAsset, kHolder, 3, "t", nullptr)).error, "invalid key");
}

} // namespace
} // namespace v071_asset_test
