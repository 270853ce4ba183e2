// The instance's call of one interaction, the loop, and the control-flow and call handlers.

#include <set>

#include "support/digest.h"
#include "ulvo/runtime/tests/common/kept_frame_cases.h"
#include "ulvo/runtime/tests/v032/machine.h"
#include "ulvo/runtime/v032/opcode/opcode.h"

namespace {
namespace v032_machine_test_cases {

using namespace v032_test;
using ulvo::runtime::zorn::Document;

constexpr uint8_t OBTAIN = 4, YIELD = 5, TERM = 0, DEST = 1, JUMP = 2, JUMPI = 3, THROW = 7,
                  REVERT = 8, CARGS = 10, CALLB = 11, CALLR = 12, CALLM = 13, ADD = 101, INCR = 99,
                  LT = 68, SETFLD = 83, GETFLD = 82, PLOAD = 128, CONST = 16;

TEST(V032Machine, PureRoutineGivesItsOutputsAndFuel) {
    Machine m;
    m.routine("add", {{"a", u64()}, {"b", u64()}}, {{"sum", u64()}},
              {{OBTAIN, {0, 0}}, {OBTAIN, {1, 1}}, {ADD, {2, 0, 1}}, {YIELD, {2, 0}}, {TERM, {}}});
    auto r = m.call("add", u64s({{"a", 40}, {"b", 2}}));
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_FALSE(r->ErrData) << r->ErrData->text();
    EXPECT_EQ(out_u64(*r, "sum"), 42u);
    EXPECT_EQ(r->FuelUsed, 35u);
    // One tank serves both calls: the figure grows; nothing is decoded again.
    const std::size_t cached = m.instance().cached_elements();
    auto again = m.call("add", u64s({{"a", 1}, {"b", 2}}));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->FuelUsed, 70u);
    EXPECT_EQ(m.instance().cached_elements(), cached);
    EXPECT_TRUE(m.instance().stack().empty());
    EXPECT_EQ(m.instance().GetSenderDriver(), nullptr);
    EXPECT_EQ(m.instance().GetIxnDriver(), nullptr);
}

TEST(V032Machine, CallErrorsAndInputFailures) {
    Machine m;
    m.routine("one", {{"a", u64()}}, {{"out", u64()}, {"flag", prim(dt::Primitive::Bool)}},
              {{TERM, {}}});
    auto missing = m.call("nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "callsite 'nope' does not exist");

    auto bad = m.call("one");
    ASSERT_TRUE(bad);
    ASSERT_TRUE(bad->ErrData);
    EXPECT_EQ(bad->ErrData->Kind, "builtin.CallFailure");
    EXPECT_EQ(bad->ErrData->Error, "invalid inputs: missing data for 'a'");
    EXPECT_EQ(bad->ErrData->Trace, std::vector<std::string>{"runtime.root()"});
    EXPECT_FALSE(bad->OutData);

    // Outputs never set are filled with their zero values.
    auto ok = m.call("one", u64s({{"a", 5}}));
    ASSERT_TRUE(ok);
    ASSERT_TRUE(ok->OutData);
    EXPECT_EQ(ok->OutData->Size(), 2u);
    EXPECT_EQ(out_u64(*ok, "out"), 0u);
}

TEST(V032Machine, ElementLoadFailuresAreErrors) {
    Machine m;
    const uint64_t r = m.routine("run", {}, {}, {{TERM, {}}});
    m.art.Elements[r].Deps = {42};
    auto e = m.call("run");
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message(), "unable to load logic elements: missing element 0x2a");

    Machine k;
    const uint64_t bad = k.add(v032::logic::ElementKind::Routine, {0x03, 0x05});
    k.art.Directory.Endpoints["bad"] = bad;
    auto f = k.call("bad");
    ASSERT_FALSE(f);
    EXPECT_TRUE(f.error().message().starts_with("unable to load logic elements: "));
}

// sum = 0; i = 0; while i < n { sum += i; i++ }
TEST(V032Machine, CountedLoopRunsThroughJumps) {
    Machine m;
    const uint64_t zero = m.constant(dt::Primitive::U64, {0x03});
    m.routine("loop", {{"n", u64()}}, {{"sum", u64()}},
              {{OBTAIN, {0, 0}},
               ldptr(9, zero),
               {CONST, {1, 9}},
               {CONST, {2, 9}},
               ldptr(8, 7),
               ldptr(7, 12),
               {JUMP, {7}},
               {DEST, {}},
               {ADD, {1, 1, 2}},
               {INCR, {2}},
               ldptr(7, 12),
               {JUMP, {7}},
               {DEST, {}},
               {LT, {3, 2, 0}},
               {JUMPI, {8, 3}},
               {YIELD, {1, 0}}});
    auto r = m.call("loop", u64s({{"n", 10}}));
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->ErrData) << r->ErrData->text();
    EXPECT_EQ(out_u64(*r, "sum"), 45u);
}

TEST(V032Machine, JumpsAreCheckedAfterTheirFuel) {
    struct Case {
        uint64_t target;
        const char* message;
    };
    for (const Case& c :
         {Case{3, "invalid jump: out of bounds"}, Case{1, "invalid jump: not a destination"}}) {
        Machine m;
        m.routine("run", {}, {}, {ldptr(0, c.target), {JUMP, {0}}, {TERM, {}}});
        auto r = m.call("run");
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->ErrData);
        EXPECT_EQ(r->ErrData->Kind, "builtin.RuntimeFailure");
        EXPECT_EQ(r->ErrData->Error, c.message);
        EXPECT_EQ(r->FuelUsed, 20u);
        EXPECT_EQ(r->ErrData->Trace.back(), "routine.run() [0x0] ... [0x1: JUMP 0x0]");
    }
}

TEST(V032Machine, JumpiReadsItsTargetOnlyWhenTaken) {
    Machine m;
    const uint64_t t = m.constant(dt::Primitive::Bool, {0x02});
    const uint64_t f = m.constant(dt::Primitive::Bool, {0x01});
    m.routine("no", {}, {}, {ldptr(0, f), {CONST, {1, 0}}, {JUMPI, {5, 1}}, {TERM, {}}});
    m.routine("yes", {}, {}, {ldptr(0, t), {CONST, {1, 0}}, {JUMPI, {5, 1}}, {TERM, {}}});
    auto no = m.call("no");
    ASSERT_TRUE(no);
    EXPECT_FALSE(no->ErrData);
    auto yes = m.call("yes");
    ASSERT_TRUE(yes);
    ASSERT_TRUE(yes->ErrData);
    EXPECT_EQ(yes->ErrData->Kind, "builtin.TypeError");
    EXPECT_EQ(yes->ErrData->Error, "not a ptr: $5");
}

TEST(V032Machine, ThrowAndRevertTakeTheTypeAndText) {
    for (bool revert : {false, true}) {
        Machine m;
        const uint64_t text = m.constant(dt::Primitive::String, {0x06, 'o', 'o', 'p', 's'});
        m.routine("run", {}, {}, {ldptr(0, text), {CONST, {1, 0}}, {revert ? REVERT : THROW, {1}}});
        auto r = m.call("run");
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->ErrData);
        EXPECT_EQ(r->ErrData->Kind, "string");
        EXPECT_EQ(r->ErrData->Error, "oops");
        EXPECT_EQ(r->ErrData->Revert, revert);
        EXPECT_EQ(r->ErrData->Trace,
                  (std::vector<std::string>{"runtime.root()",
                                            revert ? "routine.run() [0x1] ... [0x2: REVERT 0x1]"
                                                   : "routine.run() [0x1] ... [0x2: THROW 0x1]"}));
        // The string's "__str__" costs 10 beside the instruction's own 10.
        EXPECT_EQ(r->FuelUsed, 10u + 20u + 10u + 10u);
    }
    // A value whose type has no "__str__" fails through the method lookup.
    Machine m;
    m.routine("run", {}, {}, {{THROW, {4}}});
    auto r = m.call("run");
    ASSERT_TRUE(r && r->ErrData);
    EXPECT_EQ(r->ErrData->Kind, "builtin.NotImplemented");
    EXPECT_EQ(r->ErrData->Error, "null does not implement __str__");
    EXPECT_EQ(r->FuelUsed, 0u);
}

TEST(V032Machine, YieldNeedsAMemorableValue) {
    Machine m;
    m.routine("run", {}, {}, {{CARGS, {0}}, {YIELD, {0, 0}}});
    auto r = m.call("run");
    ASSERT_TRUE(r && r->ErrData);
    EXPECT_EQ(r->ErrData->Kind, "builtin.NotImplemented");
    EXPECT_EQ(r->ErrData->Error, "does not implement memorable: $0");
}

TEST(V032Machine, FuelRunsOutAtTheInstruction) {
    Machine m;
    m.tank = std::make_unique<LimitedTank>(14);
    m.routine("run", {}, {}, {{OBTAIN, {0, 0}}, {OBTAIN, {0, 0}}, {OBTAIN, {0, 0}}});
    auto r = m.call("run");
    ASSERT_TRUE(r && r->ErrData);
    EXPECT_EQ(r->ErrData->Kind, "builtin.FuelExhausted");
    EXPECT_EQ(r->ErrData->Error, "fuel exhausted");
    EXPECT_EQ(r->ErrData->Trace.back(), "routine.run() [0x0] ... [0x2: OBTAIN 0x0 0x0]");
    EXPECT_EQ(r->FuelUsed, 10u);
}

// The bridge's tank gives each call its own limit: a loop without an end stops at it, the
// next call starts afresh, and FuelUsed counts the burns of every call so far.
TEST(V032Machine, EachCallBurnsWithinItsOwnLimit) {
    Machine m;
    auto owned = std::make_unique<v032::drivers::CallFuelTank>();
    v032::drivers::CallFuelTank& tank = *owned;
    m.tank = std::move(owned);
    m.routine("spin", {}, {}, {{DEST, {}}, ldptr(0, 0), {JUMP, {0}}});
    m.routine("three", {}, {}, {{OBTAIN, {0, 0}}, {OBTAIN, {0, 0}}, {OBTAIN, {0, 0}}});
    uint64_t used = 0;
    for (uint64_t limit : {0u, 1u, 500u, 500u}) {
        tank.Refill(limit);
        EXPECT_EQ(tank.Level(), limit);
        auto r = m.call("spin");
        ASSERT_TRUE(r && r->ErrData) << limit;
        EXPECT_EQ(r->ErrData->Error, "fuel exhausted") << limit;
        EXPECT_GE(r->FuelUsed, used);
        EXPECT_LE(r->FuelUsed - used, limit);
        used = r->FuelUsed;
    }
    // Three OBTAINs burn 15: a limit of 15 holds them, 14 stops at the third.
    tank.Refill(15);
    auto fits = m.call("three");
    ASSERT_TRUE(fits);
    EXPECT_FALSE(fits->ErrData.has_value());
    EXPECT_EQ(fits->FuelUsed, used + 15);
    EXPECT_EQ(tank.Level(), 0u);
    tank.Refill(14);
    auto short_by_one = m.call("three");
    ASSERT_TRUE(short_by_one && short_by_one->ErrData);
    EXPECT_EQ(short_by_one->ErrData->Trace.back(),
              "routine.three() [0x1] ... [0x2: OBTAIN 0x0 0x0]");
    EXPECT_EQ(short_by_one->FuelUsed, used + 25);
}

// A comparison or truth of numbers held in place skips the method call where that call would
// succeed; with too little fuel for the method it takes the call and fails inside it, as before.
TEST(V032Machine, QuickComparisonsBurnAndFailAsTheMethodCall) {
    struct Case {
        uint64_t cap;
        const char* last_frame; // empty: the call succeeds
        uint64_t used;
    };
    // A tank of the test's own, then the bridge's, which the handlers burn from inline.
    auto tank = [](bool bridge, uint64_t cap) -> std::unique_ptr<v032::drivers::FuelTank> {
        if (!bridge) {
            return std::make_unique<LimitedTank>(cap);
        }
        auto t = std::make_unique<v032::drivers::CallFuelTank>();
        t->Refill(cap);
        return t;
    };
    for (const bool bridge : {false, true}) {
        for (const Case& c :
             {Case{19, "u64.__lt__() [0x4]", 10},
              Case{20, "routine.cmp() [0x0] ... [0x2: LT 0x2 0x0 0x1]", 20},
              Case{34, "routine.cmp() [0x0] ... [0x3: YIELD 0x2 0x0]", 30}, Case{35, "", 35}}) {
            Machine m;
            m.tank = tank(bridge, c.cap);
            m.routine("cmp", {{"a", u64()}, {"b", u64()}}, {{"c", prim(dt::Primitive::Bool)}},
                      {{OBTAIN, {0, 0}}, {OBTAIN, {1, 1}}, {LT, {2, 0, 1}}, {YIELD, {2, 0}}});
            auto r = m.call("cmp", u64s({{"a", 3}, {"b", 4}}));
            ASSERT_TRUE(r) << c.cap << bridge;
            EXPECT_EQ(r->FuelUsed, c.used) << c.cap << bridge;
            if (*c.last_frame == '\0') {
                ASSERT_FALSE(r->ErrData) << r->ErrData->text();
                EXPECT_TRUE(r->OutData->GetRaw("c") != nullptr);
                continue;
            }
            ASSERT_TRUE(r->ErrData) << c.cap;
            EXPECT_EQ(r->ErrData->Error, "fuel exhausted") << c.cap;
            EXPECT_EQ(r->ErrData->Trace.back(), c.last_frame) << c.cap;
        }
        // JUMPI pays __bool__ before its own cost, the same way.
        Machine j;
        j.tank = tank(bridge, 24);
        j.routine("jump", {{"a", prim(dt::Primitive::Bool)}}, {},
                  {{OBTAIN, {0, 0}}, ldptr(1, 3), {JUMPI, {1, 0}}, {DEST, {}}});
        ulvo::runtime::zorn::Document in;
        in.SetRaw("a", ulvo::runtime::zorn::Raw(values::Data(values::Value::Bool(true))));
        auto r = j.call("jump", in);
        ASSERT_TRUE(r && r->ErrData) << bridge;
        EXPECT_EQ(r->ErrData->Trace.back(), "bool.__bool__() [0x7]") << bridge;
        EXPECT_EQ(r->FuelUsed, 15u) << bridge;
    }
}

TEST(V032Machine, UndefinedAndShortInstructionsAreRefused) {
    for (const Instruction& ins : {Instruction{9, {}}, Instruction{ADD, {1, 2}}}) {
        Machine m;
        m.routine("run", {}, {}, {ins});
        auto r = m.call("run");
        ASSERT_TRUE(r && r->ErrData);
        EXPECT_EQ(r->ErrData->Kind, "builtin.RuntimeFailure");
        EXPECT_TRUE(r->ErrData->Error.starts_with("invalid instruction: ")) << r->ErrData->Error;
    }
}

// A routine that ends in a failure, with a register and an output set, leaves neither to the
// next routine that runs at its depth of the call stack, at the top or called from another.
TEST(V032Machine, AFailedRoutineLeavesNoRegistersToTheNext) {
    constexpr uint8_t ISNULL = 32;
    Machine m;
    // r5 = a, output 1 = r5, then an undefined opcode; x = whether r5 is null. Each as an
    // endpoint and as a routine that others call.
    const std::vector<Instruction> dirty_code{{OBTAIN, {5, 0}}, {YIELD, {5, 1}}, {9, {}}};
    const std::vector<Instruction> clean_code{{ISNULL, {0, 5}}, {YIELD, {0, 0}}, {TERM, {}}};
    const dt::TypeField x{"x", prim(dt::Primitive::Bool)};
    m.routine("dirty", {{"a", u64()}}, {}, dirty_code);
    m.routine("clean", {}, {x}, clean_code);
    const uint64_t dirty = m.routine("dirty_inner", {{"a", u64()}}, {}, dirty_code, false);
    const uint64_t clean = m.routine("clean_inner", {}, {x}, clean_code, false);
    auto through = [](uint64_t callee, bool input) {
        std::vector<Instruction> code{{CARGS, {7}}, ldptr(6, callee)};
        if (input) {
            code.insert(code.end(), {{OBTAIN, {3, 0}}, {SETFLD, {7, 0, 3}}});
        }
        code.insert(code.end(), {{CALLR, {8, 6, 7}}, {GETFLD, {0, 8, 0}}, {YIELD, {0, 0}}});
        return code;
    };
    m.routine("calls_dirty", {{"a", u64()}}, {}, through(dirty, true));
    m.routine("calls_clean", {}, {x}, through(clean, false));
    for (const std::string failing : {"dirty", "calls_dirty"}) {
        const std::string next = failing == "dirty" ? "clean" : "calls_clean";
        for (int round = 0; round < 2; ++round) {
            auto f = m.call(failing, u64s({{"a", 5}}));
            ASSERT_TRUE(f && f->ErrData) << failing;
            EXPECT_EQ(f->ErrData->Kind, "builtin.RuntimeFailure") << failing;
            auto r = m.call(next);
            ASSERT_TRUE(r) << r.error().message();
            ASSERT_FALSE(r->ErrData) << next << ": " << r->ErrData->text();
            const auto* x = r->OutData->GetRaw("x");
            ASSERT_NE(x, nullptr) << next;
            const auto bytes = x->bytes();
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
                      values::Data(values::Value::Bool(true)))
                << next;
        }
    }
}

TEST(V032Machine, CallsOfBuiltinsRoutinesAndMethods) {
    Machine m;
    const uint64_t inner = m.routine("twice", {{"x", u64()}}, {{"y", u64()}},
                                     {{OBTAIN, {0, 0}}, {ADD, {1, 0, 0}}, {YIELD, {1, 0}}}, false);
    m.routine("outer", {{"x", u64()}}, {{"y", u64()}, {"s", prim(dt::Primitive::String)}},
              {{OBTAIN, {0, 0}},
               {CARGS, {1}},
               {SETFLD, {1, 0, 0}},
               ldptr(2, inner),
               {CALLR, {3, 2, 1}},
               {GETFLD, {4, 3, 0}},
               {YIELD, {4, 0}},
               {CARGS, {5}},
               {CALLM, {6, 4, 8, 5}},
               {GETFLD, {7, 6, 0}},
               {YIELD, {7, 1}}});
    auto r = m.call("outer", u64s({{"x", 21}}));
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->ErrData) << r->ErrData->text();
    EXPECT_EQ(out_u64(*r, "y"), 42u);

    // An endpoint cannot be called; an unknown builtin is refused before anything runs.
    Machine e;
    const uint64_t ep = e.routine("ep", {}, {}, {{TERM, {}}});
    e.routine("run", {}, {}, {ldptr(0, ep), {CALLR, {1, 0, 9}}});
    e.routine("nob", {}, {}, {ldptr(0, 4), {CALLB, {1, 0, 9}}});
    e.routine("nor", {}, {}, {ldptr(0, 77), {CALLR, {1, 0, 9}}});
    struct Case {
        const char* site;
        const char* kind;
        const char* message;
    };
    for (const Case& c : {Case{"run", "builtin.RuntimeFailure", "cannot call an endpoint routine"},
                          Case{"nob", "builtin.ReferenceNotFound", "builtin 0x4 not found"},
                          Case{"nor", "builtin.ReferenceNotFound",
                               "routine 0x4d not found: could not find element at 0x4d"}}) {
        auto f = e.call(c.site);
        ASSERT_TRUE(f && f->ErrData) << c.site;
        EXPECT_EQ(f->ErrData->Kind, c.kind);
        EXPECT_EQ(f->ErrData->Error, c.message);
    }
}

// A frame kept from an earlier call is used again: every frame of a trace names the routine
// that runs in it, whatever ran at its depth before.
TEST(V032Machine, KeptFramesNameTheRoutineThatRuns) {
    using Code = std::vector<Instruction>;
    const auto then = [](Code a, const Code& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::string> names = {"ok", "fail", "deep", "nest", "calm"};
    for (const auto& c : ulvo::runtime::tests::kKeptFrameCases) {
        SCOPED_TRACE(testing::PrintToString(c.calls));
        Machine m;
        std::vector<uint64_t> ptrs;
        const auto call = [&](std::size_t callee) {
            return Code{{CARGS, {2}}, ldptr(3, ptrs[callee]), {CALLR, {4, 3, 2}}};
        };
        // fail calls with an empty register for its arguments; deep calls ok, then fails; nest
        // calls fail; calm calls ok.
        ptrs.push_back(m.routine("ok", {}, {}, {{TERM, {}}}, false));
        const Code fail = {ldptr(1, ptrs[0]), {CALLR, {0, 1, 5}}};
        ptrs.push_back(m.routine("fail", {}, {}, fail, false));
        ptrs.push_back(m.routine("deep", {}, {}, then(call(0), fail), false));
        ptrs.push_back(m.routine("nest", {}, {}, call(1), false));
        ptrs.push_back(m.routine("calm", {}, {}, then(call(0), {{TERM, {}}}), false));
        Code code;
        for (std::size_t callee : c.calls) {
            code = then(code, call(callee));
        }
        m.routine("run", {}, {}, then(code, {{TERM, {}}}));
        auto r = m.call("run");
        ASSERT_TRUE(r && r->ErrData);
        ASSERT_EQ(r->ErrData->Trace.size(), 2 + c.frames.size()) << r->ErrData->text();
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            // The pointers are below ten: the same in hex.
            ASSERT_LT(ptrs[c.frames[i]], 10u);
            const std::string head = "routine." + names[c.frames[i]] + "() [0x" +
                                     std::to_string(ptrs[c.frames[i]]) + "]";
            EXPECT_EQ(r->ErrData->Trace[2 + i].substr(0, head.size()), head);
        }
    }
}

// Call-argument records are reused in place (CARGS on a record only its register holds, results
// into such a record): none keeps a field of what it held before, so a routine of one input
// takes each of them.
TEST(V032Machine, ReusedArgumentRecordsKeepNoOldFields) {
    Machine m;
    const uint64_t two =
        m.routine("two", {{"a", u64()}, {"b", u64()}}, {{"p", u64()}, {"q", u64()}},
                  {{OBTAIN, {0, 0}}, {OBTAIN, {1, 1}}, {YIELD, {0, 0}}, {YIELD, {1, 1}}}, false);
    const uint64_t one = m.routine("one", {{"y", u64()}}, {{"z", u64()}},
                                   {{OBTAIN, {0, 0}}, {INCR, {0}}, {YIELD, {0, 0}}}, false);
    m.routine("run", {{"a", u64()}, {"b", u64()}}, {{"x", u64()}},
              {{OBTAIN, {1, 0}},
               {OBTAIN, {2, 1}},
               ldptr(5, two),
               ldptr(6, one),
               {CARGS, {7}},
               {SETFLD, {7, 0, 1}},
               {SETFLD, {7, 1, 2}},
               {CALLR, {8, 5, 7}},  // 8: (a, b)
               {CARGS, {8}},        // 8 emptied
               {SETFLD, {8, 0, 2}}, // 8: (b)
               {CALLR, {8, 6, 8}},  // 8: (b + 1)
               {CALLR, {8, 6, 8}},  // 8: (b + 2)
               {CALLR, {9, 5, 7}},  // 9: (a, b)
               {CALLR, {9, 6, 8}},  // 9: (b + 3), over two fields
               {CALLR, {9, 6, 9}},  // 9: (b + 4)
               {GETFLD, {3, 9, 0}},
               {YIELD, {3, 0}}});
    for (int round = 0; round < 2; ++round) {
        auto r = m.call("run", u64s({{"a", 7}, {"b", 5}}));
        ASSERT_TRUE(r);
        ASSERT_FALSE(r->ErrData) << r->ErrData->text();
        EXPECT_EQ(out_u64(*r, "x"), 9u);
    }
}

TEST(V032Machine, BuiltinHashesThroughCallb) {
    Machine m;
    m.routine("h", {{"d", prim(dt::Primitive::Bytes)}}, {{"h", prim(dt::Primitive::U256)}},
              {{OBTAIN, {0, 0}},
               {CARGS, {1}},
               {SETFLD, {1, 0, 0}},
               ldptr(2, 2),
               {CALLB, {3, 2, 1}},
               {GETFLD, {4, 3, 0}},
               {YIELD, {4, 0}}});
    Document d;
    d.SetRaw("d", ulvo::runtime::zorn::Raw(std::vector<uint8_t>{0x06}));
    auto r = m.call("h", d);
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->ErrData) << r->ErrData->text();
    // BLAKE2b-256 of nothing, as a number.
    const auto* raw = r->OutData->GetRaw("h");
    ASSERT_NE(raw, nullptr);
    auto digest = velk::support::blake2b_256({});
    std::vector<uint8_t> want{0x03};
    want.insert(want.end(), digest.begin(), digest.end());
    EXPECT_EQ(std::vector<uint8_t>(raw->bytes().begin(), raw->bytes().end()), want);
}

TEST(V032Machine, RecursionStopsAtTheDepthLimit) {
    Machine m;
    // The routine's own pointer is its index: the first element.
    m.routine("deep", {}, {}, {ldptr(0, 0), {CARGS, {1}}, {CALLR, {2, 0, 1}}}, false);
    m.routine("run", {}, {}, {ldptr(0, 0), {CARGS, {1}}, {CALLR, {2, 0, 1}}});
    auto r = m.call("run");
    ASSERT_TRUE(r && r->ErrData);
    EXPECT_EQ(r->ErrData->Error, "max call depth reached");
    EXPECT_EQ(r->ErrData->Trace.size(), 1024u);
}

// A built-in method called where the stack is full is refused as any call there, before its
// charge, and names no frame of its own; one level up it runs and the recursion goes on.
TEST(V032Machine, BuiltinMethodsStopAtTheDepthLimit) {
    constexpr uint8_t PMAKE = 43;
    const uint8_t u64p = static_cast<uint8_t>(dt::Primitive::U64);
    Machine m;
    m.routine(
        "deep", {}, {},
        {{PMAKE, {3, u64p}}, {CARGS, {1}}, {CALLM, {4, 3, 18, 1}}, ldptr(0, 0), {CALLR, {2, 0, 1}}},
        false);
    m.routine("run", {}, {}, {ldptr(0, 0), {CARGS, {1}}, {CALLR, {2, 0, 1}}});
    auto r = m.call("run");
    ASSERT_TRUE(r && r->ErrData);
    EXPECT_EQ(r->ErrData->Error, "max call depth reached");
    ASSERT_EQ(r->ErrData->Trace.size(), 1024u);
    EXPECT_EQ(r->ErrData->Trace.back(), "routine.deep() [0x0] ... [0x2: CALLM 0x4 0x3 0x12 0x1]");
}

TEST(V032Machine, InstructionTableCoversTheDefinedOpcodes) {
    const auto t = ulvo::runtime::v032::NewInstructionSet();
    std::set<ulvo::runtime::v032::InstructionFunc> distinct;
    int filled = 0;
    for (int op = 0; op < 256; ++op) {
        const bool defined = ulvo::runtime::v032::opcode::opcodes().defined(op);
        EXPECT_EQ(t[op] != nullptr, defined) << op;
        if (t[op]) {
            ++filled;
            distinct.insert(t[op]);
        }
    }
    EXPECT_EQ(filled, 91);
    EXPECT_EQ(distinct.size(), 84u);
}

// A sender at the logic's own address stands in for the logic's state during its call only.
TEST(V032Machine, SenderAtTheLogicsAddressLeavesTheLogicsState) {
    using namespace v032_test;
    Machine m;
    m.routine("who", {}, {{"a", prim(dt::Primitive::Address)}},
              {{114, {1}}, {82, {0, 1, 0}}, {5, {0, 0}}});
    v032::state::DebugStateDriver same{"other", address(1)};
    v032::drivers::DebugIxnDriver ixn("invoke", address(9), 1, 1000, "who", {});
    auto first = m.instance().Call(ixn, same);
    ASSERT_TRUE(first && !first->ErrData);
    EXPECT_EQ(m.instance().GetLocalDriver(), &m.local);
    auto second = m.call("who");
    ASSERT_TRUE(second && !second->ErrData) << second->ErrData->text();
}

// A string's "__event__" gives the log event; EMIT hands it to the stream under the address
// of a state the engine holds, and an address it does not hold is refused first.
TEST(V032Machine, EventsReachTheStream) {
    using namespace v032_test;
    Machine m;
    const uint64_t text = m.constant(dt::Primitive::String, {0x06, 'h', 'i'});
    m.routine("log", {}, {}, {ldptr(0, text), {16, {1, 0}}, {66, {2, 1}}, {114, {3}}, {6, {2, 3}}});
    const uint64_t elsewhere = m.constant(dt::Primitive::String, {0x06, '0', 'x', '0', '5'});
    m.routine("bad", {}, {},
              {ldptr(0, text),
               {16, {1, 0}},
               {66, {2, 1}},
               ldptr(0, elsewhere),
               {16, {3, 0}},
               {6, {2, 3}}});
    m.routine("odd", {}, {}, {ldptr(0, text), {16, {1, 0}}, {66, {2, 1}}, {6, {2, 1}}});
    auto r = m.call("log");
    ASSERT_TRUE(r && !r->ErrData) << r->ErrData->text();
    ASSERT_EQ(m.events.GetAll().size(), 1u);
    const auto& e = m.events.GetAll()[0];
    EXPECT_EQ(e.Address, address(1));
    // The signature of "builtin.Log", then the hash of its one topic value.
    ASSERT_EQ(e.Topics.size(), 2u);
    EXPECT_EQ(e.Topics[1], values::Hash(values::NewString("hi")));
    EXPECT_NE(e.Data.GetRaw("value"), nullptr);
    // LDPTR 10, CONST 20, EVENT 10 and "__event__" 20, LOCAL 30, the participant's
    // "__addr__" 10, EMIT 10 and 10 a topic.
    EXPECT_EQ(r->FuelUsed, 10u + 20u + 30u + 30u + 10u + 30u);

    ASSERT_TRUE(m.events.Reset());
    struct Case {
        const char* site;
        const char* message;
    };
    for (const Case& c :
         {Case{"bad", "invalid address"}, Case{"odd", "string hex decode failed"}}) {
        auto f = m.call(c.site);
        ASSERT_TRUE(f && f->ErrData);
        EXPECT_EQ(f->ErrData->Kind, "builtin.ValueError");
        EXPECT_EQ(f->ErrData->Error, c.message);
    }
    EXPECT_TRUE(m.events.GetAll().empty());
}

// A method call finds the method of its receiver's own type and code, whatever type it met
// before with that code: two classes of one code, a primitive of that code and a class
// without it, in turn, each at its own cost; a built-in method that fails after another ran
// at its depth names its own frame.
TEST(V032Machine, MethodCallsFindTheirReceiversOwnMethod) {
    constexpr uint8_t MAKE = 42, PMAKE = 43, DECR = 100;
    const uint8_t u64p = static_cast<uint8_t>(dt::Primitive::U64);
    const uint8_t i64p = static_cast<uint8_t>(dt::Primitive::I64);
    Machine m;
    // Elements 0, 1 and 2 are classes A and B, whose method 16 is element 3 and 4, and C,
    // without methods; A's method gives 1, B's 2.
    std::vector<dt::DatatypePtr> classes;
    for (const auto& [name, methods] :
         {std::pair{"A", dt::MethodTable{{16, 3}}}, std::pair{"B", dt::MethodTable{{16, 4}}},
          std::pair{"C", dt::MethodTable{}}}) {
        classes.push_back(std::make_shared<dt::ClassType>(name, dt::NewFields({}), methods));
        m.add(v032::logic::ElementKind::Class, *dt::Encode(classes.back().get()));
    }
    for (int incrs = 1; incrs <= 2; ++incrs) {
        v032::RoutineMethod r;
        r.CallFields.Inputs = dt::NewFields({});
        r.CallFields.Outputs = dt::NewFields({{"n", u64()}});
        r.Name = "N";
        r.Point = 16;
        r.Code = 16;
        r.Datatype = classes[static_cast<std::size_t>(incrs - 1)];
        r.Instructs = {{PMAKE, {0, u64p}}};
        for (int i = 0; i < incrs; ++i) {
            r.Instructs.push_back({INCR, {0}});
        }
        r.Instructs.push_back({YIELD, {0, 0}});
        m.add(v032::logic::ElementKind::Method, *r.Encode());
    }
    // r1 = A{}, r2 = B{}, r3 = u64 4, r4 = C{}; r9 empty arguments; r10 the sum.
    const std::vector<Instruction> make = {
        {CARGS, {9}},       ldptr(5, 0),    {MAKE, {1, 5}},      ldptr(5, 1), {MAKE, {2, 5}},
        {PMAKE, {3, u64p}}, {INCR, {3}},    {INCR, {3}},         {INCR, {3}}, {INCR, {3}},
        ldptr(5, 2),        {MAKE, {4, 5}}, {PMAKE, {10, u64p}},
    };
    struct Case {
        std::vector<uint8_t> receivers;
        uint64_t sum; // 0: the call fails
        uint64_t fuel;
    };
    // Making costs 5 + 10 + 20 + 10 + 20 + 10 + 4 * 10 + 10 + 20 + 10 = 155; a call on a class
    // 30 + 10 + 20 for the call, get and add, with its method's 10 + 10 a step + 5; on the
    // primitive 30 + 10 + 20 and its method's 10; the yield 5.
    const Case cases[] = {
        {{1, 2, 3, 1, 2}, 10, 155 + 2 * 85 + 2 * 95 + 70 + 5},
        {{3, 2, 1, 3}, 11, 155 + 95 + 85 + 2 * 70 + 5},
        {{1, 4, 1}, 0, 0},
        {{2, 1}, 3, 155 + 95 + 85 + 5},
    };
    int site = 0;
    uint64_t used = 0; // the tank counts every call's fuel
    for (const Case& c : cases) {
        std::vector<Instruction> code = make;
        for (uint8_t r : c.receivers) {
            code.insert(code.end(),
                        {{CALLM, {6, r, 16, 9}}, {GETFLD, {7, 6, 0}}, {ADD, {10, 10, 7}}});
        }
        code.push_back({YIELD, {10, 0}});
        const std::string name = "run" + std::to_string(site++);
        m.routine(name, {}, {{"x", u64()}}, code);
        auto r = m.call(name);
        ASSERT_TRUE(r);
        const uint64_t fuel = r->FuelUsed - used;
        used = r->FuelUsed;
        if (c.sum == 0) {
            ASSERT_TRUE(r->ErrData);
            EXPECT_EQ(r->ErrData->Kind, "builtin.NotImplemented");
            EXPECT_EQ(r->ErrData->Error, "C does not implement method(0x10)");
            continue;
        }
        ASSERT_FALSE(r->ErrData) << r->ErrData->text();
        EXPECT_EQ(out_u64(*r, "x"), c.sum);
        EXPECT_EQ(fuel, c.fuel) << c.sum;
    }

    // u64 1 to i64, then i64 -1 to u64, which overflows in its own frame.
    m.routine("fails", {}, {},
              {{CARGS, {9}},
               {PMAKE, {1, u64p}},
               {INCR, {1}},
               {CALLM, {2, 1, 18, 9}},
               {PMAKE, {3, i64p}},
               {DECR, {3}},
               {CALLM, {4, 3, 18, 9}}});
    auto r = m.call("fails");
    ASSERT_TRUE(r && r->ErrData);
    EXPECT_EQ(r->ErrData->Error, "conversion overflow");
    ASSERT_EQ(r->ErrData->Trace.size(), 3u);
    EXPECT_EQ(r->ErrData->Trace[2], "i64.ToU64() [0x12]");
}

// A defined method reads its caller's arguments in place: the inputs it reads twice are the
// call's, at every limit up to what the call burns, on an instance made anew each time.
TEST(V032Machine, AMethodReadsItsCallersArguments) {
    constexpr uint8_t MAKE = 42, PMAKE = 43;
    const uint8_t u64p = static_cast<uint8_t>(dt::Primitive::U64);
    const auto run = [&](uint64_t fuel) {
        Machine m;
        m.tank = std::make_unique<LimitedTank>(fuel);
        // Element 0 is class A, whose method 17 is element 1: input 0 read, one added, read
        // again and the two added.
        auto cls =
            std::make_shared<dt::ClassType>("A", dt::NewFields({}), dt::MethodTable{{17, 1}});
        m.add(v032::logic::ElementKind::Class, *dt::Encode(cls.get()));
        v032::RoutineMethod r;
        r.CallFields.Inputs = dt::NewFields({{"a", u64()}});
        r.CallFields.Outputs = dt::NewFields({{"n", u64()}});
        r.Name = "M";
        r.Point = 17;
        r.Code = 17;
        r.Datatype = cls;
        r.Instructs = {
            {OBTAIN, {0, 0}}, {INCR, {0}}, {OBTAIN, {2, 0}}, {ADD, {3, 0, 2}}, {YIELD, {3, 0}}};
        m.add(v032::logic::ElementKind::Method, *r.Encode());
        // r9 the arguments, slot 0 the number 1; r1 = A{}; x = the method's n.
        m.routine("run", {}, {{"x", u64()}},
                  {{CARGS, {9}},
                   {PMAKE, {8, u64p}},
                   {INCR, {8}},
                   {SETFLD, {9, 0, 8}},
                   ldptr(5, 0),
                   {MAKE, {1, 5}},
                   {CALLM, {6, 1, 17, 9}},
                   {GETFLD, {7, 6, 0}},
                   {YIELD, {7, 0}}});
        auto out = m.call("run");
        EXPECT_TRUE(out);
        if (out->ErrData) {
            return out->ErrData->Kind + " " + std::to_string(out->FuelUsed);
        }
        return std::to_string(out_u64(*out, "x")) + " " + std::to_string(out->FuelUsed);
    };
    const std::string full = run(1000);
    ASSERT_EQ(full.substr(0, 2), "3 ");
    const uint64_t burnt = std::stoull(full.substr(2));
    for (uint64_t fuel = 0; fuel < burnt; ++fuel) {
        EXPECT_EQ(run(fuel).substr(0, 22), "builtin.FuelExhausted ") << fuel;
    }
    EXPECT_EQ(run(burnt), full);
}

} // namespace v032_machine_test_cases
} // namespace
