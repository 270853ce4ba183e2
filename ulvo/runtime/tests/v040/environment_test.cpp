// The instructions that read the action and its actors, emit events and load, move and give
// back state.

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/tests/zorn_test_util.h"

using namespace v040_test;
using zorn_test::hex;
using zorn_test::hexs;

namespace {
namespace v040_environment_test {

const dt::DatatypePtr& prim(dt::Primitive p) {
    return dt::primitive(p);
}

template <class T> zn::Buffer form(const T& v) {
    auto z = v.Zornize();
    EXPECT_TRUE(z.has_value());
    return z ? z->Bytes() : zn::Buffer{};
}

// Element 0 the logic and actor state (count u64, names map[string]u64), element 1 the event
// Moved with no topic and one u64 field a; the call sites follow.
struct Stateful : Logic {
    explicit Stateful(bool with_state = true) {
        v040::StateDef state{
            0, dt::NewFields({{"count", prim(dt::Primitive::U64)},
                              {"names", std::make_shared<const dt::MappingType>(
                                            dt::Primitive::String, prim(dt::Primitive::U64))}})};
        art->Elements.push_back(
            std::make_shared<v040::ArtifactElement>(v040::ArtifactElement{7, {}, form(state)}));
        auto ev = dt::Encode(std::make_shared<const dt::EventType>(
                                 "Moved", 0, dt::NewFields({{"a", prim(dt::Primitive::U64)}}))
                                 .get());
        art->Elements.push_back(
            std::make_shared<v040::ArtifactElement>(v040::ArtifactElement{1, {}, *ev}));
        if (with_state) {
            art->Directory.LogicState = 0;
            art->Directory.ActorState = 0;
        }
        meter = ulvo::runtime::v040::metering::NewMeter({ulvo::runtime::SetEffortLimit(100000)});
    }
    std::string run(v040::DynamicAccess access, ulvo::runtime::Instructions code,
                    dt::Primitive out = dt::Primitive::Null) {
        return Logic::run(std::move(code), out, access);
    }
};

const v040::DynamicAccess logic_access{true, false, false};

TEST(V040Environment, Programs) {
    struct Case {
        const char* what;
        ulvo::runtime::Instructions code;
        dt::Primitive out;
        std::string result;
        uint64_t effort; // 0: not checked
    };
    const auto none = dt::Primitive::Null;
    const std::string logic_id = "06" + std::string(62, '0') + "01";
    const Case cases[] = {
        {"logic", {{0x83, {0}}, {0x05, {0, 0}}}, dt::Primitive::Identifier, logic_id, 15},
        {"origin takes part",
         {{0x84, {1}}, {0x82, {0, 1}}, {0x05, {0, 0}}},
         dt::Primitive::Bool,
         "02",
         0},
        {"timestamps agree",
         {{0x87, {1}}, {0x87, {2}}, {0x46, {0, 1, 2}}, {0x05, {0, 0}}},
         dt::Primitive::Bool,
         "02",
         0},
        {"missing parameter",
         {{0x2a, {1, 3}}, {0x80, {0, 1}}},
         none,
         "builtin.ReferenceNotFound: parameter not found",
         0},
        {"actor parameter outside access",
         {{0x84, {1}}, {0x2a, {2, 3}}, {0x81, {0, 1, 2}}},
         none,
         "builtin.ReferenceNotFound: parameter not found",
         0},
        {"extern of no element",
         {{0x11, {1, 9}}, {0x85, {0, 1}}},
         none,
         "builtin.ReferenceNotFound: extern 0x9 not found: could not find element at 0x9",
         10},
        {"load a field past the state",
         {{0x90, {0, 5}}},
         none,
         "builtin.AccessError: logic state field: out of bounds",
         0},
        {"load twice",
         {{0x90, {0, 0}}, {0x90, {1, 0}}},
         none,
         "builtin.StorageError: slot is borrowed",
         0},
        {"slot kept",
         {{0x90, {0, 0}}},
         none,
         "builtin.StorageError: accessor slots not returned",
         0},
        {"load, dump, load again and dump",
         {{0x90, {0, 0}}, {0x9e, {0}}, {0x90, {0, 0}}, {0x9c, {1, 0}}, {0x9e, {0}}, {0x05, {1, 0}}},
         dt::Primitive::U64,
         "03",
         0},
        {"dump a memory value",
         {{0x2a, {0, 5}}, {0x9e, {0}}},
         none,
         "builtin.NotImplemented: does not implement storable: $0",
         10},
        {"disperse another type",
         {{0x90, {0, 0}}, {0x2a, {1, 6}}, {0x9b, {0, 1}}},
         none,
         "builtin.ValueError: asymmetric values [$0, $1]",
         0},
        {"gather a mapping",
         {{0x90, {0, 1}}, {0x9c, {1, 0}}},
         none,
         "builtin.NotImplemented: does not implement gatherable: $0",
         0},
        {"an actor's field",
         {{0x84, {1}}, {0x91, {0, 1, 0}}, {0x9c, {2, 0}}, {0x9e, {0}}, {0x05, {2, 0}}},
         dt::Primitive::U64,
         "03",
         0},
        // The logic's and the origin's slots of one field are lent and given back apart,
        // turn about.
        {"the origin's field while the logic's is out",
         {{0x90, {0, 0}},
          {0x84, {1}},
          {0x91, {2, 1, 0}},
          {0x9c, {3, 2}},
          {0x9e, {2}},
          {0x9e, {0}},
          {0x05, {3, 0}}},
         dt::Primitive::U64,
         "03",
         0},
        {"the logic's field again after the origin's",
         {{0x90, {0, 0}}, {0x84, {1}}, {0x91, {2, 1, 0}}, {0x9e, {2}}, {0x90, {3, 0}}},
         none,
         "builtin.StorageError: slot is borrowed",
         0},
        {"an actor's field past the state",
         {{0x84, {1}}, {0x91, {0, 1, 7}}},
         none,
         "builtin.AccessError: actor state field: out of bounds",
         0},
        {"emit a number",
         {{0x83, {1}}, {0x2a, {5, 5}}, {0x8e, {1, 5}}},
         none,
         "builtin.TypeError: not a event: $5",
         0},
    };
    for (const Case& c : cases) {
        Stateful l;
        EXPECT_EQ(l.run(logic_access, c.code, c.out), c.result) << c.what;
        if (c.effort != 0) {
            EXPECT_EQ(l.meter.State().EffortSpent, c.effort) << c.what;
        }
    }
    Stateful bare(false);
    EXPECT_EQ(bare.run(logic_access, {{0x90, {0, 0}}}),
              "builtin.ReferenceNotFound: logic state not defined");
    EXPECT_EQ(bare.run(logic_access, {{0x84, {1}}, {0x91, {0, 1, 0}}}),
              "builtin.ReferenceNotFound: actor state not defined");
}

// A count kept from one call to the next, and a store refused without dynamic access.
TEST(V040Environment, StateAcrossCalls) {
    Stateful l;
    const ulvo::runtime::Instructions bump = {{0x90, {0, 0}}, {0x9c, {1, 0}}, {0x70, {1}},
                                              {0x9b, {0, 1}}, {0x9f, {0}},    {0x05, {1, 0}}};
    EXPECT_EQ(l.run(logic_access, bump, dt::Primitive::U64), "0301");
    EXPECT_EQ(l.run(logic_access, bump, dt::Primitive::U64), "0302");
    EXPECT_EQ(l.run({}, bump, dt::Primitive::U64),
              "builtin.AccessError: cannot access logic actor dynamically");
    // Nothing of the refused call reached the disk, and the field loads again.
    EXPECT_EQ(l.run({}, {{0x90, {0, 0}}, {0x9c, {1, 0}}, {0x9e, {0}}, {0x05, {1, 0}}},
                    dt::Primitive::U64),
              "0302");

    // A mapping entry set, stored and read back in the next call.
    EXPECT_EQ(l.run(logic_access, {{0x90, {0, 1}},
                                   {0x2a, {1, 3}},
                                   {0x2a, {2, 5}},
                                   {0x70, {2}},
                                   {0x59, {0, 1, 2}},
                                   {0x9f, {0}}}),
              "");
    EXPECT_EQ(l.run({}, {{0x90, {0, 1}}, {0x30, {1, 0}}, {0x9e, {0}}, {0x05, {1, 0}}},
                    dt::Primitive::U64),
              "0301");
}

TEST(V040Environment, EmitPublishesOnTheLogicInbox) {
    Stateful l;
    const ulvo::runtime::Instructions emit = {{0x11, {1, 1}}, {0x0a, {2}},    {0x2e, {3, 1, 2}},
                                              {0x83, {4}},    {0x8e, {4, 3}}, {0x8e, {4, 3}}};
    EXPECT_EQ(l.run({}, emit), "builtin.AccessError: cannot access logic actor dynamically");
    const uint64_t before = l.meter.State().EffortSpent;
    EXPECT_EQ(l.run(logic_access, emit), "");
    // LDPTR1, CARGS, EVMAKE, LOGIC, then two emits of one topic word at 20 each, each with the
    // identifier's __id__ at 10.
    EXPECT_EQ(l.meter.State().EffortSpent - before, 10 + 5 + 20 + 10 + 2 * (20 + 10));
    auto& inbox = static_cast<v040::DynamicActor&>(*l.logic).events();
    ASSERT_EQ(inbox.Messages().size(), 2u);
    EXPECT_EQ(inbox.Messages()[0].Name(), "Moved");
}

} // namespace v040_environment_test
} // namespace

namespace {
namespace v040_environment_test {

// The extern Token (state: one u64 field) bound to a logic whose state lies on the sender's
// disk.
TEST(V040Environment, ExternState) {
    Stateful l;
    v040::ExternDef token{"Token", {0, dt::NewFields({{"supply", prim(dt::Primitive::U64)}})}};
    l.art->Elements.push_back(
        std::make_shared<v040::ArtifactElement>(v040::ArtifactElement{8, {}, *zn::Zornize(token)}));
    auto other = st::NewDrive(l.disk, b32(9), b32(9));
    ASSERT_TRUE(other->WriteInternalStorage(0, b32(0), hex("0307")));
    l.machine = *v040::NewRuntime()->Spawn(l.art, l.logic, &l.meter);

    auto run = [&](const char* name, ulvo::runtime::Instructions code, bool bound) {
        v040::CallFields f;
        f.Outputs = one("x", dt::Primitive::U64);
        v040::DefinedCallable c{f, name, 1, 0, {}, std::move(code)};
        l.site(name, {5, {}, form(c)});
        std::vector<v040::ActionOption> opts;
        if (bound) {
            opts.push_back(v040::BindActionExtern("Token", b32(9)));
        }
        auto a = v040::NewAction(l.sender, name, {}, opts);
        auto r = l.machine->Call(*a);
        return r.err ? r.err->Kind + ": " + r.err->Error : hexs(r.out->GetRaw("x")->bytes());
    };
    const ulvo::runtime::Instructions twice = {
        {0x84, {1}},    {0x11, {2, 2}}, {0x93, {0, 1, 2, 0}}, {0x93, {3, 1, 2, 0}}, {0x9c, {4, 3}},
        {0x05, {4, 0}}, {0x85, {5, 2}}, {0x9c, {6, 0}},       {0x46, {7, 4, 6}},    {0x9e, {0}}};
    EXPECT_EQ(run("Twice", twice, true), "builtin.StorageError: cannot release external slot");
    EXPECT_EQ(
        run("Read",
            {{0x84, {1}}, {0x11, {2, 2}}, {0x93, {0, 1, 2, 0}}, {0x9c, {4, 0}}, {0x05, {4, 0}}},
            true),
        "0307");
    EXPECT_EQ(run("Unbound", {{0x84, {1}}, {0x11, {2, 2}}, {0x93, {0, 1, 2, 0}}}, false),
              "builtin.ReferenceNotFound: extern not defined on action");
    EXPECT_EQ(run("Past", {{0x84, {1}}, {0x11, {2, 2}}, {0x93, {0, 1, 2, 4}}}, true),
              "builtin.AccessError: extern state field: out of bounds");
}

// Calls on two stored maps and a stored count, one of them refused at each of its charges in
// turn, and the calls after it run in full on what it left: every call gives the same outcome
// and effort on the generic handlers, and the place of a key found last or a record kept by a
// slot serves no later call stale.
TEST(V040Environment, StoredCallsRefusedAtEveryChargeSameAsTheGenericPath) {
    constexpr uint8_t OBTAIN = 0x04, YIELD = 0x05, HASKEY = 0x56, GENKEY = 0x57, GETKEY = 0x58,
                      SETKEY = 0x59, DELKEY = 0x5a, ADD = 0x72, LLOAD = 0x90, DISPER = 0x9b, GATHER = 0x9c,
                      DUMP = 0x9e, STORE = 0x9f;
    using P = dt::Primitive;
    const auto u64t = prim(P::U64);
    const auto map_t = std::make_shared<const dt::MappingType>(P::U64, u64t);
    struct Site {
        const char* name;
        bool kv, out;
        ulvo::runtime::Instructions code;
    };
    const std::vector<Site> sites = {
        {"put", true, false, {{OBTAIN, {2, 0}}, {OBTAIN, {3, 1}}, {LLOAD, {1, 0}},
                              {SETKEY, {1, 2, 3}}, {STORE, {1}}}},
        // A key made, written and read back in m, and its value written and read in n.
        {"gen", true, true, {{LLOAD, {1, 0}},     {OBTAIN, {2, 0}},    {OBTAIN, {3, 1}},
                             {GENKEY, {4, 1, 2}}, {SETKEY, {1, 2, 3}}, {GETKEY, {5, 1, 2}},
                             {GATHER, {5, 5}},    {LLOAD, {6, 1}},     {SETKEY, {6, 2, 5}},
                             {GETKEY, {7, 6, 2}}, {GATHER, {7, 7}},    {YIELD, {7, 0}},
                             {STORE, {1}},        {STORE, {6}}}},
        {"del", false, false, {{OBTAIN, {2, 0}}, {LLOAD, {1, 0}}, {DELKEY, {1, 2}}, {STORE, {1}}}},
        // A key of m read, deleted, asked for and its value moved to n, in one call.
        {"move", true, true, {{OBTAIN, {2, 0}},    {LLOAD, {1, 0}},     {GETKEY, {4, 1, 2}},
                              {GATHER, {5, 4}},    {DELKEY, {1, 2}},    {HASKEY, {6, 1, 2}},
                              {LLOAD, {7, 1}},     {SETKEY, {7, 2, 5}}, {YIELD, {5, 0}},
                              {STORE, {1}},        {STORE, {7}}}},
        // Two keys of m written and read in turn: m[k] = v, m[v] = k, then m[k] + m[v].
        {"two", true, true, {{OBTAIN, {2, 0}},    {OBTAIN, {3, 1}},    {LLOAD, {1, 0}},
                             {SETKEY, {1, 2, 3}}, {SETKEY, {1, 3, 2}}, {GETKEY, {4, 1, 2}},
                             {GETKEY, {5, 1, 3}}, {ADD, {6, 4, 5}},    {YIELD, {6, 0}},
                             {STORE, {1}}}},
        {"get", false, true, {{OBTAIN, {2, 0}}, {LLOAD, {1, 0}}, {GETKEY, {3, 1, 2}},
                              {GATHER, {3, 3}}, {YIELD, {3, 0}}, {DUMP, {1}}}},
        {"getn", false, true, {{OBTAIN, {2, 0}}, {LLOAD, {1, 1}}, {GETKEY, {3, 1, 2}},
                               {GATHER, {3, 3}}, {YIELD, {3, 0}}, {DUMP, {1}}}},
        // The count read, added to, written back, given and stored.
        {"bump", false, true, {{LLOAD, {1, 2}}, {OBTAIN, {2, 0}}, {ADD, {3, 1, 2}},
                               {DISPER, {1, 3}}, {YIELD, {3, 0}}, {STORE, {1}}}},
    };
    struct Call {
        const char* site;
        uint8_t k, v;
    };
    const std::vector<Call> calls = {
        {"put", 1, 10}, {"gen", 2, 20},  {"get", 1, 0},  {"bump", 5, 0}, {"del", 1, 0},
        {"get", 1, 0},  {"gen", 1, 30},  {"move", 2, 0}, {"getn", 2, 0}, {"bump", 7, 0},
        {"get", 2, 0},  {"gen", 2, 40},  {"get", 2, 0},  {"getn", 1, 0}, {"getn", 2, 0},
        {"two", 3, 1},  {"get", 1, 0},   {"two", 1, 2},  {"get", 3, 0},  {"get", 2, 0},
        {"bump", 0, 0},
    };
    const uint64_t max = ~uint64_t{0};
    // Each call's outcome and effort, the call `limited` given `fuel`.
    auto run = [&](bool quick, std::size_t limited, uint64_t fuel) {
        Logic l;
        v040::StateDef state{0, dt::NewFields({{"m", map_t}, {"n", map_t}, {"c", u64t}})};
        l.art->Elements.push_back(
            std::make_shared<v040::ArtifactElement>(v040::ArtifactElement{7, {}, form(state)}));
        l.art->Directory.LogicState = 0;
        for (const Site& s : sites) {
            v040::CallFields f{s.kv ? dt::NewFields({{"k", u64t}, {"v", u64t}})
                                    : dt::NewFields({{"k", u64t}}),
                               s.out ? one("x", P::U64) : dt::NewFields({})};
            v040::DefinedCallable c{std::move(f), s.name, 1, 0, logic_access, s.code};
            l.site(s.name, {5, {}, form(c)});
        }
        std::vector<std::string> got;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const Call& c = calls[i];
            zn::Document data;
            data.SetRaw("k", zn::Raw(std::vector<uint8_t>{0x03, c.k}));
            if (std::string(c.site) != "bump" && std::string(c.site) != "get" &&
                std::string(c.site) != "getn" && std::string(c.site) != "del") {
                data.SetRaw("v", zn::Raw(std::vector<uint8_t>{0x03, c.v}));
            }
            const uint64_t before = l.meter.State().EffortSpent;
            auto r = l.spawned(quick).Call(*v040::NewAction(l.sender, c.site, data),
                                           i == limited ? fuel : max);
            std::string line;
            if (r.err) {
                line = r.err->Kind + ": " + r.err->Error;
            } else if (const zn::Raw* x = r.out->GetRaw("x")) {
                line = hexs(x->bytes());
            }
            got.push_back(line + " @" + std::to_string(l.meter.State().EffortSpent - before));
        }
        return got;
    };
    const auto full = run(false, calls.size(), 0);
    // Each call's value as a model of the maps and the count has it.
    const std::vector<std::string> want = {
        " @108",
        "0314 @345",
        "030a @122",
        "0305 @124",
        " @105",
        "builtin.AccessError: map key does not exist @39",
        "031e @349",
        "0314 @281",
        "0314 @122",
        "030c @128",
        "builtin.AccessError: map key does not exist @39",
        "0328 @353",
        "0328 @122",
        "031e @122",
        "0328 @122",
        "0304 @215",
        "0303 @122",
        "0303 @219",
        "0301 @122",
        "0301 @122",
        "030c @128",
    };
    EXPECT_EQ(full, want);
    EXPECT_EQ(run(true, calls.size(), 0), full);
    for (std::size_t j = 0; j < calls.size(); ++j) {
        const uint64_t effort = std::stoull(full[j].substr(full[j].rfind('@') + 1));
        // Every limit up to a cheap call's effort; a sample of a dear call's, with 0, its
        // effort less one and its effort.
        const uint64_t stride = effort > 240 ? effort / 120 : 1;
        std::vector<uint64_t> fuels;
        for (uint64_t f = 0; f < effort; f += stride) {
            fuels.push_back(f);
        }
        if (effort > 0 && fuels.back() != effort - 1) {
            fuels.push_back(effort - 1);
        }
        fuels.push_back(effort);
        for (uint64_t f : fuels) {
            const std::string at = std::string(calls[j].site) + " (call " + std::to_string(j) +
                                   ") with fuel " + std::to_string(f);
            const auto generic = run(false, j, f);
            ASSERT_EQ(run(true, j, f), generic) << at;
            // Given its effort, all runs as in full.
            if (f == effort) {
                EXPECT_EQ(generic, full) << at;
            }
        }
    }
}

} // namespace v040_environment_test
} // namespace
