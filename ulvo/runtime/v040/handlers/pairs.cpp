// The frequent instruction pairs and runs 0.4.0 runs as one step.

#include "ulvo/runtime/common/held_steps.h"
#include "ulvo/runtime/v040/machine.h"
#include "ulvo/runtime/v040/opcode/opcode.h"
#include "ulvo/runtime/v040/values/list.h"

namespace ulvo::runtime::v040 {

namespace {

// The shared step templates know no version; they reach registers, literals, costs and limits
// through these members, which must agree with what the single handlers use.
struct StepReads {
    using Scope = CallScope;
    using Value = values::Value;
    static constexpr auto memorable = values::Memorable;
    static constexpr const auto& op_rows = opcode::op_table;
    [[gnu::always_inline]] static const Value& reg(const CallScope& s, uint8_t r) {
        return s.memory.Get(r);
    }
    // Null means that the literal is not cached or holds no ready value. The pointer leads into
    // the cached literal, so it is not owned by the step.
    [[gnu::always_inline]] static const Value* constant(CallScope& s, uint64_t ptr) {
        const Literal* lit = s.machine->cached<Literal>(ptr);
        return lit != nullptr && lit->Held ? &*lit->Held : nullptr;
    }
    static HandlerTable handler_set() { return NewInstructionSet(); }
    [[gnu::always_inline]] static const quick::Costs& costs(const CallScope& s) {
        return s.machine->quick_costs();
    }
    // The same bound as in Machine::run_builtin: at kMaxDepth itself there is no room left.
    [[gnu::always_inline]] static bool room(const CallScope& s) {
        return s.machine->stack().size() < CallStack::kMaxDepth;
    }
    [[gnu::always_inline]] static bool lends(const CallScope& s, uint64_t n) {
        return s.machine->budget().Lends(n);
    }
    static constexpr auto& entries = values::ListEntries;
};

using Pairs = held_steps::Pairs<StepReads, held_steps::codes_in<opcode::op_table>("LMAKE")>;
using Covered = held_steps::Covered<Pairs, held_steps::covered_codes_in<opcode::op_table>()>;

// Counts and sums, which charge no method, bound as plain runs.
constexpr held_steps::Codes kCodes = Pairs::codes;
using Plain = fused_pairs::Joined<Covered::Counts<kCodes.INCR>, Covered::Counts<kCodes.DECR>,
                                  Covered::Sums<kCodes.ADD>, Covered::Sums<kCodes.SUB>,
                                  Covered::Sums<kCodes.MUL>, Covered::Sums<kCodes.MOD>>::type;

} // namespace

// Machine::decode hands this to Code with and without fusion, so both ways start from the same
// base costs.
uint64_t BaseCost(uint8_t op) {
    return Pairs::base(op);
}

Handler FusedPair(const Instruction& first, const Instruction& second) {
    return fused_pairs::pair<Pairs>(first, second);
}

// The order sets the preference: covered runs first, then plain counts and sums, then a pair. A
// null run means no match, and the last result is returned whatever it holds.
Code::Run FusedRun(std::span<const Instruction> from) {
    if (const Code::Run r = Covered::at(from); r.run != nullptr) {
        return r;
    }
    if (const Code::Run r = fused_pairs::run_in<Pairs>(from, Plain{}); r.run != nullptr) {
        return r;
    }
    return fused_pairs::paired<Pairs>(from);
}

} // namespace ulvo::runtime::v040
