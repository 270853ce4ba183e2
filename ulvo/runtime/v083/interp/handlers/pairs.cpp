// The frequent instruction pairs and runs 0.8.3 runs as one step.

#include "ulvo/runtime/common/fused_pairs.h"
#include "ulvo/runtime/v083/interp/handlers/quick.h"

namespace ulvo::runtime::v083 {

namespace {

using namespace handler_support;

struct Generation {
    using Scope = Callscope;
    static constexpr fused_pairs::QuickPaths<Callscope> quick = [] {
        fused_pairs::QuickPaths<Callscope> t{};
        t[op::LDPTR1] = quick::ldptr<1>;
        t[op::DEST] = quick::dest;
        t[op::NOT] = quick::not_;
        t[op::INCR] = quick::arith<op::INCR>;
        t[op::DECR] = quick::arith<op::DECR>;
        t[op::ADD] = quick::arith<op::ADD>;
        t[op::SUB] = quick::arith<op::SUB>;
        t[op::LT] = quick::compare<op::LT>;
        t[op::GT] = quick::compare<op::GT>;
        t[op::EQ] = quick::compare<op::EQ>;
        t[op::JUMP] = quick::jump;
        t[op::JUMPI] = quick::jumpi;
        t[op::LMAKE] = quick::lmake;
        t[op::COPY] = quick::copy;
        return t;
    }();
    // A comparison charges its method and an append takes an entry before the run is charged.
    template <uint8_t Op>
    requires(Op == op::LT || Op == op::GT || Op == op::EQ || Op == op::APPEND)
        [[gnu::always_inline]] static quick::Quick
        quick_after(Callscope& s, Args a, uint64_t pending) {
        if constexpr (Op == op::APPEND) {
            return quick::append_after(s, a, pending);
        } else {
            return quick::compare_after<Op>(s, a, pending);
        }
    }
    static constexpr auto& handlers = NewInstructionSet;
    static uint64_t base(uint8_t code) { return kPricedBase[code].base; }

    template <uint8_t Op, std::size_t N> using T = fused_pairs::Then<Op, N>;
    using Dest = fused_pairs::First<op::DEST, 0>;
    using Ldptr1 = T<op::LDPTR1, 2>;
    // A loop's whole turn from its DEST: over a list, its test, the constant added and copied,
    // the count and the JUMP back; a list built, its test, the APPEND, two counts and the
    // JUMP back. Then a DEST and the test alone.
    template <uint8_t Cmp>
    using Turns = fused_pairs::RunRows<
        fused_pairs::RunOf<Dest, T<Cmp, 3>, T<op::NOT, 2>, Ldptr1, T<op::JUMPI, 2>, Ldptr1,
                           T<op::LMAKE, 2>, T<op::ADD, 3>, T<op::COPY, 2>, T<op::DEST, 0>,
                           T<op::INCR, 1>, Ldptr1, T<op::JUMP, 1>>,
        fused_pairs::RunOf<Dest, T<Cmp, 3>, Ldptr1, T<op::JUMPI, 2>, T<op::APPEND, 2>,
                           T<op::INCR, 1>, T<op::DECR, 1>, Ldptr1, T<op::JUMP, 1>>,
        fused_pairs::RunOf<Dest, T<Cmp, 3>, T<op::NOT, 2>, Ldptr1, T<op::JUMPI, 2>>,
        fused_pairs::RunOf<Dest, T<Cmp, 3>, Ldptr1, T<op::JUMPI, 2>>>;
    using RunList = typename fused_pairs::Joined<Turns<op::LT>, Turns<op::GT>, Turns<op::EQ>,
                                                 fused_pairs::RunList>::type;
};

} // namespace

BoundRoutine::Run FusedRun(std::span<const Instruction> from) {
    return fused_pairs::run<Generation>(from);
}

} // namespace ulvo::runtime::v083
