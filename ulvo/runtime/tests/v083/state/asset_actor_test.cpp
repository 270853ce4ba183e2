/*
 * Exercises the state side of the runtime without running any bytecode: asset records and the
 * engine that keeps them, actions, actors, the spawning of logics, and log messages. The asset
 * tests check the records alone first, then the engine, which works on a store of such records and
 * charges effort to the test context. Storage is backed by in-memory disks. Many refusals are
 * compared by their exact text, so rewording a message fails here just as changing a rule does.
 */
#include <gtest/gtest.h>

#include "support/hex.h"
#include "ulvo/runtime/tests/v083/state/test_context.h"
#include "ulvo/runtime/v083/state/actor.h"
#include "ulvo/runtime/v083/state/asset_engine.h"
#include "ulvo/runtime/v083/state/runtime.h"

namespace v083_state_test {
namespace {

using rt::asset::BigInt;

TEST(AssetRecords, DescriptorBytesAndRoundTrip) {
    rt::asset::AssetDescriptor d;
    d.assetID = id(9);
    d.symbol = "T";
    // A value above 127 shows that the byte is treated as unsigned on the way out and back; as a
    // signed byte, 200 would return as -56.
    d.decimals = 200;
    auto bytes = d.Encode();
    auto back = rt::asset::DecodeAssetDescriptor(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->decimals, 200);
    EXPECT_FALSE(back->maxSupply); // absent supplies stay absent
    EXPECT_FALSE(back->circulatingSupply);
    EXPECT_EQ(back->Encode(), bytes);
}

TEST(AssetRecords, StoreEncodingIsOrderFreeAndRoundTrips) {
    auto a = sample_store();
    auto b = sample_store();
    b.objects[id(2)][id(9)] = rt::asset::NewAssetObject(3);
    a.objects[id(2)][id(9)] = rt::asset::NewAssetObject(3);
    // Equal contents must give equal bytes, so the iteration order of the containers must not show
    // in the encoding.
    EXPECT_EQ(a.Encode(), b.Encode());
    // Encoding the decoded store again compares its whole content at once, without going through
    // the fields.
    auto back = rt::asset::DecodeAssetStore(a.Encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Encode(), a.Encode());
    // No assets, no holdings: a pack of two empty packs.
    auto empty = rt::asset::DecodeAssetStore(rt::asset::AssetStore{}.Encode());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->assets.empty() && empty->objects.empty());
}

TEST(AssetRecords, HoldingRules) {
    auto h = rt::asset::NewAssetObject(1);
    h.Deposit(1, BigInt(5));
    // Withdrawing the entire balance is allowed. The token stays known with nothing left, so the
    // next withdrawal lacks balance, whereas token 7, never deposited, is not found.
    EXPECT_TRUE(h.Withdraw(1, BigInt(5)));
    EXPECT_EQ(h.Withdraw(1, BigInt(1)).error().message(), "insufficient balance");
    EXPECT_EQ(h.Withdraw(7, BigInt(1)).error().message(), "token not found");
    h.AddLockup(id(4), 1, BigInt(3));
    // A refused release changes nothing: 4 of the 3 locked units fails, and the full 3 can still
    // be released two steps later.
    EXPECT_EQ(h.ReleaseLockup(id(4), 1, BigInt(4)).error().message(), "insufficient balance");
    EXPECT_EQ(h.ReleaseLockup(id(5), 1, BigInt(1)).error().message(), "invalid lockup");
    EXPECT_TRUE(h.ReleaseLockup(id(4), 1, BigInt(3)));
    // Releasing the last unit also removes the emptied entry, so no zero lockups remain in the
    // map.
    EXPECT_TRUE(h.Lockup.empty());
    // Mandates are kept by holder of the mandate and then by token. Asking for token 1 when only
    // token 2 is mandated gives "token not found"; a party with no mandate at all gets
    // "insufficient balance".
    h.Mandate[id(6)][2] = rt::asset::Mandate{BigInt(1), 0};
    EXPECT_EQ(h.WithdrawMandate(id(6), 1, BigInt(1)).error().message(), "token not found");
    EXPECT_EQ(h.WithdrawMandate(id(7), 1, BigInt(1)).error().message(), "insufficient balance");
    h.Mandate[id(6)][2] = rt::asset::Mandate{BigInt(1), 1}; // long expired
    EXPECT_FALSE(h.HasMandate(id(6), 2, BigInt(1)));
    // An expired mandate is refused with the same text as a missing one, and its entry is gone
    // afterwards together with the emptied outer entry.
    EXPECT_EQ(h.WithdrawMandate(id(6), 2, BigInt(1)).error().message(), "insufficient balance");
    EXPECT_TRUE(h.Mandate.empty());
}

TEST(AssetEngine, OperationsAndTheirRefusals) {
    TestContext ctx;
    v8::LocalAssetEngine e;
    e.store = sample_store();
    const rt::Bytes32 asset = id(9), manager = id(1), other = id(2);
    EXPECT_TRUE(e.Transfer(ctx, asset, 0, manager, {}, other, BigInt(40), nullptr));
    EXPECT_EQ(*e.BalanceOf(ctx, asset, 0, other, nullptr), BigInt(40));
    // An owner without any holding has a balance of zero; it is not an error.
    EXPECT_EQ(*e.BalanceOf(ctx, asset, 0, id(3), nullptr), BigInt(0));
    // The sample asset has 100 units in circulation and a maximum of 1000, so 901 more would make
    // 1001. The 900 minted next reach the maximum exactly, which is allowed.
    EXPECT_EQ(
        e.Mint(ctx, asset, 0, manager, other, BigInt(901), std::nullopt, nullptr).error().message(),
        "maximum supply exceeded");
    EXPECT_TRUE(e.Mint(ctx, asset, 0, manager, other, BigInt(900), std::nullopt, nullptr));
    EXPECT_EQ(*e.CirculatingSupply(ctx, asset, nullptr), BigInt(1000));
    // The two calls report the same unknown asset differently: burning fails on the asset itself,
    // while a lockup sees only that the holder has no balance of it.
    EXPECT_EQ(e.Burn(ctx, id(8), 0, manager, BigInt(1), nullptr).error().message(),
              "asset not found");
    EXPECT_EQ(e.Lockup(ctx, id(8), 0, manager, other, BigInt(1), nullptr).error().message(),
              "insufficient balance");
    // The table lists only id(3), so the manager is out of reach. A transfer then reports a lack
    // of balance, although 60 units are left after the earlier transfer of 40, while minting names
    // the access level.
    v8::AccessTable acl{{id(3), 0}};
    EXPECT_EQ(e.Transfer(ctx, asset, 0, manager, {}, other, BigInt(1), &acl).error().message(),
              "insufficient balance");
    EXPECT_EQ(
        e.Mint(ctx, asset, 0, manager, other, BigInt(0), std::nullopt, &acl).error().message(),
        "insufficient access level");
    EXPECT_TRUE(e.SetMetaData(ctx, false, asset, manager, "k", {1}, nullptr));
    // Writing a key a second time is refused even when the value is the same.
    EXPECT_EQ(e.SetMetaData(ctx, false, asset, manager, "k", {1}, nullptr).error().message(),
              "metadata key already exists");
    EXPECT_TRUE(e.Revoke(ctx, asset, 0, manager, other, nullptr).error().message() ==
                "mandate not found");
    // An absent amount only charges.
    const uint64_t spent = ctx.effort.spent;
    // The sender holds nothing, and the call still succeeds because no amount is compared with a
    // balance; the fixed charge is all that happens.
    EXPECT_TRUE(e.Transfer(ctx, asset, 0, id(7), {}, other, std::nullopt, nullptr));
    EXPECT_EQ(ctx.effort.spent - spent, 38u);
    // With the limit lowered to what is already spent, the next charge fails, even for a plain
    // read. This step comes last because the context can't pay for further calls.
    ctx.effort.limit = ctx.effort.spent;
    EXPECT_EQ(e.Symbol(ctx, asset, nullptr).error().message(), "meter exhausted");
}

TEST(Action, AccessTableRules) {
    auto a = v8::NewAction("run", {}, {}, id(1));
    ASSERT_TRUE(a);
    // An action made without access options restricts nobody: an actor it never named gets level
    // 0.
    EXPECT_EQ(*(*a)->Access(id(5)), 0);
    v8::ActionOption opts[] = {v8::SetAccess(id(2), 1)};
    auto b = v8::NewAction("run", {}, opts, id(1));
    // A single access option turns the table into a full list. Listed actors get their own level,
    // and the others are refused instead of falling back to 0.
    EXPECT_EQ(*(*b)->Access(id(2)), 1);
    EXPECT_EQ((*b)->Access(id(3)).error().message(), "actor not accessible");
    EXPECT_NE((*a)->Identifier(), (*b)->Identifier());
    EXPECT_EQ((*a)->Caller(), id(1));
}

TEST(Action, FailingRandomSourceIsAnError) {
    // The last argument fills the buffer with random bytes and returns whether it could. When it
    // returns false, no action may come back, only an error with a text.
    auto a = v8::NewAction("run", {}, {}, id(1), [](std::span<uint8_t>) { return false; });
    ASSERT_FALSE(a);
    EXPECT_FALSE(a.error().message().empty());
}

TEST(Actor, KindsAndViews) {
    auto pure = v8::NewPureActor(true, nullptr, {}, id(1));
    EXPECT_EQ((*pure)->AccessLevel(), 2);
    // A pure actor is built without storage, so it refuses to create a storage register at all,
    // even for the identifier it carries itself.
    EXPECT_EQ((*pure)->NewTransientStorageRegister(id(1), 0, nullptr).error()->error,
              "pure actor can't access storage");
    EXPECT_EQ(v8::NewStaticActor(true, nullptr, nullptr, {}, id(1)).error().message(),
              "missing storage");
    auto drive = std::make_shared<v8::Drive>(id(5), std::make_shared<v8::MemoryDisk>());
    auto dyn = v8::NewDynamicActor(true, drive, nullptr, {}, id(5));
    ASSERT_TRUE(dyn);
    auto view = (*dyn)->AsStaticActor();
    ASSERT_TRUE(view);
    // The borrow is taken through the dynamic actor and then observed through its static view.
    ASSERT_TRUE((*dyn)->accessor()->Borrow(0, 1, true, id(5), id(5)));
    EXPECT_TRUE((*view)->HasBorrows()); // views share the accessor
    auto ro = std::make_shared<v8::Drive>(id(6), std::make_shared<v8::MemoryDisk>());
    // Forwards every read to a drive but implements only the observable interface. The refusal
    // below thus depends on the missing write side, not on missing data. The drive has to be set
    // before any method runs, since each one dereferences it.
    struct ReadOnly final : v8::Observable {
        std::shared_ptr<v8::Drive> d;
        const rt::Bytes32& Identifier() const override { return d->Identifier(); }
        tl::expected<std::span<const uint8_t>, rt::Error>
        ReadPersistentStorage(const rt::Bytes32& r, const rt::Bytes32& k) const override {
            return d->ReadPersistentStorage(r, k);
        }
        tl::expected<std::span<const uint8_t>, rt::Error>
        ReadTransientStorage(const rt::Bytes32& r, const rt::Bytes32& k) const override {
            return d->ReadTransientStorage(r, k);
        }
        std::optional<std::size_t> StoredLength(int64_t s, const rt::Bytes32& r,
                                                const rt::Bytes32& k) const override {
            return d->StoredLength(s, r, k);
        }
    };
    auto only = std::make_shared<ReadOnly>();
    only->d = ro;
    // The refusal comes before anything is replaced, so the borrow taken earlier is still there.
    EXPECT_EQ((*dyn)->SetStorage(only), v8::ExceptStorageNotMutable);
    EXPECT_TRUE((*dyn)->HasBorrows()); // the old accessor stays
}

TEST(Runtime, SpawnRefusals) {
    auto rt_ = v8::NewRuntime(1);
    auto art = std::make_shared<v8::BytecodeArtifact>();
    art->Version = 3;
    art->ArtifactKind = "logic";
    auto drive = std::make_shared<v8::Drive>(id(5), std::make_shared<v8::MemoryDisk>());
    EXPECT_EQ(rt_.Spawn(rt::Bytes32{}, art, drive).error().message(),
              "invalid logic: identifier cannot be the zero identifier");
    auto old = std::make_shared<v8::BytecodeArtifact>(*art);
    old->Version = 2;
    // A refused spawn must not reserve the identifier: id(5) fails here for its version and is
    // accepted right afterwards with a supported one.
    EXPECT_EQ(rt_.Spawn(id(5), old, drive).error().message(),
              "invalid logic: artifact version 2 can't run on ULVO engine 3");
    ASSERT_TRUE(rt_.Spawn(id(5), art, drive));
    EXPECT_EQ(rt_.Spawn(id(5), art, drive).error().message(),
              "runtime already contains logic with the same identifier");
    // Logics and actors share one set of identifiers, so an actor registered under id(7) blocks a
    // logic from using it.
    rt_.AddActor(*v8::NewPureActor(true, nullptr, {}, id(7)));
    EXPECT_EQ(rt_.Spawn(id(7), art, drive).error().message(),
              "runtime already contains actor with the same identifier");
    auto asset = std::make_shared<v8::BytecodeArtifact>(*art);
    asset->ArtifactKind = "asset";
    EXPECT_EQ(rt_.Spawn(id(8), asset, drive).error().message(),
              "asset logic is missing asset definition");
    // The kind is matched by exact spelling: "logic" gives 1, while "Asset" with a capital letter
    // is not recognised and gives 0.
    EXPECT_EQ(art->Kind(), 1);
    asset->ArtifactKind = "Asset";
    EXPECT_EQ(asset->Kind(), 0);
}

TEST(Runtime, CallWithoutContextOrLogic) {
    auto r = v8::NewRuntime(1);
    auto a = v8::NewAction("run", {}, {}, id(1));
    // The logic is not registered either, so this message shows that the context is checked before
    // the logic is looked up, with no effort charged.
    auto res = r.Call(nullptr, *a, nullptr, id(5));
    ASSERT_TRUE(res.err);
    EXPECT_EQ(res.err->Error, "missing call context");
    EXPECT_EQ(res.effort, 0u);
    TestContext ctx;
    res = r.Call(&ctx, *a, nullptr, id(5));
    EXPECT_EQ(res.err->Error, "logic not found");
}

TEST(Events, InboxAndOrder) {
    auto r = v8::NewRuntime(1);
    // The dump is grouped by ascending logic identifier, and within one logic it keeps the order
    // of emission. The messages go in as b, a1, a2 and come out as a1, a2, b; a2 stays behind a1
    // although its actor, id(8), sorts before id(9).
    ASSERT_TRUE(r.Emit(v8::NewLogMessage("b"), id(2), id(9)));
    ASSERT_TRUE(r.Emit(v8::NewLogMessage("a1"), id(1), id(9)));
    ASSERT_TRUE(r.Emit(v8::NewLogMessage("a2"), id(1), id(8)));
    auto log = r.DumpMessages();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].LogicID, id(1));
    EXPECT_EQ(log[1].ActorID, id(8));
    EXPECT_EQ(log[2].LogicID, id(2));
    // Dumping also empties the inbox, so a second call returns nothing.
    EXPECT_TRUE(r.DumpMessages().empty());
    auto m = v8::NewLogMessage("x");
    EXPECT_TRUE(m.body.Topics.empty());
    EXPECT_EQ(m.Name(), "ulvo.Log");
    // The encoding covers the values alone; the name and the topics are not in it.
    EXPECT_EQ(m.Encode(), m.body.Values->Bytes());
}

} // namespace
} // namespace v083_state_test
