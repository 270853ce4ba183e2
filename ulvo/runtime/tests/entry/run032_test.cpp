// Hand-assembled 0.3.2 logics run end to end through Run032: the texts in, the block decoded
// with the older codec.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/hex.h"
#include "ulvo/runtime/common/error_result.h"
#include "ulvo/runtime/common/format.h"
#include "ulvo/runtime/entry/entry.h"
#include "ulvo/runtime/entry/host080.h"
#include "ulvo/runtime/entry/records.h"
#include "ulvo/runtime/tests/entry/tool_result.h"
#include "ulvo/runtime/tests/v032/machine.h"

namespace {
namespace entry_run032_test_cases {

namespace run032_test {

using namespace v032_test;
namespace rt = ulvo::runtime;
namespace zorn = ulvo::runtime::zorn;
using Bytes = std::vector<uint8_t>;
using Ixn = rt::entry::IxnDriver032;
// Owner to slot to bytes: a state as the tool's disks hold it.
using Disk = std::map<Bytes32, std::map<Bytes32, Bytes>>;

constexpr uint8_t TERM = 0, DEST = 1, JUMP = 2, OBTAIN = 4, YIELD = 5, EMIT = 6, THROW = 7,
                  REVERT = 8, CARGS = 10, CALLB = 11, CONST = 16, COPY = 36, EVENT = 66,
                  SETFLD = 83, GETFLD = 82, DISPERSE = 54, INCR = 99, ADD = 101, LOCAL = 114,
                  SENDER = 115, PLOAD = 128, PSAVE = 129, ELOAD = 131, ESAVE = 132;

struct Event {
    Bytes32 address{};
    std::vector<Bytes32> topics;
    zorn::Document data;
};
ULVO_ZORN_RECORD(Event, ULVO_ZORN_FIELD(address), ULVO_ZORN_FIELD(topics), ULVO_ZORN_FIELD(data))

using Result = entry_test::ToolResult<Event>;

using entry_test::hex;

Bytes32 filled(uint8_t b) {
    Bytes32 out{};
    out.fill(b);
    return out;
}

Ixn ixn(std::string site, zorn::Document data = {}) {
    Ixn i;
    i.Kind = "invoke";
    i.FuelPrice = 1;
    i.FuelLimit = 100000;
    i.Callsite = std::move(site);
    i.Calldata = std::move(data);
    return i;
}

struct Out {
    std::string result, logic_state, sender_state;
};

struct Call {
    std::string artifact;
    std::string ixns = hex(std::vector<Ixn>{});
    std::string sender = velk::support::to_hex(filled(0x5e));
    std::string name = "Gate";
    std::string logic_state;
    std::string sender_state;

    Out run() const {
        return_result* b = Run032(artifact.c_str(), ixns.c_str(), sender.c_str(), name.c_str(),
                                  logic_state.c_str(), sender_state.c_str());
        // Every text is the library's own, so one release frees the lot.
        EXPECT_NE(b->logic_state, logic_state.c_str());
        EXPECT_NE(b->sender_state, sender_state.c_str());
        Out o{b->result, b->logic_state, b->sender_state};
        ReleaseResult(b);
        return o;
    }
};

std::vector<Result> results(const std::string& text) {
    std::vector<Result> out;
    auto bytes = velk::support::from_hex(text);
    if (!bytes) {
        ADD_FAILURE() << "not hex: " << text;
        return out;
    }
    auto r = zorn::older::Dezornize(&out, *bytes);
    EXPECT_TRUE(r) << r.error().text();
    return out;
}

// A returned state text read back by the engine's own state driver.
struct State {
    Bytes32 address{};
    std::string logic_id;
    std::map<Bytes32, Bytes> entries;
};
State state(const std::string& text) {
    auto bytes = velk::support::from_hex(text);
    if (!bytes) {
        ADD_FAILURE() << "not hex: " << text;
        return {};
    }
    v032::state::DebugStateDriver d("unset", Bytes32{});
    auto z = zorn::older::NewDezornizer(*bytes);
    EXPECT_TRUE(z && d.Dezornize(*z)) << text;
    return {d.Address(), d.LogicID(), d.entries()};
}

Bytes32 key(uint8_t slot) {
    return v032::state::GenerateStorageKey(slot).to_be32();
}

Bytes u64_data(uint64_t v) {
    return values::Data(values::Value::U64(v));
}

uint64_t u64_of(const Result& r, const char* label) {
    EXPECT_TRUE(r.out) << (r.err ? r.err->text() : "no output");
    const auto* raw = r.out ? r.out->GetRaw(label) : nullptr;
    uint64_t v = 0;
    if (raw == nullptr || !zorn::older::Dezornize(&v, raw->bytes())) {
        ADD_FAILURE() << "no u64 under " << label;
    }
    return v;
}

// The output "n" of every result.
std::vector<uint64_t> counts(const std::string& text) {
    std::vector<uint64_t> out;
    for (const Result& r : results(text)) {
        out.push_back(u64_of(r, "n"));
    }
    return out;
}

// A logic "Gate": a pure "add", a persistent count ("bump", "peek", "leave") and a count the
// sender keeps ("mine"), an event ("log"), and a throw and a revert of "oops".
struct Gate {
    Machine m;
    uint64_t throw_point = 0;
    uint64_t revert_point = 0;

    Gate() {
        m.persistent({{"count", u64()}});
        v032::state::Fields mine{dt::NewFields({{"mine", u64()}})};
        m.art.Directory.Ephemeral =
            m.add(v032::logic::ElementKind::State, mine.Zornize()->Packed());
        m.routine(
            "add", {{"a", u64()}, {"b", u64()}}, {{"sum", u64()}},
            {{OBTAIN, {0, 0}}, {OBTAIN, {1, 1}}, {ADD, {2, 0, 1}}, {YIELD, {2, 0}}, {TERM, {}}});
        // Slot 0 into $1, a copy plus one into $2, dispersed back into $1.
        const std::vector<Instruction> bump = {
            {PLOAD, {1, 0}}, {COPY, {2, 1}}, {INCR, {2}}, {DISPERSE, {1, 2}}};
        auto with = [](std::vector<Instruction> code, std::vector<Instruction> tail) {
            code.insert(code.end(), tail.begin(), tail.end());
            return code;
        };
        m.routine("bump", {}, {{"n", u64()}}, with(bump, {{YIELD, {2, 0}}, {PSAVE, {1}}}));
        m.routine("peek", {}, {{"n", u64()}}, {{PLOAD, {1, 0}}, {YIELD, {1, 0}}, {PSAVE, {1}}});
        m.routine("leave", {}, {}, bump);
        m.routine("mine", {}, {{"n", u64()}},
                  {{SENDER, {3}},
                   {ELOAD, {1, 0, 3}},
                   {COPY, {2, 1}},
                   {INCR, {2}},
                   {DISPERSE, {1, 2}},
                   {YIELD, {2, 0}},
                   {ESAVE, {1, 3}}});
        const uint64_t hi = m.constant(dt::Primitive::String, {0x06, 'h', 'i'});
        m.routine("log", {}, {},
                  {ldptr(0, hi), {CONST, {1, 0}}, {EVENT, {2, 1}}, {LOCAL, {3}}, {EMIT, {2, 3}}});
        const uint64_t oops = m.constant(dt::Primitive::String, {0x06, 'o', 'o', 'p', 's'});
        throw_point = m.routine("throw", {}, {}, {ldptr(0, oops), {CONST, {1, 0}}, {THROW, {1}}});
        revert_point =
            m.routine("revert", {}, {}, {ldptr(0, oops), {CONST, {1, 0}}, {REVERT, {1}}});
        m.routine("verify",
                  {{"d", prim(dt::Primitive::Bytes)},
                   {"s", prim(dt::Primitive::Bytes)},
                   {"k", prim(dt::Primitive::Bytes)}},
                  {{"ok", prim(dt::Primitive::Bool)}},
                  {{OBTAIN, {0, 0}},
                   {OBTAIN, {5, 1}},
                   {OBTAIN, {6, 2}},
                   {CARGS, {1}},
                   {SETFLD, {1, 0, 0}},
                   {SETFLD, {1, 1, 5}},
                   {SETFLD, {1, 2, 6}},
                   ldptr(2, 3),
                   {CALLB, {3, 2, 1}},
                   {GETFLD, {4, 3, 0}},
                   {YIELD, {4, 0}}});
        // A loop without an end.
        m.routine("spin", {}, {}, {{DEST, {}}, ldptr(0, 0), {JUMP, {0}}});
    }

    Call call(std::vector<Ixn> ixns) const {
        Call c;
        c.artifact = velk::support::to_hex(m.art.Encode());
        c.ixns = hex(ixns);
        return c;
    }
};

TEST(Run032Gate, PureRoutineGivesOutputsAndTheTanksFuel) {
    const Out out =
        Gate()
            .call({ixn("add", u64s({{"a", 40}, {"b", 2}})), ixn("add", u64s({{"a", 1}, {"b", 2}}))})
            .run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 2u) << out.result;
    for (const Result& r : rs) {
        EXPECT_EQ(r.version, "0.3.2");
        EXPECT_FALSE(r.err.has_value());
        EXPECT_TRUE(r.events.empty());
    }
    EXPECT_EQ(u64_of(rs[0], "sum"), 42u);
    EXPECT_EQ(u64_of(rs[1], "sum"), 3u);
    // One tank serves every interaction of the call: the figure is its running total.
    EXPECT_EQ(rs[0].fuel, 35u);
    EXPECT_EQ(rs[1].fuel, 70u);
    // Fresh states in the driver form, both under the logic name.
    const State logic = state(out.logic_state);
    const State sender = state(out.sender_state);
    EXPECT_EQ(logic.logic_id, "Gate");
    EXPECT_TRUE(logic.entries.empty());
    EXPECT_EQ(sender.logic_id, "Gate");
    EXPECT_EQ(sender.address, filled(0x5e));
    EXPECT_NE(logic.address, sender.address);
}

// The persistent count and the sender's own count, saved in one interaction and loaded in the
// next, and carried from one call to the next by the returned texts.
// Each interaction burns within its own FuelLimit; the figure stays the running total.
TEST(Run032Gate, EachInteractionBurnsWithinItsFuelLimit) {
    Ixn spin = ixn("spin");
    spin.FuelLimit = 500;
    const Out out = Gate().call({spin, ixn("add", u64s({{"a", 1}, {"b", 2}}))}).run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 2u) << out.result;
    ASSERT_TRUE(rs[0].err.has_value());
    EXPECT_EQ(rs[0].err->Error, "fuel exhausted");
    EXPECT_LE(rs[0].fuel, 500u);
    EXPECT_FALSE(rs[1].err.has_value());
    EXPECT_EQ(u64_of(rs[1], "sum"), 3u);
    EXPECT_EQ(rs[1].fuel, rs[0].fuel + 35);
}

TEST(Run032Gate, StateSurvivesInteractionsAndCalls) {
    const Gate g;
    Call first = g.call({ixn("bump"), ixn("bump"), ixn("mine")});
    const Out a = first.run();
    EXPECT_EQ(counts(a.result), (std::vector<uint64_t>{1, 2, 1})) << a.result;
    const State logic = state(a.logic_state);
    EXPECT_EQ(logic.entries, (std::map<Bytes32, Bytes>{{key(0), u64_data(2)}}));
    const State sender = state(a.sender_state);
    EXPECT_EQ(sender.address, filled(0x5e));
    EXPECT_EQ(sender.entries, (std::map<Bytes32, Bytes>{{key(0), u64_data(1)}}));

    Call second = g.call({ixn("bump"), ixn("mine"), ixn("peek")});
    second.logic_state = a.logic_state;
    second.sender_state = a.sender_state;
    const Out b = second.run();
    EXPECT_EQ(counts(b.result), (std::vector<uint64_t>{3, 2, 3})) << b.result;
    // The logic's state keeps the address its text carries.
    const State after = state(b.logic_state);
    EXPECT_EQ(after.address, logic.address);
    EXPECT_EQ(after.entries, (std::map<Bytes32, Bytes>{{key(0), u64_data(3)}}));
    EXPECT_EQ(state(b.sender_state).entries, (std::map<Bytes32, Bytes>{{key(0), u64_data(2)}}));
}

TEST(Run032Gate, EventsBelongToTheirInteraction) {
    const Out out =
        Gate().call({ixn("log"), ixn("add", u64s({{"a", 1}, {"b", 1}})), ixn("log")}).run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 3u) << out.result;
    EXPECT_EQ(rs[0].events.size(), 1u);
    EXPECT_TRUE(rs[1].events.empty());
    ASSERT_EQ(rs[2].events.size(), 1u);
    const Event& e = rs[2].events[0];
    // Emitted under the logic's own state address: the signature topic and the value's hash.
    EXPECT_EQ(e.address, state(out.logic_state).address);
    ASSERT_EQ(e.topics.size(), 2u);
    EXPECT_EQ(e.topics[1], values::Hash(values::NewString("hi")));
    EXPECT_NE(e.data.GetRaw("value"), nullptr);
}

// Exceptions stay in their interaction's result; the later interactions still run, and a slot
// left borrowed keeps none of its writes.
TEST(Run032Gate, ExceptionsStayInTheirResults) {
    const Gate g;
    const Out out = g.call({ixn("throw"), ixn("revert"), ixn("bump"), ixn("leave"),
                            ixn("add", u64s({{"a", 1}})), ixn("peek")})
                        .run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 6u) << out.result;
    for (std::size_t i : {0u, 1u, 3u, 4u}) {
        ASSERT_TRUE(rs[i].err.has_value()) << i;
        EXPECT_FALSE(rs[i].out.has_value()) << i;
    }
    EXPECT_EQ(rs[0].err->text(),
              "ulvo.Exception [string] [Revert: false]\nerror: oops\n-| routine.throw() [" +
                  rt::format("%#x", g.throw_point) + "] ... [0x2: THROW 0x1]\n--| runtime.root()");
    EXPECT_EQ(rs[1].err->text(),
              "ulvo.Exception [string] [Revert: true]\nerror: oops\n-| routine.revert() [" +
                  rt::format("%#x", g.revert_point) +
                  "] ... [0x2: REVERT 0x1]\n--| runtime.root()");
    EXPECT_EQ(u64_of(rs[2], "n"), 1u);
    EXPECT_EQ(rs[3].err->Kind, "builtin.StorageError");
    EXPECT_EQ(rs[3].err->Error, "slots not returned");
    EXPECT_EQ(rs[3].err->Trace, std::vector<std::string>{"runtime.root()"});
    EXPECT_EQ(rs[4].err->Kind, "builtin.CallFailure");
    EXPECT_EQ(rs[4].err->Error, "invalid inputs: missing data for 'b'");
    EXPECT_EQ(u64_of(rs[5], "n"), 1u);
    EXPECT_EQ(state(out.logic_state).entries, (std::map<Bytes32, Bytes>{{key(0), u64_data(1)}}));
}

TEST(Run032Gate, SignatureChecksUseTheMockValues) {
    auto bytes = [](std::span<const uint8_t> b) {
        Bytes out{0x06};
        out.insert(out.end(), b.begin(), b.end());
        return zorn::Raw(out);
    };
    const std::span<const uint8_t> msg = rt::entry::mock_message();
    const std::span<const uint8_t> sig = rt::entry::mock_signature();
    const std::span<const uint8_t> pub = rt::entry::mock_key();
    const Bytes other(32, 0x01);
    auto doc = [&](std::span<const uint8_t> d, std::span<const uint8_t> s,
                   std::span<const uint8_t> k) {
        zorn::Document out;
        out.SetRaw("d", bytes(d));
        out.SetRaw("s", bytes(s));
        out.SetRaw("k", bytes(k));
        return out;
    };
    const Out out =
        Gate()
            .call({ixn("verify", doc(msg, sig, pub)), ixn("verify", doc(msg, sig, other)),
                   ixn("verify", doc(msg, other, pub))})
            .run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 3u) << out.result;
    auto ok = [](const Result& r) {
        const auto* raw = r.out ? r.out->GetRaw("ok") : nullptr;
        return raw != nullptr ? velk::support::to_hex(raw->bytes()) : std::string("none");
    };
    EXPECT_EQ(ok(rs[0]), "02");
    EXPECT_EQ(ok(rs[1]), "01");
    ASSERT_TRUE(rs[2].err.has_value());
    EXPECT_EQ(rs[2].err->Error, "insufficient length for signature");
}

// The tool sends each state as a disk of one owner; its owner becomes the state's address and
// the logic name its logic id, and the state comes back in the driver form.
TEST(Run032Gate, StatesInDiskForm) {
    Call c = Gate().call({ixn("bump"), ixn("mine")});
    c.logic_state = hex(Disk{{filled(0xa1), {{key(0), u64_data(5)}}}});
    c.sender_state = hex(Disk{{filled(0xb2), {}}});
    const Out out = c.run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 2u) << out.result;
    EXPECT_EQ(u64_of(rs[0], "n"), 6u);
    EXPECT_EQ(u64_of(rs[1], "n"), 1u);
    const State logic = state(out.logic_state);
    EXPECT_EQ(logic.address, filled(0xa1));
    EXPECT_EQ(logic.logic_id, "Gate");
    EXPECT_EQ(logic.entries, (std::map<Bytes32, Bytes>{{key(0), u64_data(6)}}));
    const State sender = state(out.sender_state);
    EXPECT_EQ(sender.address, filled(0xb2));
    EXPECT_EQ(sender.entries, (std::map<Bytes32, Bytes>{{key(0), u64_data(1)}}));
}

TEST(Run032Gate, SenderTexts) {
    const Gate g;
    Call c = g.call({});
    struct Case {
        const char* sender;
        Bytes32 want;
    };
    Bytes32 ab{};
    ab[0] = 0xab;
    ab[1] = 0xcd;
    for (const Case& k : {Case{"abcd", ab}, Case{"ABCD", ab}, Case{"", Bytes32{}}}) {
        c.sender = k.sender;
        const Out out = c.run();
        EXPECT_TRUE(results(out.result).empty()) << out.result;
        const Bytes32 got = state(out.sender_state).address;
        if (k.want != Bytes32{}) {
            EXPECT_EQ(got, k.want) << k.sender;
        } else {
            // A random address for an empty text, another one each call.
            EXPECT_NE(got, Bytes32{});
            EXPECT_NE(state(c.run().sender_state).address, got);
        }
    }
}

// Every failing step ends the call with its prefix; the results of earlier interactions are
// dropped and the state texts come back as they were passed.
TEST(Run032Gate, EntryPointFailuresKeepTheStateTexts) {
    const Gate g;
    const std::string logic_state = hex(Disk{{filled(0xa1), {{key(0), u64_data(5)}}}});
    const std::string sender_state = hex(Disk{{filled(0xb2), {}}});
    const std::string two_owners = hex(Disk{{filled(1), {}}, {filled(2), {}}});
    zorn::Zornizer short_owner;
    short_owner.ZornizeBytes(Bytes(31, 7));
    const zorn::Zornizer no_slots;
    short_owner.ZornizePacked(&no_slots);
    const std::string short_text = velk::support::to_hex(short_owner.Packed());
    struct Case {
        std::string Call::*field;
        std::string text;
        std::string want;
    };
    const std::vector<Case> cases = {
        {&Call::artifact, "zz", "Artifact decode: Invalid character 'z' at position 0"},
        {&Call::artifact, "0301", "Artifact create: "},
        {&Call::ixns, "0", "Ixns decode: Odd number of digits"},
        {&Call::ixns, "0301", "Ixns dezornize: "},
        {&Call::sender, "abc", "Invalid sender address: Odd number of digits"},
        {&Call::sender, std::string(66, 'a'),
         "Invalid sender address: expected at most 32 bytes, got 33"},
        {&Call::sender_state, "0x00", "Sender state hex decoding error: "},
        {&Call::sender_state, "0301", "Sender state dezornizing error: "},
        {&Call::sender_state, two_owners,
         "Sender state dezornizing error: state disk holds more than one owner"},
        {&Call::sender_state, short_text,
         "Sender state dezornizing error: invalid address: not 32 bytes"},
        {&Call::logic_state, "a", "Logic state hex decoding error: Odd number of digits"},
        {&Call::logic_state, short_text,
         "Logic state dezornizing error: invalid address: not 32 bytes"},
        {&Call::ixns, hex(std::vector<Ixn>{ixn("bump"), ixn("nope")}),
         "PerformCall error: callsite 'nope' does not exist"},
    };
    for (const Case& k : cases) {
        Call c = g.call({ixn("bump")});
        c.logic_state = logic_state;
        c.sender_state = sender_state;
        c.*k.field = k.text;
        const Out out = c.run();
        EXPECT_TRUE(out.result.starts_with(k.want)) << k.text << ": " << out.result;
        EXPECT_GT(out.result.size(), std::string("Artifact create: ").size()) << k.text;
        EXPECT_EQ(out.logic_state, c.logic_state) << k.text;
        EXPECT_EQ(out.sender_state, c.sender_state) << k.text;
    }
}

// A stored mapping saved in one call is read in the next from the returned text; the entry of
// an interaction that left its slot borrowed is not among them.
TEST(Run032Gate, StoredMappingAcrossCalls) {
    constexpr uint8_t SIZEOF = 48, GETKEY = 86, SETKEY = 87;
    Machine m;
    m.persistent({{"m", std::make_shared<const dt::MappingType>(dt::Primitive::U64, u64())}});
    const std::vector<dt::TypeField> kv = {{"k", u64()}, {"v", u64()}};
    const std::vector<Instruction> set = {
        {OBTAIN, {2, 0}}, {OBTAIN, {3, 1}}, {PLOAD, {1, 0}}, {SETKEY, {1, 2, 3}}};
    std::vector<Instruction> put = set;
    put.push_back({PSAVE, {1}});
    m.routine("put", kv, {}, put);
    m.routine("leave", kv, {}, set);
    m.routine("get", {{"k", u64()}}, {{"v", u64()}, {"n", u64()}},
              {{OBTAIN, {2, 0}},
               {PLOAD, {1, 0}},
               {GETKEY, {3, 1, 2}},
               {SIZEOF, {4, 1}},
               {YIELD, {3, 0}},
               {YIELD, {4, 1}},
               {PSAVE, {1}}});
    auto kvs = [](uint64_t k, uint64_t v) { return u64s({{"k", k}, {"v", v}}); };
    Call first;
    first.artifact = velk::support::to_hex(m.art.Encode());
    first.ixns = hex(
        std::vector<Ixn>{ixn("put", kvs(1, 10)), ixn("leave", kvs(2, 20)), ixn("put", kvs(3, 30))});
    const Out a = first.run();
    auto ra = results(a.result);
    ASSERT_EQ(ra.size(), 3u) << a.result;
    EXPECT_FALSE(ra[0].err || ra[2].err);
    ASSERT_TRUE(ra[1].err);
    EXPECT_EQ(ra[1].err->Error, "slots not returned");
    // The count and the two saved entries.
    EXPECT_EQ(state(a.logic_state).entries.size(), 3u);

    Call second = first;
    second.ixns = hex(std::vector<Ixn>{ixn("get", u64s({{"k", 1}})), ixn("get", u64s({{"k", 2}})),
                                       ixn("get", u64s({{"k", 3}}))});
    second.logic_state = a.logic_state;
    const Out b = second.run();
    auto rb = results(b.result);
    ASSERT_EQ(rb.size(), 3u) << b.result;
    EXPECT_EQ(u64_of(rb[0], "v"), 10u);
    EXPECT_EQ(u64_of(rb[0], "n"), 2u);
    ASSERT_TRUE(rb[1].err);
    EXPECT_EQ(rb[1].err->Error, "map key does not exist");
    EXPECT_EQ(u64_of(rb[2], "v"), 30u);
    EXPECT_EQ(b.logic_state, a.logic_state);
}

// Damaged state and interaction texts end in a result or a prefixed refusal, never a fault.
TEST(Run032Gate, DamagedTextsAreRefusedOrRun) {
    const Gate g;
    const Call base = g.call({ixn("bump"), ixn("mine")});
    const std::string state_text =
        hex(Disk{{filled(0xa1), {{key(0), u64_data(5)}, {key(1), u64_data(6)}}}});
    std::mt19937 rng(32);
    for (int round = 0; round < 300; ++round) {
        Call c = base;
        c.logic_state = state_text;
        c.sender_state = state_text;
        std::string* target = round % 3 == 0   ? &c.logic_state
                              : round % 3 == 1 ? &c.sender_state
                                               : &c.ixns;
        auto bytes = *velk::support::from_hex(*target);
        for (int flips = 1 + static_cast<int>(rng() % 3); flips > 0 && !bytes.empty(); --flips) {
            bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        }
        if (rng() % 4 == 0 && !bytes.empty()) {
            bytes.resize(rng() % bytes.size());
        }
        *target = velk::support::to_hex(bytes);
        const Out out = c.run();
        if (velk::support::from_hex(out.result)) {
            results(out.result);
            continue;
        }
        static const char* const kPrefixes[] = {
            "Ixns decode: ", "Ixns dezornize: ", "Sender state dezornizing error: ",
            "Logic state dezornizing error: ", "PerformCall error: "};
        EXPECT_TRUE(std::any_of(std::begin(kPrefixes), std::end(kPrefixes), [&](const char* p) {
            return out.result.starts_with(p);
        })) << out.result;
        EXPECT_EQ(out.logic_state, c.logic_state);
        EXPECT_EQ(out.sender_state, c.sender_state);
    }
}

} // namespace run032_test

} // namespace entry_run032_test_cases
} // namespace
