#include <gtest/gtest.h>

#include <limits>

#include "ulvo/runtime/tests/common/kept_frame_cases.h"
#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/tests/zorn_test_util.h"

namespace {
namespace v040_control_test_cases {

using namespace v040_test;
using zorn_test::hex;
using zorn_test::hexs;

TEST(V040Control, Programs) {
    struct Case {
        const char* what;
        ulvo::runtime::Instructions code;
        dt::Primitive out;  // output x, or Null for none
        const char* result; // x's encoding, or "kind: message"
        uint64_t effort;
    };
    const dt::Primitive none = dt::Primitive::Null;
    const Case cases[] = {
        {"jump to a dest", {{0x11, {0, 3}}, {0x02, {0}}, {0x22, {9}}, {0x01, {}}}, none, "", 21},
        {"jump past the end",
         {{0x11, {0, 2}}, {0x02, {0}}},
         none,
         "builtin.RuntimeFailure: invalid jump: out of bounds",
         20},
        {"jump onto a non-dest",
         {{0x11, {0, 1}}, {0x02, {0}}},
         none,
         "builtin.RuntimeFailure: invalid jump: not a destination",
         20},
        {"jump to no pointer", {{0x02, {4}}}, none, "builtin.TypeError: not a ptr: $4", 0},
        {"pointer too wide",
         {{0x18, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}},
         none,
         "builtin.ArithmeticOverflow: pointer value exceeds 8 bytes",
         0},
        {"copy a pointer",
         {{0x10, {5}}, {0x24, {1, 5}}},
         none,
         "builtin.NotImplemented: does not implement memorable: $5",
         10},
        {"yield a pointer",
         {{0x10, {0}}, {0x05, {0, 0}}},
         none,
         "builtin.NotImplemented: does not implement encodable: $0",
         10},
        {"effort available", {{0x1b, {0}}, {0x05, {0, 0}}}, dt::Primitive::U64, "0303e8", 10},
        {"effort cap", {{0x1a, {0}}, {0x05, {0, 0}}}, dt::Primitive::U64, "0303e8", 10},
        {"isnull of nothing", {{0x20, {1, 2}}, {0x05, {1, 0}}}, dt::Primitive::Bool, "02", 10},
        {"clear then isnull",
         {{0x1a, {2}}, {0x22, {2}}, {0x20, {1, 2}}, {0x05, {1, 0}}},
         dt::Primitive::Bool,
         "02",
         20},
        {"same types",
         {{0x1a, {1}}, {0x1c, {2}}, {0x23, {3, 1, 2}}, {0x05, {3, 0}}},
         dt::Primitive::Bool,
         "02",
         20},
        {"swap with nothing",
         {{0x1a, {1}}, {0x25, {1, 2}}, {0x20, {3, 1}}, {0x05, {3, 0}}},
         dt::Primitive::Bool,
         "02",
         20},
        {"type text",
         {{0x1a, {1}}, {0x26, {2, 1}}, {0x05, {2, 0}}},
         dt::Primitive::String,
         "06753634",
         30},
        {"zero of a number",
         {{0x1a, {1}}, {0x21, {1}}, {0x05, {1, 0}}},
         dt::Primitive::U64,
         "03",
         15},
        {"zero of nothing",
         {{0x21, {1}}},
         none,
         "builtin.ValueError: cannot generate memory register for non-declarable: null",
         0},
        {"unfilled output", {}, dt::Primitive::U64, "03", 0},
        // JUMPI pays for __bool__ (10) and then 10 only when it jumps.
        {"jumpi false skips the target",
         {{0x1a, {1}}, {0x20, {2, 1}}, {0x03, {9, 2}}},
         none,
         "",
         20},
        {"jumpi true jumps",
         {{0x20, {2, 9}}, {0x11, {0, 4}}, {0x03, {0, 2}}, {0x22, {5}}, {0x01, {}}},
         none,
         "",
         36},
        {"jumpi on a pointer",
         {{0x10, {1}}, {0x03, {0, 1}}},
         none,
         "builtin.NotImplemented: ptr does not implement __bool__",
         10},
        {"throw a string", {{0x1a, {1}}, {0x26, {2, 1}}, {0x06, {2}}}, none, "string: u64", 45},
        {"throw a pointer",
         {{0x10, {1}}, {0x06, {1}}},
         none,
         "builtin.NotImplemented: ptr does not implement __str__",
         10},
        {"builtin not found",
         {{0x11, {0, 42}}, {0x0a, {1}}, {0x0b, {2, 0, 1}}},
         none,
         "builtin.ReferenceNotFound: builtin 0x2a not found",
         15},
        {"builtin without call arguments",
         {{0x10, {0}}, {0x0b, {2, 0, 1}}},
         none,
         "builtin.TypeError: not a cargs: $1",
         10},
        {"builtin without its input",
         {{0x10, {0}}, {0x0a, {1}}, {0x0b, {2, 0, 1}}},
         none,
         "builtin.CallFailure: invalid inputs: missing value for field &0 'data'",
         45},
        {"callm writes the results over its receiver",
         {{0x1a, {1}}, {0x0a, {2}}, {0x0d, {1, 1, 8, 2}}, {0x05, {1, 0}}},
         none,
         "builtin.NotImplemented: does not implement encodable: $1",
         50},
        {"callm of a method the type lacks",
         {{0x1a, {1}}, {0x0a, {2}}, {0x0d, {3, 1, 1, 2}}},
         none,
         "builtin.NotImplemented: u64 does not implement __except__",
         40},
        {"callm without call arguments",
         {{0x1a, {1}}, {0x0d, {3, 1, 8, 2}}},
         none,
         "builtin.TypeError: not a cargs: $2",
         5},
    };
    for (const Case& c : cases) {
        Logic l;
        l.meter = ulvo::runtime::v040::metering::NewMeter({ulvo::runtime::SetEffortLimit(1000)});
        EXPECT_EQ(l.run(c.code, c.out), c.result) << c.what;
        EXPECT_EQ(l.meter.State().EffortSpent, c.effort) << c.what;
    }
}

// A built-in method of a primitive receiver runs its body as it is and puts its one result
// straight into CALLM's call arguments; with that off, every call makes its set of results. Both
// give the same results, failures, traces and effort under every fuel limit up to what the run
// spends.
TEST(V040Control, MethodBodiesAsTheyAreMatchTheirSets) {
    const dt::Primitive none = dt::Primitive::Null, u64 = dt::Primitive::U64,
                        i64 = dt::Primitive::I64, u256 = dt::Primitive::U256,
                        str = dt::Primitive::String, boolean = dt::Primitive::Bool;
    struct Case {
        const char* what;
        ulvo::runtime::Instructions code;
        dt::Primitive out;
    };
    // $1 the effort cap (a u64), $5 the text "u64"; CALLM is 0x0d (dst, receiver, code, args).
    const Case cases[] = {
        {"a word result read back",
         {{0x1a, {1}}, {0x0a, {2}}, {0x0d, {3, 1, 18, 2}}, {0x54, {4, 3, 0}}, {0x05, {4, 0}}},
         i64},
        {"over its receiver",
         {{0x1a, {1}}, {0x0a, {2}}, {0x0d, {1, 1, 19, 2}}, {0x54, {1, 1, 0}}, {0x05, {1, 0}}},
         u256},
        {"over its own arguments",
         {{0x1a, {1}}, {0x0a, {2}}, {0x0d, {2, 1, 8, 2}}, {0x54, {3, 2, 0}}, {0x05, {3, 0}}},
         str},
        {"over arguments another record holds",
         {{0x1a, {1}},
          {0x0a, {2}},
          {0x0a, {6}},
          {0x55, {6, 0, 2}},
          {0x0d, {2, 1, 16, 2}},
          {0x54, {7, 6, 0}},
          {0x30, {8, 7}},
          {0x05, {8, 0}}},
         u64},
        {"with an input",
         {{0x1a, {1}},
          {0x0a, {2}},
          {0x55, {2, 0, 1}},
          {0x0d, {3, 1, 4, 2}},
          {0x54, {4, 3, 0}},
          {0x05, {4, 0}}},
         boolean},
        {"with an input of another type",
         {{0x1a, {1}}, {0x26, {5, 1}}, {0x0a, {2}}, {0x55, {2, 0, 5}}, {0x0d, {3, 1, 4, 2}}},
         none},
        {"a body that fails",
         {{0x1a, {1}}, {0x26, {5, 1}}, {0x0a, {2}}, {0x0d, {3, 5, 30, 2}}},
         none},
        {"a result without a quick check",
         {{0x1a, {1}},
          {0x26, {5, 1}},
          {0x0a, {2}},
          {0x55, {2, 0, 5}},
          {0x0d, {3, 5, 25, 2}},
          {0x54, {4, 3, 0}},
          {0x30, {6, 4}},
          {0x05, {6, 0}}},
         u64},
        {"a method that replaces its receiver",
         {{0x1a, {1}},
          {0x0a, {2}},
          {0x55, {2, 0, 1}},
          {0x2a, {4, 5}},
          {0x0d, {3, 4, 0, 2}},
          {0x05, {4, 0}}},
         u64},
        {"a method the type lacks", {{0x1a, {1}}, {0x0a, {2}}, {0x0d, {3, 1, 1, 2}}}, none},
        {"twice over one record",
         {{0x1a, {1}},
          {0x0a, {2}},
          {0x0d, {3, 1, 17, 2}},
          {0x0d, {3, 1, 8, 2}},
          {0x54, {4, 3, 0}},
          {0x05, {4, 0}}},
         str},
        // A receiver held by reference, read where it stands.
        {"over a text receiver",
         {{0x1a, {1}}, {0x26, {5, 1}}, {0x0a, {2}}, {0x0d, {5, 5, 28, 2}}, {0x54, {6, 5, 0}},
          {0x05, {6, 0}}},
         str},
        {"over a text receiver whose copy is read after",
         {{0x1a, {1}},
          {0x26, {5, 1}},
          {0x24, {7, 5}},
          {0x0a, {2}},
          {0x0d, {5, 5, 8, 2}},
          {0x0d, {5, 7, 3, 5}},
          {0x54, {6, 5, 0}},
          {0x05, {6, 0}}},
         str},
        {"a failing body over its text receiver",
         {{0x1a, {1}}, {0x26, {5, 1}}, {0x0a, {2}}, {0x0d, {5, 5, 30, 2}}, {0x05, {5, 0}}},
         str},
    };
    const auto run = [](const Case& c, bool direct, uint64_t fuel) {
        Logic l;
        l.meter = ulvo::runtime::v040::metering::NewMeter({ulvo::runtime::SetEffortLimit(fuel)});
        l.machine =
            *runtime_with<&v040::Runtime::direct_bodies>(direct)->Spawn(l.art, l.logic, &l.meter);
        const std::string out = l.run(c.code, c.out);
        const v040::CallResult& r = l.last;
        return (r.err ? r.err->text() : out) + " | " + std::to_string(l.meter.State().EffortSpent);
    };
    for (const Case& c : cases) {
        Logic l;
        l.meter = ulvo::runtime::v040::metering::NewMeter({ulvo::runtime::SetEffortLimit(1000)});
        l.run(c.code, c.out);
        const uint64_t spent = l.meter.State().EffortSpent;
        for (uint64_t fuel = 0; fuel <= spent; ++fuel) {
            EXPECT_EQ(run(c, true, fuel), run(c, false, fuel)) << c.what << " at " << fuel;
        }
    }
}

TEST(V040Control, ObtainYieldAndUnmeteredReadings) {
    Logic l;
    l.site("Echo", callable("Echo", 1, {one("n", dt::Primitive::U64), one("x", dt::Primitive::U64)},
                            {{0x04, {0, 0}}, {0x04, {1, 7}}, {0x05, {0, 0}}}));
    zn::Document in;
    in.SetRaw("n", zn::Raw(hex("0309")));
    auto r = l.call("Echo", in);
    ASSERT_FALSE(r.err.has_value()) << r.err->text();
    EXPECT_EQ(hexs(r.out->GetRaw("x")->bytes()), "0309");

    auto unmetered = *v040::NewRuntime()->Spawn(l.art, l.logic, nullptr);
    l.site("Cap", callable("Cap", 1, {}, {{0x1c, {0}}}));
    auto a = v040::NewAction(l.sender, "Cap", {});
    EXPECT_EQ(unmetered->Call(*a).err->Error, "meter not available");
}

// Each call spends within its own fuel, metered or not; the meter's readings stay the run's.
TEST(V040Control, EachCallSpendsWithinItsFuel) {
    Logic l;
    // A destination, a pointer to it and a jump back: a loop without an end.
    l.site("Spin", callable("Spin", 0, {}, {{0x01, {}}, {0x11, {0, 0}}, {0x02, {0}}}));
    l.site("Hop", callable("Hop", 1, {}, {{0x11, {0, 3}}, {0x02, {0}}, {0x22, {9}}, {0x01, {}}}));
    l.machine = *v040::NewRuntime()->Spawn(l.art, l.logic, &l.meter);
    auto spin = v040::NewAction(l.sender, "Spin", {});
    for (uint64_t fuel : {0u, 1u, 500u, 500u}) {
        const uint64_t before = l.meter.State().EffortSpent;
        auto r = l.machine->Call(*spin, fuel);
        ASSERT_TRUE(r.err.has_value()) << fuel;
        EXPECT_EQ(r.err->Error, "meter exhausted") << fuel;
        EXPECT_LE(l.meter.State().EffortSpent - before, fuel);
    }
    EXPECT_EQ(l.meter.limits().effort, std::numeric_limits<uint64_t>::max());

    // The hop costs 21: that much fuel holds it, one less stops it.
    auto hop = v040::NewAction(l.sender, "Hop", {});
    EXPECT_FALSE(l.machine->Call(*hop, 21).err.has_value());
    auto short_by_one = l.machine->Call(*hop, 20);
    ASSERT_TRUE(short_by_one.err.has_value());
    EXPECT_EQ(short_by_one.err->Error, "meter exhausted");

    auto unmetered = *v040::NewRuntime()->Spawn(l.art, l.logic, nullptr);
    auto r = unmetered->Call(*spin, 300);
    ASSERT_TRUE(r.err.has_value());
    EXPECT_EQ(r.err->Error, "meter exhausted");
}

// A comparison or truth of numbers held in place skips the method call where that call would
// succeed; with too little fuel for the method it takes the call and fails inside it, as before.
TEST(V040Control, QuickComparisonsSpendAndFailAsTheMethodCall) {
    Logic l;
    const auto u64 = dt::Primitive::U64;
    v040::CallFields f{dt::NewFields({{"a", dt::primitive(u64)}, {"b", dt::primitive(u64)}}),
                       one("x", dt::Primitive::Bool)};
    l.site("Cmp", callable("Cmp", 0, f,
                           {{0x04, {0, 0}}, {0x04, {1, 1}}, {0x44, {2, 0, 1}}, {0x05, {2, 0}}}));
    l.site("Jump", callable("Jump", 1, {one("a", dt::Primitive::Bool), dt::NewFields({})},
                            {{0x04, {0, 0}}, {0x11, {1, 3}}, {0x03, {1, 0}}, {0x01, {}}}));
    l.machine = *v040::NewRuntime()->Spawn(l.art, l.logic, &l.meter);
    zn::Document in;
    in.SetRaw("a", zn::Raw(zorn_test::hex("0303")));
    in.SetRaw("b", zn::Raw(zorn_test::hex("0304")));
    auto cmp = v040::NewAction(l.sender, "Cmp", in);
    struct Case {
        uint64_t fuel;
        const char* last_frame; // empty: the call succeeds
        uint64_t spent;
    };
    // The call's fuel, then the meter's effort limit, at each level; the meter refuses a method
    // it cannot afford in the lock, past the room its last grant left.
    for (const bool by_meter : {false, true}) {
        for (const Case& c :
             {Case{19, "u64.__lt__() [0x4]", 10},
              Case{20, "Store.Cmp() [0x0] ... [0x2: LT 0x2 0x0 0x1]", 20},
              Case{34, "Store.Cmp() [0x0] ... [0x3: YIELD 0x2 0x0]", 30}, Case{35, "", 35}}) {
            l.meter.Reset({ulvo::runtime::SetEffortLimit(by_meter ? c.fuel : 1000)});
            auto r = l.machine->Call(*cmp, by_meter ? 1000 : c.fuel);
            const std::string what = std::to_string(c.fuel) + (by_meter ? " by meter" : "");
            EXPECT_EQ(l.meter.State().EffortSpent, c.spent) << what;
            if (*c.last_frame == '\0') {
                ASSERT_FALSE(r.err.has_value()) << r.err->text();
                EXPECT_EQ(zorn_test::hexs(r.out->GetRaw("x")->bytes()), "02");
                continue;
            }
            ASSERT_TRUE(r.err.has_value()) << what;
            EXPECT_EQ(r.err->Error, "meter exhausted") << what;
            EXPECT_EQ(r.err->Trace.back(), c.last_frame) << what;
        }
    }
    // JUMPI pays __bool__ before its own cost, the same way: OBTAIN 5, LDPTR1 10, then 9 left.
    zn::Document truth;
    truth.SetRaw("a", zn::Raw(zorn_test::hex("02")));
    auto jump = v040::NewAction(l.sender, "Jump", truth);
    for (const bool by_meter : {false, true}) {
        l.meter.Reset({ulvo::runtime::SetEffortLimit(by_meter ? 24 : 1000)});
        auto r = l.machine->Call(*jump, by_meter ? 1000 : 24);
        ASSERT_TRUE(r.err.has_value()) << by_meter;
        EXPECT_EQ(r.err->Trace.back(), "bool.__bool__() [0x7]") << by_meter;
        EXPECT_EQ(l.meter.State().EffortSpent, 15u) << by_meter;
    }
}

TEST(V040Control, CallsNestToTheDepthLimit) {
    zorn_test::on_big_stack([] {
        Logic l;
        // Element 1 calls itself without end; element 0 is the call site that starts it.
        l.site("Start", callable("Start", 0, {}, {{0x11, {0, 1}}, {0x0a, {1}}, {0x0c, {2, 0, 1}}}));
        l.art->Elements.push_back(std::make_shared<v040::ArtifactElement>(
            callable("Loop", 1, {}, {{0x11, {0, 1}}, {0x0a, {1}}, {0x0c, {2, 0, 1}}})));
        auto r = l.call("Start");
        ASSERT_TRUE(r.err.has_value());
        EXPECT_EQ(r.err->Error, "max call depth reached");
        EXPECT_EQ(r.err->Trace.size(), 1024u);
        EXPECT_EQ(r.err->Trace.back(), "Store.Loop() [0x1] ... [0x2: CALLC 0x2 0x0 0x1]");

        l.site("Bad", callable("Bad", 0, {}, {{0x11, {0, 9}}, {0x0a, {1}}, {0x0c, {2, 0, 1}}}));
        EXPECT_EQ(l.call("Bad").err->Error,
                  "callable 0x9 not found: could not find element at 0x9");

        // A built-in method called where the stack is full is refused as any call there,
        // before its charge, and names no frame of its own.
        const auto deep = static_cast<uint8_t>(l.art->Elements.size() + 1);
        const uint8_t u64 = static_cast<uint8_t>(dt::Primitive::U64);
        l.site("Method",
               callable("Method", 0, {}, {{0x11, {0, deep}}, {0x0a, {1}}, {0x0c, {2, 0, 1}}}));
        l.art->Elements.push_back(
            std::make_shared<v040::ArtifactElement>(callable("Deep", deep, {},
                                                             {{0x2a, {3, u64}},
                                                              {0x0a, {1}},
                                                              {0x0d, {4, 3, 18, 1}},
                                                              {0x11, {0, deep}},
                                                              {0x0c, {2, 0, 1}}})));
        auto m = l.call("Method");
        ASSERT_TRUE(m.err.has_value());
        EXPECT_EQ(m.err->Error, "max call depth reached");
        ASSERT_EQ(m.err->Trace.size(), 1024u);
        EXPECT_EQ(m.err->Trace.back(), "Store.Deep() [0x4] ... [0x2: CALLM 0x4 0x3 0x12 0x1]");
    });
}

// A frame kept from an earlier call is used again: every frame of a trace names the routine
// that runs in it, whatever ran at its depth before.
TEST(V040Control, KeptFramesNameTheRoutineThatRuns) {
    using Code = ulvo::runtime::Instructions;
    const auto call = [](uint64_t ptr) {
        return Code{{0x0a, {2}}, {0x11, {3, uint8_t(ptr)}}, {0x0c, {4, 3, 2}}};
    };
    const auto then = [](Code a, const Code& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Fail calls with an empty register for its arguments; Deep calls Ok, then fails; Nest
    // calls Fail; Calm calls Ok.
    const Code fail = {{0x10, {1}}, {0x0c, {0, 1, 5}}};
    const std::vector<std::pair<std::string, Code>> callees = {
        {"Ok", {{0x00, {}}}},
        {"Fail", fail},
        {"Deep", then(call(0), fail)},
        {"Nest", call(1)},
        {"Calm", then(call(0), {{0x00, {}}})},
    };
    for (const auto& c : ulvo::runtime::tests::kKeptFrameCases) {
        SCOPED_TRACE(testing::PrintToString(c.calls));
        Logic l;
        for (const auto& [name, code] : callees) {
            l.art->Elements.push_back(std::make_shared<v040::ArtifactElement>(
                callable(name, l.art->Elements.size(), {}, code)));
        }
        Code code;
        for (uint64_t ptr : c.calls) {
            code = then(code, call(ptr));
        }
        l.site("Run", callable("Run", callees.size(), {}, then(code, {{0x00, {}}})));
        auto r = l.call("Run");
        ASSERT_TRUE(r.err.has_value());
        EXPECT_EQ(r.err->Error, "not a cargs: $5");
        ASSERT_EQ(r.err->Trace.size(), 2 + c.frames.size());
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            // The pointers are below ten: the same in hex.
            const std::string head = "Store." + callees[c.frames[i]].first + "() [0x" +
                                     std::to_string(c.frames[i]) + "]";
            EXPECT_EQ(r.err->Trace[2 + i].substr(0, head.size()), head);
        }
    }
}

// A callee read from the element cache costs and fails as the first call that decodes it: the
// same effort on a fresh machine and on one that holds the callee, the same refusal one short
// of it, and an element cached as another kind is no callable.
TEST(V040Control, CachedCalleesSpendAndFailAsTheFirstLookup) {
    const auto u64 = dt::Primitive::U64;
    // The machine holds the meter's address: each logic is built in place.
    auto build = [&](Logic& l) {
        // Element 0 gives its input plus one, element 1 is the literal u64 3.
        l.art->Elements.push_back(std::make_shared<v040::ArtifactElement>(
            callable("One", 0, {one("y", u64), one("z", u64)},
                     {{0x04, {0, 0}}, {0x70, {0}}, {0x05, {0, 0}}})));
        v040::Literal lit{dt::primitive(u64), hex("0303")};
        l.art->Elements.push_back(std::make_shared<v040::ArtifactElement>(
            v040::ArtifactElement{4, {}, lit.Zornize()->Bytes()}));
        for (const auto& [name, ptr] : {std::pair{"Twice", 0}, std::pair{"Literal", 1}}) {
            l.site(name, callable(name, l.art->Elements.size(), {one("a", u64), one("x", u64)},
                                  {{0x04, {1, 0}},
                                   {0x11, {5, static_cast<uint8_t>(ptr)}},
                                   {0x0a, {7}},
                                   {0x55, {7, 0, 1}},
                                   {0x0c, {8, 5, 7}},
                                   {0x0c, {8, 5, 8}},
                                   {0x54, {3, 8, 0}},
                                   {0x05, {3, 0}}}));
        }
        l.machine = *v040::NewRuntime()->Spawn(l.art, l.logic, &l.meter);
    };
    zn::Document in;
    in.SetRaw("a", zn::Raw(hex("0305")));
    auto spent = [&](Logic& l, const char* site, uint64_t fuel) {
        const uint64_t before = l.meter.State().EffortSpent;
        auto a = v040::NewAction(l.sender, site, in);
        auto r = l.machine->Call(*a, fuel);
        return std::pair{std::move(r), l.meter.State().EffortSpent - before};
    };
    Logic fresh;
    build(fresh);
    auto [first, effort] = spent(fresh, "Twice", std::numeric_limits<uint64_t>::max());
    ASSERT_FALSE(first.err.has_value()) << first.err->Error;
    EXPECT_EQ(hexs(first.out->GetRaw("x")->bytes()), "0307");

    struct Case {
        bool warm; // the callee cached by an earlier call
        uint64_t fuel;
        const char* error; // empty: the call succeeds with 7
    };
    for (const Case& c :
         {Case{false, effort, ""}, Case{true, effort, ""},
          Case{false, effort - 1, "meter exhausted"}, Case{true, effort - 1, "meter exhausted"}}) {
        Logic l;
        build(l);
        if (c.warm) {
            ASSERT_FALSE(spent(l, "Twice", effort).first.err.has_value());
        }
        auto [r, used] = spent(l, "Twice", c.fuel);
        if (*c.error == '\0') {
            ASSERT_FALSE(r.err.has_value()) << r.err->Error;
            EXPECT_EQ(hexs(r.out->GetRaw("x")->bytes()), "0307");
            EXPECT_EQ(used, effort);
            continue;
        }
        ASSERT_TRUE(r.err.has_value());
        EXPECT_EQ(r.err->Error, c.error) << c.warm;
        EXPECT_EQ(r.err->Trace.back(), "Store.Twice() [0x2] ... [0x7: YIELD 0x3 0x0]") << c.warm;
    }

    Logic l;
    build(l);
    ASSERT_TRUE(l.machine->lookupLiteral(1).has_value());
    for (int round = 0; round < 2; ++round) {
        auto r = spent(l, "Literal", effort).first;
        ASSERT_TRUE(r.err.has_value());
        EXPECT_EQ(r.err->Error, "callable 0x1 not found: element is not a callable");
    }
}

// Elements past the machine's index by pointer are cached and found as the ones below it: a
// callee and a literal of wide pointers, on a cold machine and a warm one.
TEST(V040Control, ElementsOfWidePointersAreFoundAsTheOthers) {
    Logic l;
    const auto u64 = dt::Primitive::U64;
    v040::Literal lit{dt::primitive(u64), hex("0303")};
    const auto literal = std::make_shared<v040::ArtifactElement>(
        v040::ArtifactElement{4, {}, lit.Zornize()->Bytes()});
    // Literals up to 0x1001; the callee, its input plus one, at 0x1002.
    l.art->Elements.assign(0x1002, literal);
    l.art->Elements.push_back(std::make_shared<v040::ArtifactElement>(
        callable("One", 0x1002, {one("y", u64), one("z", u64)},
                 {{0x04, {0, 0}}, {0x70, {0}}, {0x05, {0, 0}}})));
    l.site("Run", callable("Run", 0x1003, {one("a", u64), one("x", u64)},
                           {{0x04, {1, 0}},
                            {0x12, {5, 0x10, 0x02}},
                            {0x0a, {7}},
                            {0x55, {7, 0, 1}},
                            {0x0c, {8, 5, 7}},
                            {0x54, {3, 8, 0}},
                            {0x12, {6, 0x10, 0x01}},
                            {0x2b, {6, 6}},
                            {0x72, {3, 3, 6}},
                            {0x05, {3, 0}}}));
    zn::Document in;
    in.SetRaw("a", zn::Raw(hex("0305")));
    for (int round = 0; round < 2; ++round) {
        auto r = l.call("Run", in);
        ASSERT_FALSE(r.err.has_value()) << r.err->Error;
        EXPECT_EQ(hexs(r.out->GetRaw("x")->bytes()), "0309");
    }
}

// Call-argument records are reused in place (CARGS on a record only its register holds, results
// into such a record): none keeps a field of what it held before, so a callee of one input
// takes each of them.
TEST(V040Control, ReusedArgumentRecordsKeepNoOldFields) {
    Logic l;
    const auto u64 = dt::primitive(dt::Primitive::U64);
    // Element 0 gives its two inputs back, element 1 its one input plus one.
    l.art->Elements.push_back(std::make_shared<v040::ArtifactElement>(
        callable("Two", 0,
                 {dt::NewFields({{"a", u64}, {"b", u64}}), dt::NewFields({{"p", u64}, {"q", u64}})},
                 {{0x04, {0, 0}}, {0x04, {1, 1}}, {0x05, {0, 0}}, {0x05, {1, 1}}})));
    l.art->Elements.push_back(std::make_shared<v040::ArtifactElement>(
        callable("One", 1, {one("y", dt::Primitive::U64), one("z", dt::Primitive::U64)},
                 {{0x04, {0, 0}}, {0x70, {0}}, {0x05, {0, 0}}})));
    l.site("Run", callable("Run", 2,
                           {dt::NewFields({{"a", u64}, {"b", u64}}), one("x", dt::Primitive::U64)},
                           {{0x04, {1, 0}},
                            {0x04, {2, 1}},
                            {0x11, {5, 0}},
                            {0x11, {6, 1}},
                            {0x0a, {7}},
                            {0x55, {7, 0, 1}},
                            {0x55, {7, 1, 2}},
                            {0x0c, {8, 5, 7}}, // 8: (a, b)
                            {0x0a, {8}},       // 8 emptied
                            {0x55, {8, 0, 2}}, // 8: (b)
                            {0x0c, {8, 6, 8}}, // 8: (b + 1)
                            {0x0c, {8, 6, 8}}, // 8: (b + 2)
                            {0x0c, {9, 5, 7}}, // 9: (a, b)
                            {0x0c, {9, 6, 8}}, // 9: (b + 3), over two fields
                            {0x0c, {9, 6, 9}}, // 9: (b + 4)
                            {0x54, {3, 9, 0}},
                            {0x05, {3, 0}}}));
    zn::Document in;
    in.SetRaw("a", zn::Raw(hex("0307")));
    in.SetRaw("b", zn::Raw(hex("0305")));
    for (int round = 0; round < 2; ++round) {
        auto r = l.call("Run", in);
        ASSERT_FALSE(r.err.has_value()) << r.err->Error;
        EXPECT_EQ(hexs(r.out->GetRaw("x")->bytes()), "0309");
    }
}

TEST(V040Control, RevertRaisesTheValueWithItsFlag) {
    for (uint8_t op : {0x06, 0x07}) {
        Logic l;
        l.site("Run", callable("Run", 1, {}, {{0x1a, {1}}, {0x26, {2, 1}}, {op, {2}}}));
        auto r = l.call("Run");
        ASSERT_TRUE(r.err.has_value());
        EXPECT_EQ(r.err->Kind, "string");
        EXPECT_EQ(r.err->Error, "u64");
        EXPECT_EQ(r.err->Revert, op == 0x07);
    }
    // The exception's cost is charged first: too little left ends with the meter.
    Logic l;
    l.meter = ulvo::runtime::v040::metering::NewMeter({ulvo::runtime::SetEffortLimit(44)});
    l.site("Run", callable("Run", 1, {}, {{0x1a, {1}}, {0x26, {2, 1}}, {0x06, {2}}}));
    EXPECT_EQ(l.call("Run").err->Error, "meter exhausted");
}

} // namespace v040_control_test_cases
} // namespace
