// The frequent instruction pairs and runs 0.3.2 runs as one step.

#include "ulvo/runtime/common/held_steps.h"
#include "ulvo/runtime/v032/handlers/handlers.h"
#include "ulvo/runtime/v032/instance.h"
#include "ulvo/runtime/v032/opcode/opcode.h"
#include "ulvo/runtime/v032/values/list.h"

namespace ulvo::runtime::v032 {

namespace {

// What the step templates shared between runtimes need to know of this one: how to read a
// register, a held constant, the costs, the depth and the fuel. They are inlined because the fused
// steps call them in place of whole handlers.
struct StepReads {
    using Scope = CallScope;
    using Value = values::Value;
    static constexpr auto memorable = values::Memorable;
    static constexpr const auto& op_rows = opcode::op_table;
    [[gnu::always_inline]] static const Value& reg(const CallScope& s, uint8_t r) {
        return s.reg(r);
    }
    // Gives only a constant that is cached and held in place. Null covers both other cases, and
    // nothing is decoded here.
    [[gnu::always_inline]] static const Value* constant(CallScope& s, uint64_t ptr) {
        const Constant* c = s.rt->Cached<Constant>(ptr);
        return c != nullptr && c->Held ? &*c->Held : nullptr;
    }
    static InstructionSet handler_set() { return NewInstructionSet(); }
    [[gnu::always_inline]] static const quick::Costs& costs(const CallScope& s) {
        return s.rt->QuickCosts();
    }
    // The same limit at which ExecuteMethod refuses a built-in method: a stack of kMaxDepth - 1
    // frames has room, one of kMaxDepth has none.
    [[gnu::always_inline]] static bool room(const CallScope& s) {
        return s.rt->stack().size() < CallStack::kMaxDepth;
    }
    // The bridge's tank, which the runs are bound for, refuses no burn it holds.
    [[gnu::always_inline]] static bool lends(const CallScope& s, uint64_t n) {
        // Without the bridge's tank the answer is false. With a level of 50, a cost of 50 is lent
        // and one of 51 is not.
        const drivers::CallFuelTank* tank = s.rt->CallTank();
        return tank != nullptr && tank->Level() >= n;
    }
    static constexpr auto& entries = values::ListEntries;
};

// The codes are searched in the opcode table at compile time, so the fused steps follow the table
// when a code in it moves.
constexpr held_steps::Codes kCodes = held_steps::codes_in<opcode::op_table>("CONST");
constexpr held_steps::CoveredCodes kCovered = held_steps::covered_codes_in<opcode::op_table>();
using Pairs = held_steps::Pairs<StepReads, kCodes>;
using Covered = held_steps::Covered<Pairs, kCovered>;

// The longer of two rows with the same start comes first.
using RunList =
    typename fused_pairs::Joined<Covered::Tests<kCovered.LT>, Covered::Tests<kCovered.GT>,
                                 Covered::Tests<kCovered.EQ>, Covered::Counts<kCodes.INCR>,
                                 Covered::Counts<kCodes.DECR>,
                                 fused_pairs::RunRows<Covered::Append>, Covered::Sums<kCodes.ADD>,
                                 Covered::Sums<kCodes.SUB>, Covered::Sums<kCodes.MUL>,
                                 Covered::Sums<kCodes.MOD>>::type;

} // namespace

// Instance::bind hands this to Code together with FusedRun.
uint64_t BaseCost(uint8_t op) {
    return Pairs::base(op);
}

InstructionFunc FusedPair(const Instruction& first, const Instruction& second) {
    return fused_pairs::pair<Pairs>(first, second);
}

// Runs are tried first, because a pair taken at the same place would cover fewer instructions. A
// null `run` after the first try means that no row matched.
Code::Run FusedRun(std::span<const Instruction> from) {
    Code::Run r = Covered::in(from, RunList{});
    if (r.run == nullptr) {
        r = fused_pairs::paired<Pairs>(from);
    }
    return r;
}

} // namespace ulvo::runtime::v032
