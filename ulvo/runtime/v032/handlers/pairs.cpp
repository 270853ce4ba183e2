// The frequent instruction pairs 0.3.2 runs as one step.

#include "ulvo/runtime/common/held_steps.h"
#include "ulvo/runtime/v032/instance.h"
#include "ulvo/runtime/v032/opcode/opcode.h"

namespace ulvo::runtime::v032 {

namespace {

struct StepReads {
    using Scope = CallScope;
    using Value = values::Value;
    static constexpr auto memorable = values::Memorable;
    static constexpr const auto& op_rows = opcode::op_table;
    [[gnu::always_inline]] static const Value& reg(const CallScope& s, uint8_t r) {
        return s.reg(r);
    }
    [[gnu::always_inline]] static const Value* constant(CallScope& s, uint64_t ptr) {
        const Constant* c = s.rt->Cached<Constant>(ptr);
        return c != nullptr && c->Held ? &*c->Held : nullptr;
    }
    static InstructionSet handler_set() { return NewInstructionSet(); }
};

using Pairs = held_steps::Pairs<StepReads, held_steps::Codes{.DEST = 1,
                                                             .JUMP = 2,
                                                             .LDPTR1 = 17,
                                                             .constant = 16,
                                                             .COPY = 36,
                                                             .INCR = 99,
                                                             .DECR = 100,
                                                             .ADD = 101,
                                                             .SUB = 102}>;

} // namespace

uint64_t BaseCost(uint8_t op) {
    return Pairs::base(op);
}

InstructionFunc FusedPair(const Instruction& first, const Instruction& second) {
    return fused_pairs::pair<Pairs>(first, second);
}

} // namespace ulvo::runtime::v032
