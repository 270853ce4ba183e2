// The frequent instruction pairs and runs 0.7.1 runs as one step.

#include "ulvo/runtime/common/fused_pairs.h"
#include "ulvo/runtime/v071/interp/handlers/quick.h"

namespace ulvo::runtime::v071 {

namespace {

using namespace handler_support;
using direct::Arith;

// The traits that fused_pairs::run is instantiated with: it binds the shared pair machinery to
// this runtime's scope, quick paths, opcode rows, handlers and base costs.
struct Generation {
    using Scope = Callscope;
    // Indexed by opcode and built at compile time. Opcodes not assigned here keep the
    // value-initialised entry; DIV and GETIDX are among them, although handlers.h declares quick
    // handlers for both.
    static constexpr fused_pairs::QuickPaths<Callscope> quick = [] {
        fused_pairs::QuickPaths<Callscope> t{};
        t[op::LDPTR1] = quick::ldptr1;
        t[op::DEST] = quick::dest;
        t[op::NOT] = quick::not_;
        t[op::INCR] = quick::arith<Arith::Incr>;
        t[op::DECR] = quick::arith<Arith::Decr>;
        t[op::ADD] = quick::arith<Arith::Add>;
        t[op::SUB] = quick::arith<Arith::Sub>;
        t[op::MUL] = quick::arith<Arith::Mul>;
        t[op::MOD] = quick::arith<Arith::Mod>;
        t[op::PMAKE] = quick::pmake;
        t[op::APPEND] = quick::append;
        t[op::LT] = quick::compare<4>;
        t[op::GT] = quick::compare<5>;
        t[op::EQ] = quick::compare<6>;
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
        // Turns the opcode into the method code: the 4, 5 and 6 used for LT, GT and EQ in the
        // table above correspond to opcodes 68, 69 and 70. Renumbering either side breaks this
        // subtraction.
        return quick::compare_after<Op - 64>(s, a, pending);
    }
    // The row, second-code and run types below all derive from this constant, so they follow
    // kRows071 without separate edits.
    static constexpr fused_pairs::PairCodes codes = fused_pairs::pair_codes(kRows071);
    using FirstRows = fused_pairs::PairRows<codes>::FirstRows;
    using SecondCodes = fused_pairs::PairRows<codes>::SecondCodes;
    using RunList = fused_pairs::RunsOf<codes>::type;
    static constexpr auto& handlers = NewInstructionSet;
    static constexpr uint64_t base(uint8_t code) { return kEffort.base(code); }
};

} // namespace

// The one function here visible to other files; Generation stays local to this one.
BoundRoutine::Run FusedRun(std::span<const Instruction> from) {
    return fused_pairs::run<Generation>(from);
}

} // namespace ulvo::runtime::v071
