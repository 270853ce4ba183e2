#pragma once

// Frequent instruction pairs run as one step: the first's quick path, then the second's. A
// first is charged its base once its quick path holds, and its work (a comparison's method
// charge among it) comes before that charge as it does alone; a second's quick path touches
// registers alone and cannot fail, so that it may run before the first is charged. Where the
// first's quick path does not apply, its handler runs alone; where the second's does not, the
// first is done alone and the second runs from its own step.
//
// A quick path does its instruction's whole work and gives the continuation, or gives none
// having done nothing. A generation that fuses the pairs gives a traits type G:
//     using Scope = ...;
//     static constexpr QuickPaths<Scope> quick;  // the quick path of each opcode of the pairs
//     static const InstructionSet<Scope>& handlers();                          // its handlers
//     static constexpr uint64_t base(uint8_t op);                               // base cost
// and its rows, those below (PairRows, RunsOf) over its own codes or others:
//     using FirstRows = Firsts<...>;
//     using SecondCodes = Seconds<...>;
//     using RunList = RunRows<...>;  // where it runs `run`
// A first's quick success costs its opcode's base, the whole of it.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ulvo/runtime/common/effort_table.h"
#include "ulvo/runtime/common/loop.h"
#include "ulvo/runtime/common/op_info.h"

namespace ulvo::runtime::fused_pairs {

using Args = std::span<const uint8_t>;
using Quick = std::optional<Continuation>;

template <class Scope> using QuickPath = Quick (*)(Scope&, Args);
template <class Scope> using QuickPaths = std::array<QuickPath<Scope>, 256>;

// The opcodes of the pairs and runs below, as a generation numbers them.
struct PairCodes {
    uint8_t DEST, JUMP, JUMPI, LDPTR1, COPY, LMAKE, LT, GT, EQ, NOT, INCR, DECR, ADD, SUB, MUL,
        MOD, PMAKE, APPEND;
};
// The same, read from a generation's opcode rows by mnemonic.
template <class Rows> constexpr PairCodes pair_codes(const Rows& rows) {
    const auto c = [&](std::string_view name) { return code_of(rows, name); };
    return {c("DEST"), c("JUMP"), c("JUMPI"), c("LDPTR1"), c("COPY"), c("LMAKE"), c("LT"),
            c("GT"),   c("EQ"),   c("NOT"),   c("INCR"),   c("DECR"), c("ADD"),   c("SUB"),
            c("MUL"),  c("MOD"),  c("PMAKE"), c("APPEND")};
}

// A first: its opcode and the operand bytes it has (the second's follow them).
template <uint8_t Op, std::size_t N> struct First {
    static constexpr uint8_t op = Op;
    static constexpr std::size_t n = N;
};
template <class... Rows> struct Firsts {};
template <uint8_t... Ops> struct Seconds {};

// Any step of register work (a pointer or zero loaded, arithmetic, a count, DEST, NOT, a
// comparison or an append) followed by one that touches registers alone: a jump, a constant,
// arithmetic, a count, a NOT, COPY, DEST or a pointer or zero loaded.
template <PairCodes C> struct PairRows {
    using FirstRows =
        Firsts<First<C.LDPTR1, 2>, First<C.DEST, 0>, First<C.NOT, 2>, First<C.INCR, 1>,
               First<C.DECR, 1>, First<C.ADD, 3>, First<C.SUB, 3>, First<C.MUL, 3>,
               First<C.MOD, 3>, First<C.PMAKE, 2>, First<C.APPEND, 2>, First<C.LT, 3>,
               First<C.GT, 3>, First<C.EQ, 3>>;
    using SecondCodes = Seconds<C.JUMP, C.JUMPI, C.LMAKE, C.NOT, C.INCR, C.DECR, C.COPY, C.DEST,
                                C.LDPTR1, C.PMAKE, C.ADD, C.SUB, C.MUL, C.MOD>;
};

// The generation's handlers, once read: a first whose quick path does not apply runs its own
// handler, and its pair or run says that it ran alone.
template <class G> inline std::atomic<const InstructionSet<typename G::Scope>*> handler_table{};

template <class G>
[[gnu::noinline]] Continuation first_bound(typename G::Scope& s, Args a, uint8_t op) {
    const InstructionSet<typename G::Scope>& set = G::handlers();
    handler_table<G>.store(&set, std::memory_order_relaxed);
    return set[op](s, a);
}

template <class G>
[[gnu::noinline]] Continuation first_alone(typename G::Scope& s, Args a, uint8_t op) {
    const InstructionSet<typename G::Scope>* set = handler_table<G>.load(std::memory_order_relaxed);
    if (set == nullptr) [[unlikely]] {
        return Continuation::alone(first_bound<G>(s, a, op));
    }
    return Continuation::alone((*set)[op](s, a));
}

// An opcode's base cost, known when its pair or run is compiled.
template <class G, uint8_t Op> inline constexpr uint64_t base_of = G::base(Op);

// A quick path called by name, so that it is inlined into the pair.
template <auto Path, class Scope> [[gnu::always_inline]] inline Quick run_quick(Scope& s, Args a) {
    return Path(s, a);
}

template <class G, class First, uint8_t Second> Continuation fused(typename G::Scope& s, Args a) {
    const Args first = a.first(First::n);
    if (const Quick c = run_quick<G::quick[First::op]>(s, first)) [[likely]] {
        if (const Quick d = run_quick<G::quick[Second]>(s, a.subspan(First::n))) [[likely]] {
            return d->ok_only() ? Continuation::whole(d->cost(base_of<G, Second>))
                                : Continuation::paired(*d, base_of<G, Second>);
        }
        return Continuation::alone(*c);
    }
    return first_alone<G>(s, first, First::op);
}

template <class G, class First, uint8_t... Ops>
InstructionFunc<typename G::Scope> after(uint8_t second, Seconds<Ops...>) {
    InstructionFunc<typename G::Scope> h = nullptr;
    ((second == Ops && (h = fused<G, First, Ops>, true)) || ...);
    return h;
}

template <class G, class... Rows>
InstructionFunc<typename G::Scope> pair_of(const Instruction& first, const Instruction& second,
                                           Firsts<Rows...>) {
    // Every first is charged its base alone.
    static_assert((!priced_opcode(Rows::op) && ...));
    InstructionFunc<typename G::Scope> h = nullptr;
    ((first.Op == Rows::op && first.Args.size() == Rows::n &&
      (h = after<G, Rows>(second.Op, typename G::SecondCodes{}), true)) ||
     ...);
    return h;
}

// The handler of the two instructions as one step, or null where they run one by one.
template <class G>
InstructionFunc<typename G::Scope> pair(const Instruction& first, const Instruction& second) {
    return pair_of<G>(first, second, typename G::FirstRows{});
}

// Longer runs: a first and seconds in turn, as a pair's, each with the operand bytes it has.
// Every one but the last costs its base alone. The run stops at a second whose quick path
// does not apply, having done the ones before it, and past a jump taken or a priced step that
// costs more than its base; the loop goes on from the step after the last one done.
template <uint8_t Op, std::size_t N> struct Then {
    static constexpr uint8_t op = Op;
    static constexpr std::size_t n = N;
};
template <class First, class... Seconds> struct RunOf {};
template <class... Runs> struct RunRows {};

// A count, a pair of counts or a DEST with one, then a JUMP back; an element appended and
// counted; a constant loaded, summed and copied: in any generation's numbering.
template <uint8_t Dest, uint8_t Count, uint8_t Load, uint8_t Jump>
using BackOf = RunOf<First<Dest, 0>, Then<Count, 1>, Then<Load, 2>, Then<Jump, 1>>;
template <uint8_t Count, uint8_t Incr, uint8_t Decr, uint8_t Dest, uint8_t Load, uint8_t Jump>
using CountsOf =
    RunRows<RunOf<First<Count, 1>, Then<Incr, 1>, Then<Load, 2>, Then<Jump, 1>>,
            RunOf<First<Count, 1>, Then<Decr, 1>, Then<Load, 2>, Then<Jump, 1>>,
            RunOf<First<Count, 1>, Then<Load, 2>, Then<Jump, 1>>, BackOf<Dest, Count, Load, Jump>>;
// An element appended, its index and the count left counted, and the JUMP back.
template <uint8_t Append, uint8_t Incr, uint8_t Decr, uint8_t Load, uint8_t Jump>
using AppendedOf =
    RunOf<First<Append, 2>, Then<Incr, 1>, Then<Decr, 1>, Then<Load, 2>, Then<Jump, 1>>;
template <uint8_t Sum, uint8_t Load, uint8_t Constant, uint8_t Copy>
using SummedOf = RunOf<First<Load, 2>, Then<Constant, 2>, Then<Sum, 3>, Then<Copy, 2>>;
template <uint8_t Sum, uint8_t Load, uint8_t Constant, uint8_t Copy>
using SumsOf = RunRows<SummedOf<Sum, Load, Constant, Copy>,
                       RunOf<First<Load, 2>, Then<Constant, 2>, Then<Sum, 3>>>;

template <class... Lists> struct Joined;
template <class... A> struct Joined<RunRows<A...>> { using type = RunRows<A...>; };
template <class... A, class... B, class... Rest>
struct Joined<RunRows<A...>, RunRows<B...>, Rest...> {
    using type = typename Joined<RunRows<A..., B...>, Rest...>::type;
};

// A comparison, with its NOT, tested by a JUMPI; the counts and the append above, and the sums
// above of each arithmetic step. The longer of two rows with the same start comes first.
template <PairCodes C> struct RunsOf {
    using Load = Then<C.LDPTR1, 2>;
    template <uint8_t Cmp>
    using Tests = RunRows<RunOf<First<Cmp, 3>, Then<C.NOT, 2>, Load, Then<C.JUMPI, 2>>,
                          RunOf<First<Cmp, 3>, Load, Then<C.JUMPI, 2>>>;
    template <uint8_t Count>
    using Counts = CountsOf<Count, C.INCR, C.DECR, C.DEST, C.LDPTR1, C.JUMP>;
    template <uint8_t Sum> using Sums = SumsOf<Sum, C.LDPTR1, C.LMAKE, C.COPY>;
    using type = typename Joined<Tests<C.LT>, Tests<C.GT>, Tests<C.EQ>, Counts<C.INCR>,
                                 Counts<C.DECR>,
                                 RunRows<AppendedOf<C.APPEND, C.INCR, C.DECR, C.LDPTR1, C.JUMP>>,
                                 Sums<C.ADD>, Sums<C.SUB>, Sums<C.MUL>, Sums<C.MOD>>::type;
};

// A DEST, where jumps land, before any run of a list that it does not lead already: the same
// run led by it.
template <uint8_t Dest, class Row> struct Led { using type = RunRows<>; };
template <uint8_t Dest, class F, class... Seconds>
requires(F::op != Dest) struct Led<Dest, RunOf<F, Seconds...>> {
    using type = RunRows<RunOf<First<Dest, 0>, Then<F::op, F::n>, Seconds...>>;
};
template <uint8_t Dest, class List> struct LedRows;
template <uint8_t Dest, class... Rows> struct LedRows<Dest, RunRows<Rows...>> {
    using type = typename Joined<RunRows<>, typename Led<Dest, Rows>::type...>::type;
};

// A second whose quick path reaches past the registers (a charge of its own, an entry taken)
// runs only where the steps before it would all be charged: a generation that has such seconds
// gives them a path told what the run has yet to charge before them, which does nothing where
// the meter has not that room:
//     template <uint8_t Op> static Quick quick_after(Scope&, Args, uint64_t pending);
template <class G, uint8_t Op> constexpr bool after_path() {
    return requires(typename G::Scope & s, Args a) {
        G::template quick_after<Op>(s, a, 0);
    };
}
// A JUMP through the register that the step before it in its run loaded with a pointer (an
// LDPTR1 of it): its quick path would read that pointer and jump to it, which is known when the
// run is bound. Where it is a DEST, the run is bound with the JUMP as this row, which reads
// nothing and succeeds at the JUMP's base, and the loop goes on at the DEST as it would past the
// jump.
template <class Row> struct Landed {
    static constexpr uint8_t op = Row::op;
    static constexpr std::size_t n = Row::n;
};
template <class Row> constexpr bool is_landed = false;
template <class Row> constexpr bool is_landed<Landed<Row>> = true;

template <class G, class Row>
[[gnu::always_inline]] inline Quick second(typename G::Scope& s, Args a, uint64_t pending) {
    if constexpr (is_landed<Row>) {
        return Continuation::done();
    } else if constexpr (after_path<G, Row::op>()) {
        return G::template quick_after<Row::op>(s, a, pending);
    } else {
        return run_quick<G::quick[Row::op]>(s, a);
    }
}

// One second of a run after the steps done, the first of which costs `first`: false where the
// run stops before it, or after it where it is priced and costs more than its base.
template <class G, class Row>
[[gnu::always_inline]] inline bool then(typename G::Scope& s, Args a, uint64_t first,
                                        std::size_t& at, Continuation& last, uint64_t& seconds,
                                        unsigned& extra) {
    if (!last.ok_only()) {
        return false;
    }
    const Quick d = second<G, Row>(s, a.subspan(at, Row::n), first + seconds);
    if (!d) {
        return false;
    }
    at += Row::n;
    constexpr uint64_t base = base_of<G, Row::op>;
    const uint64_t cost = d->cost(base);
    seconds += cost;
    last = *d;
    ++extra;
    return !priced_opcode(Row::op) || cost == base;
}

// What a run gives that did its first, which gave `first`, and `extra` of its `length` seconds.
constexpr Continuation finished(Continuation first, uint64_t seconds, Continuation last,
                                unsigned extra, std::size_t length) {
    if (extra == 0) {
        return Continuation::alone(first);
    }
    return extra == length && last.ok_only() ? Continuation::whole(seconds)
                                             : Continuation::run(seconds, last, extra);
}

template <class G, class First, class... Seconds>
Continuation run_of(typename G::Scope& s, Args a) {
    const Args first = a.first(First::n);
    const Quick c = run_quick<G::quick[First::op]>(s, first);
    if (!c) [[unlikely]] {
        return first_alone<G>(s, first, First::op);
    }
    std::size_t at = First::n;
    Continuation last = *c;
    uint64_t seconds = 0;
    unsigned extra = 0;
    constexpr uint64_t base = (after_path<G, Seconds::op>() || ...) ? base_of<G, First::op> : 0;
    (then<G, Seconds>(s, a, base, at, last, seconds, extra) && ...);
    return finished(*c, seconds, last, extra, sizeof...(Seconds));
}

template <class G, class First, class... Seconds>
bool matches(std::span<const Instruction> from, RunOf<First, Seconds...>) {
    constexpr std::size_t length = 1 + sizeof...(Seconds);
    if (from.size() < length || from[0].Op != First::op || from[0].Args.size() != First::n) {
        return false;
    }
    std::size_t i = 1;
    return ((from[i].Op == Seconds::op && from[i++].Args.size() == Seconds::n) && ...);
}

// A first costs its base alone; a priced second that costs more ends its run.
template <class First, class... Seconds> constexpr bool unpriced_first(RunOf<First, Seconds...>) {
    return !priced_opcode(First::op);
}

template <class G, class First, class... Seconds>
InstructionFunc<typename G::Scope> run_handler(RunOf<First, Seconds...>) {
    return run_of<G, First, Seconds...>;
}
template <class First, class... Seconds> constexpr std::size_t length_of(RunOf<First, Seconds...>) {
    return 1 + sizeof...(Seconds);
}

// Whether a row ends in a pointer loaded and a JUMP, which may go through it.
template <class G, class First, class... Seconds>
constexpr bool may_land(RunOf<First, Seconds...>) {
    constexpr std::array<uint8_t, 1 + sizeof...(Seconds)> ops{First::op, Seconds::op...};
    constexpr std::array<std::size_t, 1 + sizeof...(Seconds)> ns{First::n, Seconds::n...};
    constexpr std::size_t k = sizeof...(Seconds);
    return ops[k] == G::codes.JUMP && ns[k] == 1 && ops[k - 1] == G::codes.LDPTR1 && ns[k - 1] == 2;
}
// The row with its last step Landed.
template <class Row, class Index> struct LandLast;
template <class First, class... Seconds, std::size_t... I>
struct LandLast<RunOf<First, Seconds...>, std::index_sequence<I...>> {
    using type =
        RunOf<First, std::conditional_t<I + 1 == sizeof...(Seconds), Landed<Seconds>, Seconds>...>;
};
template <class Row> struct LandedRowOf;
template <class First, class... Seconds> struct LandedRowOf<RunOf<First, Seconds...>> {
    using type =
        typename LandLast<RunOf<First, Seconds...>, std::index_sequence_for<Seconds...>>::type;
};
template <class Row> using LandedRow = typename LandedRowOf<Row>::type;

// The run of a row bound at the first of `from` with `handler`, and where the row may land and
// its JUMP goes through the register its LDPTR1 loaded, the row landed, bound with what `make`
// gives for it, and the pointer.
template <class G, class Row, class Make>
typename BoundCode<typename G::Scope>::Run bound_run(std::span<const Instruction> from, Row row,
                                                     InstructionFunc<typename G::Scope> handler,
                                                     Make make) {
    typename BoundCode<typename G::Scope>::Run r{handler, length_of(row)};
    if constexpr (may_land<G>(Row{})) {
        const Instruction& load = from[length_of(row) - 2];
        if (from[length_of(row) - 1].Args[0] == load.Args[0]) {
            r.landed = make(LandedRow<Row>{});
            r.to = load.Args[1];
        }
    }
    return r;
}

template <class G, class... Runs>
typename BoundCode<typename G::Scope>::Run run_in(std::span<const Instruction> from,
                                                  RunRows<Runs...>) {
    static_assert((unpriced_first(Runs{}) && ...));
    typename BoundCode<typename G::Scope>::Run r;
    const auto make = [](auto row) { return run_handler<G>(row); };
    ((matches<G>(from, Runs{}) &&
      (r = bound_run<G>(from, Runs{}, run_handler<G>(Runs{}), make), true)) ||
     ...);
    return r;
}

// The pair that starts at the first of `from` as a run of two, or none; a pointer loaded and a
// JUMP through it as a row of two, which may land.
template <class G>
typename BoundCode<typename G::Scope>::Run paired(std::span<const Instruction> from) {
    typename BoundCode<typename G::Scope>::Run r;
    if (from.size() < 2) {
        return r;
    }
    r = {pair<G>(from[0], from[1]), 2};
    using Jump = RunOf<First<G::codes.LDPTR1, 2>, Then<G::codes.JUMP, 1>>;
    if (r.run != nullptr && matches<G>(from, Jump{})) {
        r = bound_run<G>(from, Jump{}, r.run, [](auto row) { return run_handler<G>(row); });
    }
    return r;
}

// The run that starts at the first of `from`, else the run after a DEST there led by it, else
// its pair, else none.
template <class G>
typename BoundCode<typename G::Scope>::Run run(std::span<const Instruction> from) {
    auto r = run_in<G>(from, typename G::RunList{});
    if (r.run == nullptr && !from.empty() && from[0].Op == G::codes.DEST) {
        r = run_in<G>(from, typename LedRows<G::codes.DEST, typename G::RunList>::type{});
    }
    if (r.run == nullptr) {
        r = paired<G>(from);
    }
    return r;
}

} // namespace ulvo::runtime::fused_pairs
