// Frequent instruction pairs run as one step: the first's quick path, then the second's. A
// first is charged its base once its quick path holds, and its work (a comparison's method
// charge among it) comes before that charge as it does alone; a second's quick path touches
// registers alone and cannot fail, so that it may run before the first is charged. Where the
// first's quick path does not apply, its handler runs alone; where the second's does not, the
// first is done alone and the second runs from its own step.

#include <cstddef>
#include <tuple>

#include "ulvo/runtime/v071/interp/handlers/quick.h"

namespace ulvo::runtime::v071 {

namespace {

using namespace handler_support;
using quick::Quick;

// An opcode, the operand bytes it has as a first (the second's follow), and its quick path.
template <uint8_t Op, std::size_t N, Quick (*Run)(Callscope&, Args)> struct Row {
    static constexpr uint8_t op = Op;
    static constexpr std::size_t n = N;
    [[gnu::always_inline]] static Quick run(Callscope& s, Args a) { return Run(s, a); }
};

using direct::Arith;

using Firsts =
    std::tuple<Row<op::LDPTR1, 2, quick::ldptr1>, Row<op::DEST, 0, quick::dest>,
               Row<op::NOT, 2, quick::not_>, Row<op::INCR, 1, quick::arith<Arith::Incr>>,
               Row<op::DECR, 1, quick::arith<Arith::Decr>>,
               Row<op::ADD, 3, quick::arith<Arith::Add>>, Row<op::SUB, 3, quick::arith<Arith::Sub>>,
               Row<op::LT, 3, quick::compare<4>>, Row<op::GT, 3, quick::compare<5>>,
               Row<op::EQ, 3, quick::compare<6>>>;

using Seconds =
    std::tuple<Row<op::JUMP, 1, quick::jump>, Row<op::JUMPI, 2, quick::jumpi>,
               Row<op::LMAKE, 2, quick::lmake>, Row<op::NOT, 2, quick::not_>,
               Row<op::INCR, 1, quick::arith<Arith::Incr>>,
               Row<op::DECR, 1, quick::arith<Arith::Decr>>, Row<op::COPY, 2, quick::copy>>;

[[gnu::noinline]] Continuation first_alone(Callscope& s, Args a, uint8_t code) {
    return NewInstructionSet()[code](s, a);
}

template <class First, class Second> Continuation fused(Callscope& s, Args a) {
    const Args first = a.first(First::n);
    if (const Quick c = First::run(s, first)) [[likely]] {
        if (const Quick d = Second::run(s, a.subspan(First::n))) [[likely]] {
            return Continuation::paired(*d, kEffort.base(Second::op));
        }
        return *c;
    }
    return first_alone(s, first, First::op);
}

template <class First, class... Seconds> Handler after(uint8_t second) {
    Handler h = nullptr;
    ((second == Seconds::op && (h = fused<First, Seconds>, true)) || ...);
    return h;
}

template <class... Firsts, class... Seconds>
Handler pair_of(const Instruction& first, const Instruction& second, std::tuple<Firsts...>*,
                std::tuple<Seconds...>*) {
    Handler h = nullptr;
    ((first.Op == Firsts::op && first.Args.size() == Firsts::n &&
      (h = after<Firsts, Seconds...>(second.Op), true)) ||
     ...);
    return h;
}

// Every first is charged its base alone.
template <class... Rows> constexpr bool unpriced(std::tuple<Rows...>*) {
    return (!priced_opcode(Rows::op) && ...);
}
static_assert(unpriced(static_cast<Firsts*>(nullptr)));

} // namespace

Handler FusedPair(const Instruction& first, const Instruction& second) {
    return pair_of(first, second, static_cast<Firsts*>(nullptr), static_cast<Seconds*>(nullptr));
}

} // namespace ulvo::runtime::v071
