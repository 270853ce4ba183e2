#include <gtest/gtest.h>

#include "support/hex.h"
#include "ulvo/runtime/tests/v071/asset_fixture.h"

namespace v071_asset_test {
namespace {

using velk::support::to_hex;

std::string hex(const ulvo::runtime::zorn::Buffer& b) {
    return to_hex(b);
}

TEST(V071AssetStore, FixedBytesOfSmallStores) {
    EXPECT_EQ(hex(as::AssetStore{}.Encode()), "0e2f0e1e0f0f");
    auto empty = rt::DecodeAssetEngine(velk::support::from_hex("0e2f0e1e0f0f").value());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->store().assets.empty() && empty->store().objects.empty());

    // The fifth element's tag takes two varint bytes: its offset is 8.
    as::AssetObject o;
    o.Balance[5] = BigInt(100);
    EXPECT_EQ(hex(o.Encode()), "0e6f0e5e6e7e8e012f03130564"
                               "0f0f0f0f");

    // A balance withdrawn to zero stays, written as a PosInt without data.
    ASSERT_TRUE(o.Withdraw(5, BigInt(100)));
    EXPECT_EQ(hex(o.Encode()), "0e5f0e4e5e6e7e2f031305"
                               "0f0f0f0f");
    auto back = as::DecodeAssetObject(o.Encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Balance.at(5), BigInt(0));
}

TEST(V071AssetStore, DescriptorRoundTrips) {
    as::AssetDescriptor d;
    d.assetID = kAsset;
    d.symbol = "TOK";
    d.decimals = 200;
    d.circulatingSupply = BigInt(-5);
    d.staticMetadata = as::Metadata{{"b", {2}}, {"a", {}}};
    auto back = as::DecodeAssetDescriptor(d.Encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->decimals, 200);
    EXPECT_FALSE(back->maxSupply); // written as Null
    EXPECT_EQ(back->circulatingSupply, BigInt(-5));
    EXPECT_EQ(back->staticMetadata->at("a"), std::vector<uint8_t>{});
    EXPECT_EQ(back->Encode(), d.Encode());
}

TEST(V071AssetStore, EqualContentsEncodeAlikeAndRoundTrip) {
    as::AssetStore a = sample_store();
    as::AssetStore b;
    // The same content added in the opposite order.
    b.objects[kHolder][kAsset] = a.objects[kHolder][kAsset];
    b.objects[kManager][kAsset] = a.objects[kManager][kAsset];
    b.assets[kAsset] = a.assets[kAsset];
    for (as::AssetStore* s : {&a, &b}) {
        auto& h = s->objects[kHolder][kAsset];
        h.AddLockup(id(7), 4, BigInt(3));
        h.AddLockup(id(6), 2, BigInt(1));
        h.Mandate[id(8)][1] = as::Mandate{BigInt(9), 77};
        h.TokenDynamicMetaData[3] = as::Metadata{{"z", {1}}, {"y", {2}}};
        s->objects[id(5)]; // a participant without holdings is still written
    }
    EXPECT_EQ(a.Encode(), b.Encode());
    rt::LocalAssetEngine e(a);
    auto back = rt::DecodeAssetEngine(e.Encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Encode(), a.Encode());
    EXPECT_TRUE(back->store().objects.contains(id(5)));
    // A clone is independent of its source.
    auto copy = e.Clone();
    e.store().assets.clear();
    EXPECT_EQ(copy->Encode(), a.Encode());
}

TEST(V071AssetStore, DecodeRefusals) {
    namespace z = ulvo::runtime::zorn;
    as::AssetDescriptor d;
    // An asset id one byte too long, or a store without its holdings.
    for (bool long_id : {true, false}) {
        z::Zornizer top = z::NewZornizer();
        z::Zornizer assets = z::NewZornizer();
        assets.ZornizeBytes(std::vector<uint8_t>(long_id ? 33 : 32, 1));
        (void)assets.ZornizeAny(z::Any(d.Encode()));
        top.ZornizePacked(&assets);
        if (long_id) {
            z::Zornizer holdings = z::NewZornizer();
            top.ZornizePacked(&holdings);
        }
        auto r = rt::DecodeAssetEngine(top.Packed());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), long_id
                                        ? "incompatible value error: excess data for 32-byte array"
                                        : "insufficient data in wire for decode");
    }
}

TEST(V071AssetStore, MandatesExpireAtTheirSecond) {
    as::AssetObject o = as::NewAssetObject(1);
    o.Deposit(1, BigInt(10));
    const uint64_t now = fixed_now();
    struct Case {
        uint64_t expires;
        bool live;
    };
    for (const Case& c : {Case{0, true}, Case{now + 1, true}, Case{now, false}, Case{1, false}}) {
        o.Mandate[kOther][1] = as::Mandate{BigInt(5), c.expires};
        EXPECT_EQ(o.HasMandate(kOther, 1, BigInt(5), fixed_now), c.live) << c.expires;
        EXPECT_FALSE(o.HasMandate(kOther, 1, BigInt(6), fixed_now));
    }
    // Drawing on the expired mandate removes it, and the beneficiary's map with it.
    auto r = o.WithdrawMandate(kOther, 1, BigInt(1), fixed_now);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "insufficient balance");
    EXPECT_TRUE(o.Mandate.empty());
    EXPECT_EQ(o.Balance.at(1), BigInt(10));

    // A live mandate above the balance refuses and changes nothing; one drawn to zero stays.
    o.Mandate[kOther][1] = as::Mandate{BigInt(20), 0};
    EXPECT_EQ(o.WithdrawMandate(kOther, 1, BigInt(11), fixed_now).error().message(),
              "insufficient balance");
    EXPECT_EQ(o.Mandate[kOther][1].Amount, BigInt(20));
    o.Mandate[kOther][1].Amount = BigInt(10);
    ASSERT_TRUE(o.WithdrawMandate(kOther, 1, BigInt(10), fixed_now));
    EXPECT_EQ(o.Mandate[kOther][1].Amount, BigInt(0));
    EXPECT_EQ(o.Balance.at(1), BigInt(0));
}

TEST(V071AssetStore, LockupsRelease) {
    as::AssetObject o;
    o.AddLockup(kOther, 1, BigInt(6));
    o.AddLockup(kOther, 2, BigInt(1));
    ASSERT_TRUE(o.ReleaseLockup(kOther, 1, BigInt(4)));
    EXPECT_EQ(o.Lockup.at(kOther).at(1), BigInt(2)); // part released: the rest stays
    ASSERT_TRUE(o.ReleaseLockup(kOther, 1, BigInt(2)));
    EXPECT_FALSE(o.Lockup.at(kOther).contains(1)); // all released: the entry goes
    ASSERT_TRUE(o.ReleaseLockup(kOther, 2, BigInt(1)));
    EXPECT_TRUE(o.Lockup.empty()); // and with the last entry, the beneficiary's map
    EXPECT_EQ(o.ReleaseLockup(kOther, 2, BigInt(1)).error().message(), "invalid lockup");
}

} // namespace
} // namespace v071_asset_test
