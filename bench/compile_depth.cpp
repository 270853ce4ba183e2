// The compile of one endpoint nested as deep as the parser takes, at a few depths: loops over
// `range(1)`, which fail on the register limit at these depths, and ifs, which compile. The
// code of the loops grows with the square of the depth (each loop ends by keeping the
// registers of every variable in scope alive), so the column to watch is the time per square
// of the depth, which stays level when the work follows the code's size.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/compile_input.h"
#include "compiler/velkbrax/rw/memory_rw.h"
#include "parser/actions/grammar.h"
#include "ulvo/codegen/driver/driver.h"

namespace {

std::string nested(std::int64_t levels, bool loops) {
    std::string body = "    memory y U64 = 0\n";
    std::string indent = "    ";
    for (std::int64_t i = 0; i < levels; ++i, indent += " ") {
        body +=
            indent + (loops ? "for i" + std::to_string(i) + " in range(1):" : "if y < 1:") + "\n";
    }
    return "velk bench\n\nendpoint pure Deep() -> (r U64):\n" + body + indent +
           "y = 1\n    r = y\n";
}

void run(benchmark::State& state, bool loops) {
    const std::int64_t levels = state.range(0);
    auto file = velk::parser::parse(nested(levels, loops));
    if (!file) {
        state.SkipWithError("the nested endpoint does not parse");
        return;
    }
    file->file_name = "bench.velk";
    velkbrax::VelkbraxMemoryRW store;
    auto manifest = velk::bench::read_module_brax(store);
    if (!manifest) {
        state.SkipWithError("manifest");
        return;
    }
    const ulvo::codegen::UlvoCodegen cg;
    for (auto _ : state) {
        std::vector<velk::ast::VelkFile> sources{*file};
        const auto loaded = velkbrax::Project::load(store, *manifest, sources, "/std/");
        auto result = cg.run(std::move(sources), loaded, *manifest);
        if (loops == bool(result)) {
            state.SkipWithError(loops ? "the loops compiled" : result.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    // Time per square of the depth: level where the work follows the loops' code.
    state.counters["per_level2"] = benchmark::Counter(
        double(levels) * double(levels),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_NestedLoops(benchmark::State& state) {
    run(state, true);
}
void BM_NestedIfs(benchmark::State& state) {
    run(state, false);
}
// The compile runs on a thread of its own: the time that counts is the wall clock's.
BENCHMARK(BM_NestedLoops)
    ->Arg(125)
    ->Arg(250)
    ->Arg(500)
    ->Arg(997)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_NestedIfs)->Arg(250)->Arg(997)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
