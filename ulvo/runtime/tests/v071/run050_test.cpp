/*
 * Runs whole batches through the C entry point Run050 and checks the texts it hands back. Helpers
 * assemble logics from short instruction lists, Call encodes logics, actors and interactions to
 * hex and copies the answer out, and results() decodes one record per interaction. The tests cover
 * order and fuel, events, refusals of a whole batch, state carried through the returned disks, and
 * the asset store. State and assets pass from one interaction to the next within a run; between
 * runs they survive just in what the caller feeds back.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/hex.h"
#include "ulvo/runtime/common/error_result.h"
#include "ulvo/runtime/entry/entry.h"
#include "ulvo/runtime/tests/entry/tool_result.h"
#include "ulvo/runtime/tests/v071/interp.h"
#include "ulvo/runtime/v071/opcode/opcode.h"
#include "ulvo/runtime/zorn/bigint.h"

namespace {
namespace v071_run050_test_cases {

namespace v071_run050_test {

using namespace v071_test;
namespace op = rt::opcode;
namespace zorn = ulvo::runtime::zorn;
using ulvo::runtime::Bytes32;

Instruction I(uint8_t code, std::vector<uint8_t> args = {}) {
    return Instruction{code, std::move(args)};
}

// The records as the tool writes them.
struct Logic {
    Bytes32 id{};
    rt::BytecodeArtifact artifact;
    rt::MemoryDisk disk;
};
// The fields are listed by hand, so a member added to the struct has to be added here too if it is
// to be part of the record.
ULVO_ZORN_RECORD(Logic, ULVO_ZORN_FIELD(id), ULVO_ZORN_FIELD(artifact), ULVO_ZORN_FIELD(disk))

struct Actor {
    Bytes32 id{};
    uint64_t level = 0;
    rt::MemoryDisk disk;
};
ULVO_ZORN_RECORD(Actor, ULVO_ZORN_FIELD(id), ULVO_ZORN_FIELD(level), ULVO_ZORN_FIELD(disk))

struct Ixn {
    // The defaults make a complete invocation, so a test normally sets the callsite, and the
    // calldata where the routine takes inputs.
    std::string kind = "invoke";
    uint64_t fuel_price = 1;
    uint64_t fuel_limit = 1000000;
    std::string callsite;
    // Inputs are keyed by letter in the order of the routine's inputs: "a" is input 0 and "b" is
    // input 1. Outputs come back under the same letters.
    zorn::Document calldata;
    Bytes32 hash{};
};
ULVO_ZORN_RECORD(Ixn, ULVO_ZORN_FIELD(kind), ULVO_ZORN_FIELD(fuel_price),
                 ULVO_ZORN_FIELD(fuel_limit), ULVO_ZORN_FIELD(callsite), ULVO_ZORN_FIELD(calldata),
                 ULVO_ZORN_FIELD(hash))

struct Event {
    std::vector<Bytes32> topics;
    zorn::Document values;
    Bytes32 actor{};
    Bytes32 logic{};
};
ULVO_ZORN_RECORD(Event, ULVO_ZORN_FIELD(topics), ULVO_ZORN_FIELD(values), ULVO_ZORN_FIELD(actor),
                 ULVO_ZORN_FIELD(logic))

using Result = entry_test::ToolResult<Event>;

using entry_test::hex;

// ident() puts its number in the first byte, as the "[1 0 0 ..." text in the refusal test shows.
// The last test expects events sorted by logic identifier, so this one must stay below the 0x11 of
// its inner logic.
const Bytes32 kLogic = ident(1);
const Bytes32 kOrigin = ident(2);

// A disk holds its owner's area, as the tool sends it.
Actor actor(const Bytes32& id, uint64_t level = 0) {
    Actor a{id, level, {}};
    // A helper that returns a value can't use ASSERT, which returns from a void function; the
    // failure is recorded and the test goes on.
    EXPECT_TRUE(a.disk.make(id));
    return a;
}

// A logic whose routines are given by name; each yields what its code leaves in output 0.
Logic logic(const std::vector<Routine>& routines, std::string name = "Counter") {
    // Elements are added in the order of the routines, so the first routine is element 0. Tests
    // that push an event, state or asset element afterwards rely on those coming behind all
    // routines.
    Assembler a(std::move(name));
    for (const Routine& r : routines) {
        // The callable is told its own element index, which is the current size of the list. It
        // must therefore be built before a.element() appends it: with two routines already in
        // place, the third gets index 2.
        auto c = rt::NewDefinedCallable({fields(r.inputs), fields(r.outputs)}, r.name,
                                        a.artifact().Elements.size(), r.access, r.code);
        a.directory().Callsites[r.name] =
            a.element(rt::element::Callable, *rt::EncodeDefinedCallable(*c));
    }
    Logic l;
    // Each logic built here gets the same identifier and a disk made for it. A second logic in one
    // call needs both replaced.
    l.id = kLogic;
    l.artifact = a.artifact();
    EXPECT_TRUE(l.disk.make(kLogic));
    return l;
}

struct Call {
    std::vector<Logic> logics;
    // The origin's actor is present by default, so tests have to add actors just for other
    // parties.
    std::vector<Actor> actors{actor(kOrigin)};
    std::vector<Ixn> ixns;
    std::string origin = velk::support::to_hex(kOrigin);
    std::string name;
    std::string assets;
    // If set, this text is sent in place of the encoded interactions.
    std::optional<std::string> ixns_text;

    struct Out {
        std::string result, logic_states, actor_states, asset_store;
    };
    Out run() const {
        // The encoded strings are kept in locals because Run050 gets bare pointers into them,
        // which must stay valid for the whole call.
        const std::string l = hex(logics);
        const std::string a = hex(actors);
        const std::string i = ixns_text.value_or(hex(ixns));
        return_result_050* b =
            Run050(l.c_str(), a.c_str(), i.c_str(), origin.c_str(), name.c_str(), assets.c_str());
        // The four texts are copied into std::string before the release below, after which the
        // block and its pointers must not be used.
        Out o{b->result, b->logic_states, b->actor_states, b->asset_store};
        ReleaseResult050(b);
        return o;
    }
};

// Decodes the result text into one record per interaction. When a batch is refused the text is a
// plain message and not hex, so the message itself is shown as the test failure and an empty list
// is returned. Callers assert the size before indexing.
std::vector<Result> results(const std::string& text) {
    auto bytes = velk::support::from_hex(text);
    std::vector<Result> out;
    if (!bytes) {
        ADD_FAILURE() << text;
        return out;
    }
    auto r = zorn::Dezornize(&out, *bytes);
    EXPECT_TRUE(r) << r.error().text();
    return out;
}

Ixn ixn(std::string callsite, uint64_t fuel = 1000000) {
    Ixn i;
    i.callsite = std::move(callsite);
    i.fuel_limit = fuel;
    return i;
}

TEST(V071Run050, InteractionsRunInOrderWithTheirOwnEffort) {
    Call c;
    // Answer increments a fresh value once, so it yields 1. Spin never ends by itself: its DEST is
    // instruction 1, LDPTR1 puts 1 in register 0, and JUMP goes back there until the fuel is gone.
    c.logics = {logic({
        {.name = "Answer",
         .code = {I(op::PMAKE, {0, 5}), I(op::INCR, {0}), I(op::YIELD, {0, 0})},
         .outputs = {prim(Primitive::U64)}},
        {.name = "Throw", .code = {I(op::PMAKE, {0, 3}), I(op::THROW, {0})}},
        {.name = "Revert", .code = {I(op::PMAKE, {0, 3}), I(op::REVERT, {0})}},
        {.name = "Spin",
         .code = {I(op::LDPTR0, {0}), I(op::DEST), I(op::LDPTR1, {0, 1}), I(op::JUMP, {0})}},
    })};
    // Answer stands at both ends, around two exceptions and an exhausted meter, to show that a
    // failure neither stops the batch nor changes what a later interaction costs.
    c.ixns = {ixn("Answer"), ixn("Throw"), ixn("Revert"), ixn("Spin"), ixn("Answer")};
    auto out = c.run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 5u) << out.result;
    for (const Result& r : rs) {
        EXPECT_EQ(r.version, "0.7.1");
    }
    ASSERT_TRUE(rs[0].out);
    // The output arrives as raw encoded bytes, so it is loaded into a u64 register before its
    // value is compared.
    auto v = rt::NewMemoryRegister(prim(Primitive::U64), rs[0].out->GetRaw("a")->bytes());
    EXPECT_EQ((*v)->Norm(), rt::Plain{uint64_t{1}});
    // Each interaction reports only its own effort.
    EXPECT_EQ(rs[0].fuel, rs[4].fuel);
    ASSERT_TRUE(rs[1].err && rs[2].err && rs[3].err);
    EXPECT_EQ(rs[1].err->Kind, "string");
    EXPECT_FALSE(rs[1].err->Revert);
    EXPECT_TRUE(rs[2].err->Revert);
    EXPECT_EQ(rs[3].err->Error, "meter exhausted");
    // A run that exhausts its meter is charged the full limit, here the default of 1000000 set by
    // ixn().
    EXPECT_EQ(rs[3].fuel, 1000000u);
}

TEST(V071Run050, EventsOfACallCarryTheirLogicAndRecipient) {
    Call c;
    // Built by hand and not with logic(), because here the event has to be an element before the
    // routine.
    Assembler a("Emitter");
    auto event = *dt::NewEvent("Ping", 0, fields({prim(Primitive::U64)}));
    auto enc = dt::Encode(event.get());
    const uint64_t ev = a.element(rt::element::Event, *enc);
    // The literal 1 is this callable's element index, as the event took 0. The code puts 1 in
    // register 1, stores it as field 0 of the arguments in register 2, points register 3 at the
    // event, builds the event in 4 and emits it to the origin in 5. The event index is a one-byte
    // operand, so it must stay below 256.
    auto r =
        rt::NewDefinedCallable({fields({}), fields({})}, "Emit", 1, {},
                               {I(op::PMAKE, {1, 5}), I(op::INCR, {1}), I(op::CARGS, {2}),
                                I(op::SETFLD, {2, 0, 1}), I(op::LDPTR1, {3, uint8_t(ev)}),
                                I(op::EVMAKE, {4, 3, 2}), I(op::ORIGIN, {5}), I(op::EMIT, {5, 4})});
    a.directory().Callsites["Emit"] =
        a.element(rt::element::Callable, *rt::EncodeDefinedCallable(*r));
    Logic l;
    l.id = kLogic;
    l.artifact = a.artifact();
    EXPECT_TRUE(l.disk.make(kLogic));
    c.logics = {l};
    c.ixns = {ixn("Emit")};
    auto rs = results(c.run().result);
    ASSERT_EQ(rs.size(), 1u);
    ASSERT_FALSE(rs[0].err) << rs[0].err->Error;
    ASSERT_EQ(rs[0].events.size(), 1u);
    // The emitting code names the recipient itself through ORIGIN, while the logic is filled in by
    // the runtime.
    EXPECT_EQ(rs[0].events[0].actor, kOrigin);
    EXPECT_EQ(rs[0].events[0].logic, kLogic);
    EXPECT_EQ(rs[0].events[0].topics.size(), 1u);
}

TEST(V071Run050, RefusedStepsEndWithTheirTexts) {
    struct Case {
        const char* what;
        Call call;
        std::string result;
    };
    // A batch that would run. Each block below copies it and spoils one thing, so the expected
    // text can come from that one check.
    Call base;
    base.logics = {logic({{.name = "Ok", .code = {I(op::TERM)}}})};
    base.ixns = {ixn("Ok")};
    std::vector<Case> cases;
    {
        Call c = base;
        c.ixns.clear();
        cases.push_back({"no interactions", c, "No interactions to run"});
    }
    {
        Call c = base;
        c.logics.clear();
        cases.push_back({"no logics", c, "Missing logics"});
    }
    {
        Call c = base;
        // Four hex digits decode to two bytes, hence "got 2" in the message.
        c.origin = "abcd";
        cases.push_back({"short origin", c, "Invalid origin identifier, expected 32 bytes, got 2"});
    }
    {
        Call c = base;
        c.logics[0].artifact.Version = 2;
        // The message prints the identifier as decimal bytes in brackets. For kLogic that is a 1
        // followed by 31 zeros; the closing bracket is in the text appended below.
        std::string id = "[1";
        for (int i = 1; i < 32; ++i) {
            id += " 0";
        }
        cases.push_back({"old artifact", c,
                         "Spawn logic " + id +
                             "] error: invalid logic: artifact version 2 can't run on ULVO "
                             "engine 3"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto out = c.call.run();
        // A refusal is plain text, so it is compared as it stands and not passed to results().
        EXPECT_EQ(out.result, c.result);
        EXPECT_TRUE(out.asset_store.empty());
    }
}

} // namespace v071_run050_test

namespace v071_run050_test {

// The first disk of a returned pack of disks.
rt::MemoryDisk first_disk(const std::string& states) {
    rt::MemoryDisk disk;
    auto bytes = velk::support::from_hex(states);
    EXPECT_TRUE(bytes);
    auto d = zorn::NewDezornizer(*bytes);
    EXPECT_TRUE(d);
    // The returned text is a pack with one encoded disk per entry. Opening the pack and taking one
    // entry gives the first disk; any others are ignored, which is enough for a call with a single
    // logic.
    auto pack = d->DezornizePacked();
    EXPECT_TRUE(pack);
    auto one = pack->DezornizeAny();
    EXPECT_TRUE(one);
    EXPECT_TRUE(zorn::Dezornize(&disk, one->bytes()));
    return disk;
}

TEST(V071Run050, StateIsKeptAcrossInteractionsAndReturnedInTheDisks) {
    const auto u64 = prim(Primitive::U64);
    // Bump loads the logic's state into register 0, takes field 0 into register 1, increments it,
    // puts it back, stores the state and yields the new value. Without the store, every run would
    // yield 1.
    Logic l = logic({{.name = "Bump",
                      .code = {I(op::LLOAD, {0, 0}), I(op::GATHER, {1, 0}), I(op::INCR, {1}),
                               I(op::DISPER, {0, 1}), I(op::STORE, {0}), I(op::YIELD, {1, 0})},
                      .outputs = {u64}}});
    rt::StateDef def;
    def.fields = fields({u64});
    auto bytes = zorn::Zornize(def);
    auto e = std::make_shared<rt::ArtifactElement>();
    e->Kind = rt::element::State;
    e->Data = *bytes;
    l.artifact.Elements.push_back(e);
    // The directory refers to the state by element index, so this is read after the push: one
    // routine at 0 puts the state at 1.
    l.artifact.Directory.LogicState = l.artifact.Elements.size() - 1;
    auto bumped = [&](const Result& r) {
        EXPECT_TRUE(r.out) << (r.err ? r.err->Error : "");
        auto v = rt::NewMemoryRegister(u64, r.out->GetRaw("a")->bytes());
        return (*v)->Norm();
    };
    Call c;
    c.logics = {l};
    c.ixns = {ixn("Bump"), ixn("Bump")};
    auto out = c.run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 2u);
    // The first run stores 1, so the second must read it and yield 2.
    EXPECT_EQ(bumped(rs[1]), rt::Plain{uint64_t{2}});
    // The next call starts from the disks the first returned.
    Call next = c;
    // The copied call still holds the disk from before any run, which would yield 1 again. With
    // the returned disk the value goes from 2 to 3.
    next.logics[0].disk = first_disk(out.logic_states);
    next.ixns = {ixn("Bump")};
    auto again = results(next.run().result);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(bumped(again[0]), rt::Plain{uint64_t{3}});
}

} // namespace v071_run050_test

namespace v071_run050_test {

namespace as = ulvo::runtime::asset;

TEST(V071Run050, AssetStoreIsDecodedRunAndReturnedEncoded) {
    const Bytes32 gem = ident(0x77);
    as::AssetStore store;
    as::AssetDescriptor d;
    d.assetID = gem;
    d.symbol = "GEM";
    d.manager = kOrigin;
    d.creator = kOrigin;
    store.assets[gem] = d;
    const auto id = prim(Primitive::Identifier);
    const auto u256 = prim(Primitive::U256);
    // The routine copies its inputs, the identifier and the amount, into registers 1 and 2. The
    // pairs given to asset_call end in those same register numbers.
    Instructions mint = {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1})};
    for (const Instruction& i : asset_call(2, {{1, 1}, {2, 2}})) {
        mint.push_back(i);
    }
    Instructions give = {I(op::OBTAIN, {1, 0}), I(op::OBTAIN, {2, 1})};
    for (const Instruction& i : asset_call(1, {{2, 1}, {3, 2}})) {
        give.push_back(i);
    }
    // The exception comes after the complete mint code, so the asset has already been changed when
    // the routine fails. This is what makes the case a test of undoing the change.
    Instructions mint_fail = mint;
    mint_fail.push_back(I(op::PMAKE, {9, 3}));
    mint_fail.push_back(I(op::THROW, {9}));
    Logic l = logic({{.name = "Mint", .code = mint, .inputs = {id, u256}},
                     {.name = "Give", .code = give, .inputs = {id, u256}},
                     {.name = "MintFail", .code = mint_fail, .inputs = {id, u256}}},
                    "Gems");
    l.artifact.ArtifactKind = "asset";
    auto def = std::make_shared<rt::ArtifactElement>();
    def->Kind = rt::element::Asset;
    def->Data = *zorn::Zornize(rt::AssetDef{gem, "local"});
    l.artifact.Elements.push_back(def);
    l.artifact.Directory.Asset = l.artifact.Elements.size() - 1;
    const Bytes32 other = ident(0x30);
    // Builds an interaction for any of the three routines, since they share the same inputs: the
    // receiving identifier as "a" and the amount as "b". Both are sent in their register encoding.
    auto minting = [&](std::string callsite, uint64_t amount, const Bytes32& to = kOrigin) {
        Ixn i = ixn(std::move(callsite));
        i.calldata.SetRaw("a", zorn::Raw(std::make_shared<rt::MemoryIdentifier>(to)->Encode()));
        i.calldata.SetRaw("b",
                          zorn::Raw(rt::MemoryU256::make(ulvo::runtime::U256(amount))->Encode()));
        return i;
    };
    Call c;
    c.logics = {l};
    c.assets = velk::support::to_hex(store.Encode());
    // The failing mint sits between two good ones, so a leftover from it would show in the final
    // balances.
    c.ixns = {minting("Mint", 40), minting("MintFail", 5), minting("Mint", 2),
              minting("Give", 10, other)};
    auto out = c.run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 4u) << out.result;
    EXPECT_FALSE(rs[0].err) << rs[0].err->Error;
    ASSERT_TRUE(rs[1].err);
    EXPECT_EQ(rs[1].err->Kind, "string");
    EXPECT_FALSE(rs[2].err) << rs[2].err->Error;
    EXPECT_FALSE(rs[3].err) << rs[3].err->Error;
    auto bytes = velk::support::from_hex(out.asset_store);
    ASSERT_TRUE(bytes);
    auto engine = rt::DecodeAssetEngine(*bytes);
    ASSERT_TRUE(engine) << engine.error().text();
    // at() throws if the holder or the asset is missing, so a lost entry fails the test here.
    const as::AssetObject& held = engine->store().objects.at(kOrigin).at(gem);
    // 40 + 2 - 10 = 32. If the failed mint of 5 had been kept, this would be 37 and the supply
    // below 47. Giving moves balance between holders and leaves the supply at 42.
    EXPECT_EQ(held.Balance.at(0), rt::BigInt(32));
    EXPECT_EQ(engine->store().objects.at(other).at(gem).Balance.at(0), rt::BigInt(10));
    EXPECT_EQ(engine->store().assets.at(gem).circulatingSupply, rt::BigInt(42));
    // Without a store the batch starts from an empty one; the asset logic still loads.
    Call bare = c;
    bare.assets.clear();
    bare.ixns = {minting("Mint", 1)};
    auto none = bare.run();
    auto rn = results(none.result);
    ASSERT_EQ(rn.size(), 1u) << none.result;
    ASSERT_TRUE(rn[0].err);
    // The unknown asset is an error of the one interaction and not a refusal of the batch, so a
    // store is still returned, and it has gained no asset.
    EXPECT_EQ(rn[0].err->Error, "asset not found");
    auto empty = rt::DecodeAssetEngine(*velk::support::from_hex(none.asset_store));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->store().assets.empty());
}

} // namespace v071_run050_test

namespace v071_run050_test {

TEST(V071Run050, ExternalCallEventsOfBothLogicsInOneResult) {
    const Bytes32 kInner = ident(0x11);
    auto event = *dt::NewEvent("Ping", 0, fields({}));
    auto x = iface("Run");
    // The outer routine emits its own event first, then calls Run on the interface it received as
    // input 0.
    Instructions outer = emit_ping();
    for (const Instruction& i :
         Instructions{I(op::OBTAIN, {1, 0}), I(op::CARGS, {6}), I(op::CALLX, {7, 1, 0, 6})}) {
        outer.push_back(i);
    }
    Logic a = logic({{.name = "Run", .code = outer, .inputs = {x}}}, "Outer");
    // Both logics share the code of emit_ping(), so the event must have the same element index in
    // each. It is pushed behind exactly one routine in both; adding a routine to one of them would
    // break that.
    a.artifact.Elements.push_back(std::make_shared<rt::ArtifactElement>(
        rt::ArtifactElement{rt::element::Event, {}, *dt::Encode(event.get())}));
    Logic b = logic({{.name = "Run", .code = emit_ping()}}, "Inner");
    b.artifact.Elements.push_back(std::make_shared<rt::ArtifactElement>(
        rt::ArtifactElement{rt::element::Event, {}, *dt::Encode(event.get())}));
    b.id = kInner;
    // logic() made this disk for kLogic, so it is emptied and made again for the new identifier.
    b.disk = {};
    ASSERT_TRUE(b.disk.make(kInner));
    Call c;
    c.logics = {a, b};
    // With two logics loaded, the name picks the one the interactions enter; the inner one is
    // reached through CALLX.
    c.name = "Outer";
    Ixn i = ixn("Run");
    i.calldata.SetRaw("a", zorn::Raw(extern_data(kInner, kOrigin)));
    c.ixns = {i};
    auto out = c.run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 1u) << out.result;
    ASSERT_FALSE(rs[0].err) << rs[0].err->Error;
    // The inner logic's event is reported in the same record as the outer one's, as both belong to
    // one interaction.
    ASSERT_EQ(rs[0].events.size(), 2u);
    // Grouped by emitting logic, identifiers ascending.
    EXPECT_EQ(rs[0].events[0].logic, kLogic);
    EXPECT_EQ(rs[0].events[1].logic, kInner);
    EXPECT_EQ(rs[0].events[0].actor, kOrigin);
    EXPECT_EQ(rs[0].events[1].actor, kOrigin);
}

} // namespace v071_run050_test

} // namespace v071_run050_test_cases
} // namespace
