// The instruction pairs and runs 0.3.2 runs as one step on the bridge's tank against the same
// instructions run one by one, under every fuel limit.

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/held_pair_cases.h"
#include "ulvo/runtime/tests/v032/machine.h"

namespace {
namespace v032_pairs_test {

using namespace v032_test;
using held_pairs::In;
// Beside another generation's tests in one unit.
namespace dt = ulvo::runtime::v032::datatypes;

constexpr held_pairs::Opcodes kCodes{.DEST = 1,
                                     .JUMP = 2,
                                     .JUMPI = 3,
                                     .LDPTR1 = 17,
                                     .constant = 16,
                                     .COPY = 36,
                                     .LT = 68,
                                     .GT = 69,
                                     .EQ = 70,
                                     .NOT = 98,
                                     .INCR = 99,
                                     .DECR = 100,
                                     .ADD = 101,
                                     .SUB = 102,
                                     .MUL = 103,
                                     .MOD = 105,
                                     .PMAKE = 43};

values::Value value(const In& in) {
    return held_pairs::value<values::Value>(
        in, [](const std::string& t) { return values::NewString(t); });
}

dt::Primitive primitive(In::Kind k) {
    return *dt::primitive_of(*values::Type(value(In{.kind = k, .s = {}})));
}

// The case's routine after the u64 constant 3, with the type []u64 after it, run on a tank of
// the budget.
held_pairs::Seen run(const held_pairs::Case& c, const held_pairs::Inputs& in, bool fused,
                     uint64_t budget) {
    Machine m;
    m.lib = &library(fused);
    auto tank = std::make_unique<v032::drivers::CallFuelTank>();
    tank->Refill(budget);
    m.tank = std::move(tank);
    m.constant(dt::Primitive::U64, values::Data(values::Value::U64(3)));
    std::vector<dt::TypeField> fields;
    ulvo::runtime::zorn::Document data;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::string name = "i" + std::to_string(i);
        fields.push_back({name, prim(primitive(in[i].kind))});
        data.SetRaw(name, ulvo::runtime::zorn::Raw(values::Data(value(in[i]))));
    }
    m.routine("Run", std::move(fields), {{"x", prim(primitive(c.out))}}, c.code);
    m.add(v032::logic::ElementKind::Typedef,
          *dt::Encode(std::make_shared<dt::VarrayType>(prim(dt::Primitive::U64)).get()));
    auto r = m.call("Run", std::move(data));
    held_pairs::Seen s;
    s.spent = m.tank->Consumed();
    if (!r) {
        s.error = "call: " + r.error().message();
    } else if (r->ErrData) {
        s.error = r->ErrData->text();
        s.trace = r->ErrData->Trace;
    } else if (const auto* x = r->OutData->GetRaw("x")) {
        for (uint8_t byte : x->bytes()) {
            s.out += std::to_string(byte) + ".";
        }
    }
    return s;
}

TEST(V032Pairs, RunAsTheirStepsUnderEveryFuelLimit) {
    held_pairs::expect_pairs_as_steps(held_pairs::cases(kCodes), run);
}

TEST(V032Pairs, TheWalkOfAListRunsInPairs) {
    const v032::InstructionSet set = v032::NewInstructionSet();
    EXPECT_EQ(held_pairs::fused_steps<v032::CallScope>(set, v032::opcode::runnable_opcodes(),
                                                       held_pairs::walk(kCodes), v032::BaseCost,
                                                       v032::FusedPair),
              held_pairs::kWalkPairs);
}

// The runs' shapes: a list of n built and walked as `for i in range(n)` compiles them, and
// each run's steps meeting values their quick paths leave to the step alone.
std::vector<held_pairs::Case> run_cases() {
    constexpr uint8_t TERM = 0, DEST = 1, JUMP = 2, JUMPI = 3, OBTAIN = 4, YIELD = 5, CONST = 16,
                      LDPTR1 = 17, COPY = 36, MAKE = 42, PMAKE = 43, SIZEOF = 48, APPEND = 52,
                      LT = 68, GT = 69, EQ = 70, NOT = 98, INCR = 99, DECR = 100, ADD = 101;
    constexpr uint8_t kThree = 0, kList = 2, kU64 = 5;
    auto I = [](uint8_t op, std::vector<uint8_t> args = {}) {
        return Instruction{op, std::move(args)};
    };
    using held_pairs::boolean;
    using held_pairs::i64;
    using held_pairs::text;
    using held_pairs::u64;
    using K = In::Kind;
    return {
        {"list built and walked",
         {I(PMAKE, {0, kU64}),
          I(OBTAIN, {1, 0}),
          I(COPY, {2, 1}),
          I(LDPTR1, {3, kList}),
          I(MAKE, {3, 3}),
          I(PMAKE, {4, kU64}),
          I(PMAKE, {5, kU64}),
          I(DEST),
          I(EQ, {6, 2, 5}),
          I(LDPTR1, {7, 16}),
          I(JUMPI, {7, 6}),
          I(APPEND, {3, 4}),
          I(INCR, {4}),
          I(DECR, {2}),
          I(LDPTR1, {7, 7}),
          I(JUMP, {7}),
          I(DEST),
          I(PMAKE, {2, kU64}),
          I(SIZEOF, {4, 3}),
          I(DEST),
          I(LT, {5, 2, 4}),
          I(NOT, {5, 5}),
          I(LDPTR1, {6, 32}),
          I(JUMPI, {6, 5}),
          I(LDPTR1, {5, kThree}),
          I(CONST, {5, 5}),
          I(ADD, {5, 0, 5}),
          I(COPY, {0, 5}),
          I(DEST),
          I(INCR, {2}),
          I(LDPTR1, {6, 19}),
          I(JUMP, {6}),
          I(DEST),
          I(YIELD, {0, 0})},
         K::U64,
         {{u64(0)}, {u64(1)}, {u64(12)}, {i64(2)}}},
        // The test's JUMPI taken to its condition, which is no pointer; its NOT of a number;
        // its condition a number.
        {"tests",
         {I(OBTAIN, {1, 0}), I(OBTAIN, {2, 1}), I(DEST), I(GT, {3, 1, 2}), I(LDPTR1, {4, 6}),
          I(JUMPI, {3, 3}), I(DEST), I(LT, {3, 1, 2}), I(NOT, {5, 1}), I(LDPTR1, {4, 15}),
          I(JUMPI, {4, 5}), I(EQ, {3, 1, 2}), I(LDPTR1, {4, 15}), I(JUMPI, {4, 1}), I(TERM),
          I(DEST), I(YIELD, {3, 0})},
         K::Bool,
         {{u64(1), u64(2)},
          {u64(2), u64(1)},
          {u64(0), u64(0)},
          {i64(1), i64(2)},
          {u64(1), i64(1)},
          {text("a"), text("b")},
          {boolean(true), boolean(false)}}},
        // An append of another kind than the list's, and counts that overflow after it.
        {"appends",
         {I(OBTAIN, {1, 0}), I(OBTAIN, {2, 1}), I(LDPTR1, {3, kList}), I(MAKE, {3, 3}), I(DEST),
          I(APPEND, {3, 1}), I(INCR, {1}), I(DECR, {2}), I(LDPTR1, {7, 10}), I(JUMP, {7}), I(DEST),
          I(YIELD, {1, 0})},
         K::U64,
         {{u64(0), u64(1)}, {u64(~uint64_t{0}), u64(1)}, {u64(1), u64(0)}, {i64(1), i64(1)}}},
    };
}

TEST(V032Pairs, RunsAsTheirStepsUnderEveryFuelLimit) {
    held_pairs::expect_pairs_as_steps(run_cases(), run);
}

// A turn of the walk runs as its test, its sum and its count; entered past their starts, as the
// rest of each.
TEST(V032Pairs, TheWalkOfAListRunsInRuns) {
    const ulvo::runtime::Instructions walk = held_pairs::walk(kCodes);
    EXPECT_EQ(v032::FusedRun(walk).length, 5u);
    const v032::InstructionSet set = v032::NewInstructionSet();
    const v032::Code bound(set, v032::opcode::runnable_opcodes(), walk, v032::BaseCost,
                           v032::FusedRun);
    std::vector<std::size_t> fused;
    for (std::size_t i = 0; i < bound.size(); ++i) {
        if (bound.steps()[i].run != set[bound.code[i].Op]) {
            fused.push_back(i);
        }
    }
    EXPECT_EQ(fused, (std::vector<std::size_t>{0, 1, 5, 7, 9, 10, 11}));
}

} // namespace v032_pairs_test
} // namespace
