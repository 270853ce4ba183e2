// The frequent instruction pairs and runs 0.3.2 runs as one step.

#include <algorithm>

#include "ulvo/runtime/common/flat_list_quick.h"
#include "ulvo/runtime/common/held_steps.h"
#include "ulvo/runtime/v032/instance.h"
#include "ulvo/runtime/v032/opcode/opcode.h"
#include "ulvo/runtime/v032/values/list.h"

namespace ulvo::runtime::v032 {

namespace {

using fused_pairs::Args;
using fused_pairs::Quick;
using values::Form;

namespace code {
inline constexpr uint8_t DEST = 1, JUMP = 2, JUMPI = 3, CONST = 16, LDPTR1 = 17, COPY = 36,
                         APPEND = 52, LT = 68, GT = 69, EQ = 70, NOT = 98, INCR = 99, DECR = 100,
                         ADD = 101, SUB = 102;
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

// The most that the steps of a run before one of its own can cost: their bases, which the
// loop charges once the run is done.
constexpr uint64_t kAhead = [] {
    uint64_t dearest = 0;
    for (const OpInfo& o : opcode::op_table) {
        dearest = std::max(dearest, o.cost);
    }
    return dearest * Continuation::kMaxExtra;
}();

// A special method that a step of a run charges is burnt before the bases of the steps before
// it: the run takes it only where the tank holds it and all those could cost after it, so that
// every charge is allowed as it is in turn. Else the run stops before the step, which then runs
// alone and charges as it does.
struct RunQuickPolicy : InlineQuickPolicy {
    bool affords(uint64_t cost) const {
        const drivers::CallFuelTank* tank = rt.CallTank();
        return tank != nullptr && tank->Level() >= cost && tank->Level() - cost >= kAhead;
    }
};

[[gnu::always_inline]] inline std::optional<bool> run_special(CallScope& s, uint8_t method,
                                                              const Value& x, const Value* y) {
    if (!quick::common_special(method, x, y)) {
        return std::nullopt;
    }
    RunQuickPolicy q{{{*s.rt}}};
    return quick::try_common_special(q, method, x, y);
}

// The steps that charge a special method, and APPEND, as steps of a run.
template <uint8_t Method> [[gnu::always_inline]] inline Quick compare(CallScope& s, Args a) {
    const Value& y = s.reg(a[2]);
    if (const std::optional<bool> r = run_special(s, Method, s.reg(a[1]), &y)) [[likely]] {
        held::put<Value>(s.memory, a[0], *r);
        return Continuation::ok(10);
    }
    return std::nullopt;
}

[[gnu::always_inline]] inline Quick not_(CallScope& s, Args a) {
    if (const std::optional<bool> r = run_special(s, opcode::Bool, s.reg(a[1]), nullptr))
        [[likely]] {
        held::put<Value>(s.memory, a[0], !*r);
        return Continuation::ok(10);
    }
    return std::nullopt;
}

// Untaken it costs nothing; a jump taken to a target that is no pointer raises alone.
[[gnu::always_inline]] inline Quick jumpi(CallScope& s, Args a) {
    const Value& c = s.reg(a[1]);
    const Value& t = s.reg(a[0]);
    if (c.form() != Form::MemoryBool || (c.as_bool() && t.form() != Form::Pointer)) [[unlikely]] {
        return std::nullopt;
    }
    const std::optional<bool> taken = run_special(s, opcode::Bool, c, nullptr);
    if (!taken) [[unlikely]] {
        return std::nullopt;
    }
    return *taken ? Continuation::jump(10, t.as_u64()) : Continuation::ok(0);
}

[[gnu::always_inline]] inline Quick append(CallScope& s, Args a) {
    if (quick_list::append(s.reg(a[0]), s.reg(a[1]), values::ListEntries)) [[likely]] {
        return Continuation::ok(20);
    }
    return std::nullopt;
}

// The pairs' steps and those above. A step's base is its table cost but JUMPI's, whose cost is
// its continuation's own: none untaken, a run goes on past it.
struct Runs : Pairs {
    static constexpr fused_pairs::QuickPaths<CallScope> quick = [] {
        fused_pairs::QuickPaths<CallScope> t = Pairs::quick;
        t[code::LT] = compare<opcode::Lt>;
        t[code::GT] = compare<opcode::Gt>;
        t[code::EQ] = compare<opcode::Eq>;
        t[code::NOT] = not_;
        t[code::JUMPI] = jumpi;
        t[code::APPEND] = append;
        return t;
    }();
    static uint64_t base(uint8_t op) { return op == code::JUMPI ? 0 : Pairs::base(op); }
};

using fused_pairs::First;
using fused_pairs::RunOf;
using fused_pairs::RunRows;
using fused_pairs::Then;
using Ldptr1 = Then<code::LDPTR1, 2>;
using Jump = Then<code::JUMP, 1>;

using held_steps::Chained;

// A comparison, with its NOT, tested by a JUMPI, from the DEST of a loop's test or without.
template <uint8_t Cmp, class... Not>
using Test = RunOf<First<code::DEST, 0>, Then<Cmp, 3>, Not..., Ldptr1, Then<code::JUMPI, 2>>;
template <uint8_t Cmp>
using Tested = RunOf<First<Cmp, 3>, Then<code::NOT, 2>, Ldptr1, Then<code::JUMPI, 2>>;
template <uint8_t Cmp>
using Tests = RunRows<Test<Cmp, Then<code::NOT, 2>>, Test<Cmp>, Tested<Cmp>,
                      RunOf<First<Cmp, 3>, Ldptr1, Then<code::JUMPI, 2>>>;
// A count, a pair of counts or a DEST with one, then a JUMP back.
template <uint8_t Count> using Back = RunOf<First<code::DEST, 0>, Then<Count, 1>, Ldptr1, Jump>;
template <uint8_t Count>
using Counts = RunRows<RunOf<First<Count, 1>, Then<code::INCR, 1>, Ldptr1, Jump>,
                       RunOf<First<Count, 1>, Then<code::DECR, 1>, Ldptr1, Jump>,
                       RunOf<First<Count, 1>, Ldptr1, Jump>, Back<Count>>;
// An element appended, its index and the count left counted, and the JUMP back.
using Append =
    RunOf<First<code::APPEND, 2>, Then<code::INCR, 1>, Then<code::DECR, 1>, Ldptr1, Jump>;
// A constant loaded, summed and copied.
template <uint8_t Sum>
using Summed =
    RunOf<First<code::LDPTR1, 2>, Then<code::CONST, 2>, Then<Sum, 3>, Then<code::COPY, 2>>;
template <uint8_t Sum>
using Sums =
    RunRows<Summed<Sum>, RunOf<First<code::LDPTR1, 2>, Then<code::CONST, 2>, Then<Sum, 3>>>;
// A loop's whole turn: the list of a range built, and its walk with a sum for a body.
template <uint8_t Cmp> using Builds = RunRows<Chained<Test<Cmp>, Append>>;
template <uint8_t Body, uint8_t Count>
using Walks = RunRows<Chained<Test<code::LT, Then<code::NOT, 2>>, Summed<Body>, Back<Count>>,
                      Chained<Test<code::LT, Then<code::NOT, 2>>, Summed<Body>>,
                      Chained<Summed<Body>, Back<Count>>>;

// The longer of two rows with the same start comes first.
using RunList =
    typename fused_pairs::Joined<Walks<code::ADD, code::INCR>, Walks<code::SUB, code::INCR>,
                                 Builds<code::EQ>, Tests<code::LT>, Tests<code::GT>,
                                 Tests<code::EQ>, Counts<code::INCR>, Counts<code::DECR>,
                                 RunRows<Append>, Sums<code::ADD>, Sums<code::SUB>>::type;

// The first row that starts at the first of `from`, else none. A step of 0.3.2 costs what its
// row in the table says, JUMPI's base aside: one may stand anywhere in a run.
template <class... Rows> Code::Run run_in(std::span<const Instruction> from, RunRows<Rows...>) {
    Code::Run r;
    ((fused_pairs::matches<Runs>(from, Rows{}) &&
      (r = {fused_pairs::run_handler<Runs>(Rows{}), fused_pairs::length_of(Rows{})}, true)) ||
     ...);
    return r;
}

} // namespace

uint64_t BaseCost(uint8_t op) {
    return Runs::base(op);
}

InstructionFunc FusedPair(const Instruction& first, const Instruction& second) {
    return fused_pairs::pair<Pairs>(first, second);
}

Code::Run FusedRun(std::span<const Instruction> from) {
    Code::Run r = run_in(from, RunList{});
    if (r.run == nullptr && from.size() >= 2) {
        r = {FusedPair(from[0], from[1]), 2};
    }
    return r;
}

} // namespace ulvo::runtime::v032
