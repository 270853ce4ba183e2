// The 0.8.3 interpreter on small loops, each beside the same work in plain C++, so the cost of
// one dispatched instruction is visible.

#include <cstdint>

#include <benchmark/benchmark.h>

#include "ulvo/runtime/v083/interp/effort.h"
#include "ulvo/runtime/v083/interp/machine.h"
#include "ulvo/runtime/v083/primitive.h"

namespace rt = ulvo::runtime::v083;
using ulvo::runtime::Instruction;
using ulvo::runtime::Instructions;
namespace op = rt::opcode;

namespace {

Instruction I(uint8_t code, std::vector<uint8_t> args = {}) {
    return Instruction{code, std::move(args)};
}

// $1 = 0, $2 = n, $3 = 1, $9 = loop start; each round: DEST, ADD, LT, JUMPI.
Instructions add_loop() {
    return {I(op::OBTAIN, {2, 0}), I(op::OBTAIN, {3, 1}), I(op::OBTAIN, {1, 2}),
            I(17, {9, 4}),         I(op::DEST),           I(op::ADD, {1, 1, 3}),
            I(op::LT, {4, 1, 2}),  I(op::JUMPI, {9, 4}),  I(op::YIELD, {1, 0})};
}

// Each round also calls the u64 method ToU256 (code 19) through CALLM.
Instructions method_loop() {
    return {I(op::OBTAIN, {2, 0}), I(op::OBTAIN, {3, 1}),       I(op::OBTAIN, {1, 2}),
            I(17, {9, 5}),         I(op::CARGS, {6}),           I(op::DEST),
            I(op::ADD, {1, 1, 3}), I(op::CALLM, {7, 1, 19, 6}), I(op::LT, {4, 1, 2}),
            I(op::JUMPI, {9, 4}),  I(op::YIELD, {1, 0})};
}

// Each round also calls the logic's own routine at element 1 (no inputs, no outputs).
Instructions call_loop() {
    return {I(op::OBTAIN, {2, 0}), I(op::OBTAIN, {3, 1}), I(op::OBTAIN, {1, 2}),
            I(17, {9, 5}),         I(17, {8, 1}),         I(op::DEST),
            I(op::ADD, {1, 1, 3}), I(op::CARGS, {6}),     I(op::CALLC, {7, 8, 6}),
            I(op::LT, {4, 1, 2}),  I(op::JUMPI, {9, 4}),  I(op::YIELD, {1, 0})};
}

void run(benchmark::State& state, Instructions code, uint64_t per_round) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    auto c = rt::NewDefinedCallable({}, "bench", 0, {}, std::move(code));
    static const auto callee = rt::NewDefinedCallable({}, "callee", 1, {}, {I(op::TERM)});
    uint64_t effort = 0;
    for (auto _ : state) {
        ulvo::runtime::Meter meter = ulvo::runtime::NewMeter();
        rt::Machine m("bench", &meter);
        m.AddCallable(1, callee);
        rt::RegisterSet in;
        in.set(0, rt::MemoryU64::make(n));
        in.set(1, rt::MemoryU64::make(1));
        in.set(2, rt::MemoryU64::make(0));
        m.stack().push(ulvo::runtime::CallFrame::root());
        auto out = m.invoke(*c, in);
        benchmark::DoNotOptimize(out);
        effort += meter.State().EffortSpent;
    }
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(n * per_round * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["effort/s"] =
        benchmark::Counter(static_cast<double>(effort), benchmark::Counter::kIsRate);
}

void BM_AddLoop(benchmark::State& state) {
    run(state, add_loop(), 4);
}
BENCHMARK(BM_AddLoop)->Arg(10000);

void BM_MethodLoop(benchmark::State& state) {
    run(state, method_loop(), 5);
}
BENCHMARK(BM_MethodLoop)->Arg(10000);

// Instructions per round: DEST, ADD, CARGS, CALLC, LT, JUMPI and the callee's TERM.
void BM_CallLoop(benchmark::State& state) {
    run(state, call_loop(), 7);
}
BENCHMARK(BM_CallLoop)->Arg(10000);

// The same loops in plain C++, with checked addition and a boxed result as the engine makes.
void BM_AddLoopNative(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        uint64_t i = 0;
        do {
            uint64_t next = 0;
            if (__builtin_add_overflow(i, uint64_t{1}, &next)) {
                break;
            }
            i = next;
            benchmark::DoNotOptimize(i);
        } while (i < n);
    }
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(n * 4 * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddLoopNative)->Arg(10000);

void BM_MethodLoopNative(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        for (uint64_t i = 1; i <= n; ++i) {
            ulvo::runtime::U256 v(i);
            benchmark::DoNotOptimize(v);
        }
    }
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(n * 5 * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MethodLoopNative)->Arg(10000);

// A call through a function pointer that the optimiser cannot inline, per round.
void BM_CallLoopNative(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    void (*volatile callee)() = [] {};
    for (auto _ : state) {
        for (uint64_t i = 1; i <= n; ++i) {
            callee();
            benchmark::DoNotOptimize(i);
        }
    }
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(n * 7 * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CallLoopNative)->Arg(10000);

} // namespace
