// The instruction pairs 0.3.2 runs as one step on the bridge's tank against the same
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
                                     .SUB = 102};

values::Value value(const In& in) {
    return held_pairs::value<values::Value>(
        in, [](const std::string& t) { return values::NewString(t); });
}

dt::Primitive primitive(In::Kind k) {
    return *dt::primitive_of(*values::Type(value(In{.kind = k, .s = {}})));
}

// The case's routine after the u64 constant 3, run on a tank of the budget.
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

} // namespace v032_pairs_test
} // namespace
