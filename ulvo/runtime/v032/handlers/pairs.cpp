// The frequent instruction pairs and runs 0.3.2 runs as one step.

#include "ulvo/runtime/common/held_steps.h"
#include "ulvo/runtime/v032/handlers/handlers.h"
#include "ulvo/runtime/v032/instance.h"
#include "ulvo/runtime/v032/opcode/opcode.h"
#include "ulvo/runtime/v032/values/list.h"

namespace ulvo::runtime::v032 {

namespace {

namespace code {
using opcode::code_of;
inline constexpr uint8_t DEST = code_of("DEST"), JUMP = code_of("JUMP"), JUMPI = code_of("JUMPI"),
                         CONST = code_of("CONST"), LDPTR1 = code_of("LDPTR1"),
                         COPY = code_of("COPY"), APPEND = code_of("APPEND"), LT = code_of("LT"),
                         GT = code_of("GT"), EQ = code_of("EQ"), NOT = code_of("NOT"),
                         INCR = code_of("INCR"), DECR = code_of("DECR"), ADD = code_of("ADD"),
                         SUB = code_of("SUB");
} // namespace code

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
    [[gnu::always_inline]] static const quick::Costs& costs(const CallScope& s) {
        return s.rt->QuickCosts();
    }
    [[gnu::always_inline]] static bool room(const CallScope& s) {
        return s.rt->stack().size() < CallStack::kMaxDepth;
    }
    // The bridge's tank, which the runs are bound for, refuses no burn it holds.
    [[gnu::always_inline]] static bool lends(const CallScope& s, uint64_t n) {
        const drivers::CallFuelTank* tank = s.rt->CallTank();
        return tank != nullptr && tank->Level() >= n;
    }
    static constexpr auto& entries = values::ListEntries;
};

using Pairs = held_steps::Pairs<StepReads, held_steps::Codes{.DEST = code::DEST,
                                                             .JUMP = code::JUMP,
                                                             .LDPTR1 = code::LDPTR1,
                                                             .constant = code::CONST,
                                                             .COPY = code::COPY,
                                                             .INCR = code::INCR,
                                                             .DECR = code::DECR,
                                                             .ADD = code::ADD,
                                                             .SUB = code::SUB}>;
using Covered = held_steps::Covered<Pairs, held_steps::CoveredCodes{.JUMPI = code::JUMPI,
                                                                    .LT = code::LT,
                                                                    .GT = code::GT,
                                                                    .EQ = code::EQ,
                                                                    .NOT = code::NOT,
                                                                    .APPEND = code::APPEND}>;

// The longer of two rows with the same start comes first.
using RunList =
    typename fused_pairs::Joined<Covered::Tests<code::LT>, Covered::Tests<code::GT>,
                                 Covered::Tests<code::EQ>, Covered::Counts<code::INCR>,
                                 Covered::Counts<code::DECR>, fused_pairs::RunRows<Covered::Append>,
                                 Covered::Sums<code::ADD>, Covered::Sums<code::SUB>>::type;

} // namespace

uint64_t BaseCost(uint8_t op) {
    return Pairs::base(op);
}

InstructionFunc FusedPair(const Instruction& first, const Instruction& second) {
    return fused_pairs::pair<Pairs>(first, second);
}

Code::Run FusedRun(std::span<const Instruction> from) {
    Code::Run r = Covered::in(from, RunList{});
    if (r.run == nullptr && from.size() >= 2) {
        r = {FusedPair(from[0], from[1]), 2};
    }
    return r;
}

} // namespace ulvo::runtime::v032
