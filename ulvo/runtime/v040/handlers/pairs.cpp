// The frequent instruction pairs 0.4.0 runs as one step.

#include "ulvo/runtime/common/held_steps.h"
#include "ulvo/runtime/v040/machine.h"
#include "ulvo/runtime/v040/opcode/opcode.h"

namespace ulvo::runtime::v040 {

namespace {

struct StepReads {
    using Scope = CallScope;
    using Value = values::Value;
    static constexpr auto memorable = values::Memorable;
    static constexpr const auto& op_rows = opcode::op_table;
    [[gnu::always_inline]] static const Value& reg(const CallScope& s, uint8_t r) {
        return s.memory.Get(r);
    }
    [[gnu::always_inline]] static const Value* constant(CallScope& s, uint64_t ptr) {
        const Literal* lit = s.machine->cached<Literal>(ptr);
        return lit != nullptr && lit->Held ? &*lit->Held : nullptr;
    }
    static HandlerTable handler_set() { return NewInstructionSet(); }
};

using Pairs = held_steps::Pairs<StepReads, held_steps::Codes{.DEST = 0x01,
                                                             .JUMP = 0x02,
                                                             .LDPTR1 = 0x11,
                                                             .constant = 0x2b,
                                                             .COPY = 0x24,
                                                             .INCR = 0x70,
                                                             .DECR = 0x71,
                                                             .ADD = 0x72,
                                                             .SUB = 0x73}>;

} // namespace

uint64_t BaseCost(uint8_t op) {
    return Pairs::base(op);
}

Handler FusedPair(const Instruction& first, const Instruction& second) {
    return fused_pairs::pair<Pairs>(first, second);
}

} // namespace ulvo::runtime::v040
