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
//     static uint64_t base(uint8_t op);                                         // base cost
// and, where its opcodes or pairs are others than those below, its own rows:
//     using FirstRows = Firsts<...>;
//     using SecondCodes = Seconds<...>;
// A first's quick success costs its opcode's base, the whole of it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "ulvo/runtime/common/effort_table.h"
#include "ulvo/runtime/common/loop.h"

namespace ulvo::runtime::fused_pairs {

using Args = std::span<const uint8_t>;
using Quick = std::optional<Continuation>;

template <class Scope> using QuickPath = Quick (*)(Scope&, Args);
template <class Scope> using QuickPaths = std::array<QuickPath<Scope>, 256>;

// The opcodes of the pairs, the same in every generation that fuses them.
namespace code {
inline constexpr uint8_t DEST = 1, JUMP = 2, JUMPI = 3, LDPTR1 = 17, COPY = 36, LMAKE = 43, LT = 68,
                         GT = 69, EQ = 70, NOT = 98, INCR = 112, DECR = 113, ADD = 114, SUB = 115;
} // namespace code

// A first: its opcode and the operand bytes it has (the second's follow them).
template <uint8_t Op, std::size_t N> struct First {
    static constexpr uint8_t op = Op;
    static constexpr std::size_t n = N;
};
template <class... Rows> struct Firsts {};
template <uint8_t... Ops> struct Seconds {};

// A pointer loaded for the JUMP, JUMPI or LMAKE that reads it, a comparison or NOT followed
// by NOT, a sum, count or DEST followed by a count, NOT or COPY.
using FirstRows =
    Firsts<First<code::LDPTR1, 2>, First<code::DEST, 0>, First<code::NOT, 2>, First<code::INCR, 1>,
           First<code::DECR, 1>, First<code::ADD, 3>, First<code::SUB, 3>, First<code::LT, 3>,
           First<code::GT, 3>, First<code::EQ, 3>>;
using SecondCodes =
    Seconds<code::JUMP, code::JUMPI, code::LMAKE, code::NOT, code::INCR, code::DECR, code::COPY>;

// The rows of a generation that names its own (G::FirstRows, G::SecondCodes), else those above.
template <class G> struct RowsOf {
    using FirstRows = fused_pairs::FirstRows;
    using SecondCodes = fused_pairs::SecondCodes;
};
template <class G>
requires requires {
    typename G::FirstRows;
}
struct RowsOf<G> {
    using FirstRows = typename G::FirstRows;
    using SecondCodes = typename G::SecondCodes;
};

template <class G>
[[gnu::noinline]] Continuation first_alone(typename G::Scope& s, Args a, uint8_t op) {
    return G::handlers()[op](s, a);
}

// A quick path called by name, so that it is inlined into the pair.
template <auto Path, class Scope> [[gnu::always_inline]] inline Quick run_quick(Scope& s, Args a) {
    return Path(s, a);
}

template <class G, class First, uint8_t Second> Continuation fused(typename G::Scope& s, Args a) {
    const Args first = a.first(First::n);
    if (const Quick c = run_quick<G::quick[First::op]>(s, first)) [[likely]] {
        if (const Quick d = run_quick<G::quick[Second]>(s, a.subspan(First::n))) [[likely]] {
            return Continuation::paired(*d, G::base(Second));
        }
        return *c;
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
      (h = after<G, Rows>(second.Op, typename RowsOf<G>::SecondCodes{}), true)) ||
     ...);
    return h;
}

// The handler of the two instructions as one step, or null where they run one by one.
template <class G>
InstructionFunc<typename G::Scope> pair(const Instruction& first, const Instruction& second) {
    return pair_of<G>(first, second, typename RowsOf<G>::FirstRows{});
}

} // namespace ulvo::runtime::fused_pairs
