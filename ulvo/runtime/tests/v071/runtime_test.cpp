#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/v071/interp.h"
#include "ulvo/runtime/v071/opcode/opcode.h"

namespace {
namespace v071_runtime_test_cases {

namespace v071_runtime_test {

using namespace v071_test;
namespace op = rt::opcode;
namespace as = ulvo::runtime::asset;
using ulvo::runtime::U256;

Instruction I(uint8_t code, std::vector<uint8_t> args = {}) {
    return Instruction{code, std::move(args)};
}

const rt::Bytes32 kAssetID = ident(0x77);
const rt::Bytes32 kOther = ident(0x30);

// Asset 0x77 managed by the world's user, uncapped, nothing minted yet.
std::unique_ptr<rt::LocalAssetEngine> asset_engine() {
    as::AssetStore s;
    as::AssetDescriptor d;
    d.assetID = kAssetID;
    d.symbol = "GEM";
    d.manager = World::kUser;
    d.creator = World::kUser;
    s.assets[kAssetID] = d;
    return std::make_unique<rt::LocalAssetEngine>(std::move(s));
}

// One u64 field of logic state.
void with_state(Assembler& a) {
    rt::StateDef def;
    def.fields = fields({prim(Primitive::U64)});
    a.directory().LogicState = a.record(rt::element::State, def);
}

Instructions concat(Instructions a, const Instructions& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An asset logic: Mint(to, amount), Give(to, amount) from the origin, Balance(of), and
// MintStoreFail(to, amount), which mints, stores 7 in its state and then throws.
World asset_world() {
    World w("Gems", 1'000'000, "asset");
    const auto id = prim(Primitive::Identifier);
    const auto u256 = prim(Primitive::U256);
    const Instructions take = {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1})};
    w.add({.name = "Mint",
           .code = concat(take, asset_call(2, {{1, 1}, {2, 2}})),
           .inputs = {id, u256}});
    // Without a benefactor, a transfer draws on the origin.
    w.add({.name = "Give",
           .code = concat(take, asset_call(1, {{2, 1}, {3, 2}})),
           .inputs = {id, u256}});
    w.add({.name = "Balance",
           .code = concat(
               {I(op::OBTAIN, {1, 0})},
               concat(asset_call(17, {{1, 1}}), {I(op::GETFLD, {6, 5, 0}), I(op::YIELD, {6, 0})})),
           .inputs = {id},
           .outputs = {u256}});
    const Instructions store_and_throw = {
        I(op::LLOAD, {7, 0}), I(op::PMAKE, {8, 5}), I(op::INCR, {8}), I(op::DISPER, {7, 8}),
        I(op::STORE, {7}),    I(op::PMAKE, {9, 3}), I(op::THROW, {9})};
    w.add({.name = "MintStoreFail",
           .code = concat(concat(take, asset_call(2, {{1, 1}, {2, 2}})), store_and_throw),
           .inputs = {id, u256}});
    w.assembler().directory().Asset =
        w.assembler().record(rt::element::Asset, rt::AssetDef{kAssetID, "local"});
    with_state(w.assembler());
    w.assets(asset_engine());
    return w;
}

rt::Buffer id_arg(const rt::Bytes32& v) {
    return std::make_shared<rt::MemoryIdentifier>(v)->Encode();
}
rt::Buffer u256_arg(uint64_t v) {
    return rt::MemoryU256::make(U256(v))->Encode();
}

std::optional<rt::Plain> balance(World& w, const rt::Bytes32& of) {
    auto r = w.call_encoded("Balance", {id_arg(of)});
    EXPECT_FALSE(r.err) << error_of(r);
    return World::output(r, "a", prim(Primitive::U256));
}

TEST(V071AssetLogic, MintsAndTransfersThroughAssetMethods) {
    World w = asset_world();
    auto minted = w.call_encoded("Mint", {id_arg(World::kUser), u256_arg(100)});
    ASSERT_FALSE(minted.err) << error_of(minted);
    EXPECT_GT(minted.meterState.EffortSpent, 0u);
    auto given = w.call_encoded("Give", {id_arg(kOther), u256_arg(30)});
    ASSERT_FALSE(given.err) << error_of(given);
    EXPECT_EQ(balance(w, World::kUser), rt::Plain{U256(70)});
    EXPECT_EQ(balance(w, kOther), rt::Plain{U256(30)});
    // The engine's refusal reaches the routine as an asset error.
    auto over = w.call_encoded("Give", {id_arg(kOther), u256_arg(71)});
    ASSERT_TRUE(over.err);
    EXPECT_EQ(over.err->Kind, "builtin.AssetError");
    EXPECT_EQ(over.err->Error, "insufficient balance");
    EXPECT_EQ(balance(w, World::kUser), rt::Plain{U256(70)});
}

// An argument slot set from an empty register holds a null, and it counts as an input: a burn
// takes exactly two.
TEST(V071AssetLogic, NullArgumentsCountAsInputs) {
    World w = asset_world();
    w.add({.name = "BurnWithNull",
           .code = concat({I(op::OBTAIN, {1, 0})}, asset_call(3, {{1, 1}, {2, 9}})),
           .inputs = {prim(Primitive::U256)}});
    ASSERT_FALSE(w.call_encoded("Mint", {id_arg(World::kUser), u256_arg(5)}).err);
    auto r = w.call_encoded("BurnWithNull", {u256_arg(1)});
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->Kind, "builtin.AssetError");
    EXPECT_EQ(r.err->Error, "invalid number of arguments");
    EXPECT_EQ(balance(w, World::kUser), rt::Plain{U256(5)});
}

TEST(V071AssetLogic, FailedCallPutsBackAssetsAndStorage) {
    World w = asset_world();
    ASSERT_FALSE(w.call_encoded("Mint", {id_arg(World::kUser), u256_arg(5)}).err);
    const rt::Buffer store = w.runtime().assetEngine()->Encode();
    const std::string disk = w.logic_disk()->String();
    auto failed = w.call_encoded("MintStoreFail", {id_arg(World::kUser), u256_arg(9)});
    ASSERT_TRUE(failed.err);
    // The routine got as far as its THROW.
    EXPECT_EQ(failed.err->Kind, "string");
    EXPECT_EQ(w.runtime().assetEngine()->Encode(), store);
    EXPECT_EQ(w.logic_disk()->String(), disk);
    EXPECT_EQ(balance(w, World::kUser), rt::Plain{U256(5)});
}

TEST(V071AssetLogic, AssetLogicsLoadOnlyWithAnEngine) {
    struct Case {
        const char* kind;
        bool engine;
        std::string error;
    };
    const Case cases[] = {
        {"asset", false, "missing asset engine to run asset logic"},
        {"asset", true, ""},
        {"logic", false, ""},
        // Neither logic nor asset: loads without an engine.
        {"gadget", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Assembler a("A", c.kind);
        auto art = rt::DecodeArtifact(a.encode());
        ASSERT_TRUE(art);
        auto runtime = rt::NewRuntime(1, 1000, 1000);
        if (c.engine) {
            runtime->SetAssetEngine(std::make_unique<rt::LocalAssetEngine>());
        }
        auto disk = std::make_shared<rt::MemoryDisk>();
        ASSERT_TRUE(disk->make(World::kLogic));
        auto spawned = runtime->Spawn(*art, std::make_shared<rt::Drive>(World::kLogic, disk),
                                      nullptr, World::kLogic);
        EXPECT_EQ(spawned ? std::string() : spawned.error().message(), c.error);
        EXPECT_EQ(runtime->machines().size(), c.error.empty() ? 1u : 0u);
    }
}

// Yields a fixed drive for some identifiers and refuses the rest.
class FixedSource : public rt::StorageSource {
public:
    std::unordered_map<rt::Bytes32, std::shared_ptr<rt::Drive>, ulvo::runtime::Bytes32Hash> drives;
    tl::expected<std::shared_ptr<rt::Drive>, ulvo::runtime::Error>
    Storage(const rt::Bytes32& id) const override {
        auto it = drives.find(id);
        if (it == drives.end()) {
            return tl::unexpected(ulvo::runtime::Error("no storage"));
        }
        return it->second;
    }
};

// Field 0 plus one, stored, and yielded.
const Instructions kBump = {I(op::LLOAD, {0, 0}),  I(op::GATHER, {1, 0}), I(op::INCR, {1}),
                            I(op::DISPER, {0, 1}), I(op::STORE, {0}),     I(op::YIELD, {1, 0})};

TEST(V071RuntimeCall, StorageSourceRebindsTheCallsStorage) {
    World w;
    w.add({.name = "Bump", .code = kBump, .outputs = {prim(Primitive::U64)}});
    with_state(w.assembler());
    rt::Runtime& r = w.load();
    const auto u64 = prim(Primitive::U64);
    EXPECT_EQ(World::output(w.call("Bump"), "a", u64), rt::Plain{uint64_t{1}});
    // The call runs on the source's disk; the user, refused by the source, keeps its own.
    auto other = std::make_shared<rt::MemoryDisk>();
    ASSERT_TRUE(other->make(World::kLogic));
    FixedSource source;
    source.drives[World::kLogic] = std::make_shared<rt::Drive>(World::kLogic, other);
    auto moved = r.Call(World::kLogic, World::action("Bump"), &source);
    EXPECT_EQ(World::output(moved, "a", u64), rt::Plain{uint64_t{1}});
    EXPECT_EQ(World::output(r.Call(World::kLogic, World::action("Bump")), "a", u64),
              rt::Plain{uint64_t{2}});
    // The first disk kept its own count.
    auto first = std::make_shared<rt::Drive>(World::kLogic, w.logic_disk());
    source.drives[World::kLogic] = first;
    EXPECT_EQ(World::output(r.Call(World::kLogic, World::action("Bump"), &source), "a", u64),
              rt::Plain{uint64_t{2}});
    // A storage the actor refuses ends the call before it runs.
    source.drives[World::kLogic] = nullptr;
    auto refused = r.Call(World::kLogic, World::action("Bump"), &source);
    ASSERT_TRUE(refused.err);
    EXPECT_EQ(refused.err->Kind, "builtin.AccessError");
    EXPECT_EQ(refused.err->Error, "storage is not mutable");
    EXPECT_TRUE(refused.err->Trace.empty());
    EXPECT_FALSE(refused.out);
    EXPECT_EQ(World::output(r.Call(World::kLogic, World::action("Bump")), "a", u64),
              rt::Plain{uint64_t{3}});
}

TEST(V071RuntimeCall, MeterOptionsSetTheLimitsOfTopLevelCalls) {
    World w;
    w.add({.name = "Bump", .code = kBump, .outputs = {prim(Primitive::U64)}});
    with_state(w.assembler());
    rt::Runtime& r = w.load();
    // The first call makes the slot; later ones read and rewrite one of the same size.
    ASSERT_FALSE(r.Call(World::kLogic, World::action("Bump")).err);
    const auto full = r.Call(World::kLogic, World::action("Bump"));
    ASSERT_FALSE(full.err) << error_of(full);
    const uint64_t cost = full.meterState.EffortSpent;
    const rt::LimitOption tight[] = {rt::SetEffortLimit(cost - 1)};
    auto exhausted = r.Call(World::kLogic, World::action("Bump"), nullptr, tight);
    ASSERT_TRUE(exhausted.err);
    EXPECT_EQ(r.meter().limits().effort, cost - 1);
    EXPECT_EQ(r.meter().limits().volume, 100000u);
    // Limits no option touches stay as the last call left them.
    EXPECT_TRUE(r.Call(World::kLogic, World::action("Bump")).err);
    const rt::LimitOption enough[] = {rt::SetEffortLimit(cost)};
    auto fits = r.Call(World::kLogic, World::action("Bump"), nullptr, enough);
    EXPECT_FALSE(fits.err) << error_of(fits);
    EXPECT_EQ(fits.meterState.EffortSpent, cost);
}

} // namespace v071_runtime_test

} // namespace v071_runtime_test_cases
} // namespace
