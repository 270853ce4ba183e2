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
        t[op::MUL] = quick::arith<op::MUL>;
        t[op::MOD] = quick::arith<op::MOD>;
        t[op::PMAKE] = quick::pmake;
        t[op::APPEND] = quick::append;
        t[op::LT] = quick::compare<op::LT>;
        t[op::GT] = quick::compare<op::GT>;
        t[op::EQ] = quick::compare<op::EQ>;
        t[op::JUMP] = quick::jump;
        t[op::JUMPI] = quick::jumpi;
        t[op::LMAKE] = quick::lmake;
        t[op::COPY] = quick::copy;
        return t;
    }();
    // A comparison charges its method before the run is charged.
    template <uint8_t Op>
    requires(Op == op::LT || Op == op::GT || Op == op::EQ)
        [[gnu::always_inline]] static quick::Quick
        quick_after(Callscope& s, Args a, uint64_t pending) {
        return quick::compare_after<Op>(s, a, pending);
    }
    static constexpr auto& handlers = NewInstructionSet;
    static constexpr uint64_t base(uint8_t code) { return kEffort.base(code); }

    static constexpr fused_pairs::PairCodes codes = fused_pairs::pair_codes(kRows083);
    using FirstRows = fused_pairs::PairRows<codes>::FirstRows;
    using SecondCodes = fused_pairs::PairRows<codes>::SecondCodes;
    using RunList = fused_pairs::RunsOf<codes>::type;
};

} // namespace

BoundRoutine::Run FusedRun(std::span<const Instruction> from) {
    return fused_pairs::run<Generation>(from);
}

} // namespace ulvo::runtime::v083
