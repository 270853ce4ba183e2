// Optimizing one function at level 2: register reuse, copy folding and removal of
// disposable instructions over code shaped like the compiler's, whose temporaries each live
// for a few instructions.
#include <benchmark/benchmark.h>

#include "ulvo/codegen/function/function.h"

namespace {

using namespace ulvo;
using namespace ulvo::codegen;

// Builds a synthetic instruction list once per benchmark run, then in each timed iteration copies
// it into a new Function and optimizes that copy at level 2. Both benchmarks go through the same
// driver and differ only in whether labels and jumps are mixed into the list. A register carries
// its slot number both as its id and as its alloc, so two registers made from the same slot stand
// for the same one.
Register at(std::uint64_t slot) {
    Register r = Register::new_with_var(RegisterId(slot), Type::U64(), {});
    r.alloc = slot;
    return r;
}

// Eight variables, then statements that compute into fresh temporaries and copy into a
// variable; with `loops`, every 40 instructions close a loop back to a label.
std::vector<Instruction> function(std::size_t length, bool loops) {
    std::vector<Instruction> out;
    // The loop below tests the length only before a statement, so the list can run over: at most
    // three instructions for the statement, three for a closed loop and the final Term, which from
    // length - 1 ends at length + 6.
    out.reserve(length + 8);
    for (std::uint64_t v = 0; v < 8; ++v)
        out.push_back(Instruction::Obtain(at(v), Slot(static_cast<std::uint8_t>(v))));
    // Slots 0 to 7 belong to the variables, so temporaries count up from 8 and no slot is handed
    // out twice.
    std::uint64_t next = 8;
    std::size_t head = out.size();
    std::uint64_t label = 0;
    if (loops)
        out.push_back(Instruction::Dest(LabelId(label++)));
    for (std::size_t i = 0; out.size() < length; ++i) {
        // The two variables always differ, because b - a is 2i + 1 modulo 8, which is odd: i = 3
        // gives a = 3 and b = 2. Two slots are taken each round even where only t is used.
        std::uint64_t a = i % 8, b = (i * 3 + 1) % 8, t = next++, u = next++;
        switch (i % 5) {
        case 0:
            out.push_back(Instruction::Add(at(t), at(a), at(b)));
            out.push_back(Instruction::Copy(at(b), at(t)));
            break;
        case 1:
            out.push_back(Instruction::Getfld(at(t), at(a), Slot(1)));
            out.push_back(Instruction::Band(at(u), at(t), at(b)));
            out.push_back(Instruction::Copy(at(a), at(u)));
            break;
        case 2:
            out.push_back(Instruction::Cargs(at(t)));
            out.push_back(Instruction::CallB(at(u), at(a), at(t)));
            break;
        case 3:
            out.push_back(Instruction::Eq(at(t), at(a), at(b)));
            out.push_back(Instruction::Not(at(t), at(t)));
            out.push_back(Instruction::Emit(at(t), at(a)));
            break;
        default:
            out.push_back(Instruction::Bnot(at(t), at(a)));
            out.push_back(Instruction::Copy(at(u), at(t)));
            out.push_back(Instruction::Yield(at(u), Slot(0)));
            break;
        }
        // head is the index of the current Dest, which counts towards the 40. Without loops it is
        // set once and not read again.
        if (loops && out.size() - head >= 40) {
            std::uint64_t p = next++;
            // The jump target is the index of the label that opened this stretch, so it has to be
            // read before head moves on to the next label.
            out.push_back(Instruction::LoadPtr(at(p), Ptr::Identifier(head)));
            out.push_back(Instruction::Jumpi(at(p), at(a)));
            head = out.size();
            out.push_back(Instruction::Dest(LabelId(label++)));
        }
    }
    out.push_back(Instruction::Term());
    return out;
}

void optimize(benchmark::State& state, bool loops) {
    const auto code = function(static_cast<std::size_t>(state.range(0)), loops);
    for (auto _ : state) {
        Function f(FunctionId(0), "p", "main", false, std::nullopt, std::nullopt, "/", {}, {},
                   false);
        // Each iteration needs the unoptimized list again, since the optimizer works on the
        // function's own instructions. The copy is inside the timed part.
        f.instructions = code;
        auto done = f.optimize_bytecode(2);
        if (!done)
            state.SkipWithError(done.error().message().c_str());
        benchmark::DoNotOptimize(f.instructions.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OptimizeStraight(benchmark::State& state) {
    optimize(state, false);
}
void BM_OptimizeLoops(benchmark::State& state) {
    optimize(state, true);
}

BENCHMARK(BM_OptimizeStraight)->Arg(2'500)->Arg(5'000)->Arg(10'000)->Arg(20'000)->Complexity();
BENCHMARK(BM_OptimizeLoops)->Arg(2'500)->Arg(5'000)->Arg(10'000)->Arg(20'000)->Complexity();

} // namespace
