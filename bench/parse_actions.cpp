// Throughput of parse: lexing, both machines and the grammar actions building the tree.

#include <benchmark/benchmark.h>

#include <string>

#include "parser/actions/grammar.h"

namespace {

// A file of n small functions with assignments, calls, conditions and state access.
std::string source_of(int functions) {
    std::string text = "velk package bench\n\nstate persistent:\n    total u64\n\n";
    for (int i = 0; i < functions; ++i) {
        const std::string n = std::to_string(i);
        text += "endpoint invoke dynamic F" + n + "(a, b u64) -> (r u64):\n";
        text += "    x = a + b * 2 - (a / 3)\n";
        text += "    if x > 10 && b != 0:\n        r = helper(x, b: 1)\n";
        text += "    else:\n        r = [2]u64{a, b}\n";
        text += "    mutate r -> bench.Sender.total\n";
        text += "    return r x\n\n";
    }
    return text;
}

void BM_ParseFile(benchmark::State& state) {
    const std::string text = source_of(static_cast<int>(state.range(0)));
    if (!velk::parser::parse(text)) {
        state.SkipWithError("the benchmark source does not parse");
        return;
    }
    for (auto _ : state) {
        auto file = velk::parser::parse(text);
        benchmark::DoNotOptimize(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseFile)->Arg(10)->Arg(200);

void BM_ParseExpression(benchmark::State& state) {
    const std::string text = "a.b.c(x, y: 2) + Map[u64]u64{1: 2} * (p - q) | f\"v{z}\"";
    if (!velk::parser::parse_expr(text)) {
        state.SkipWithError("the benchmark expression does not parse");
        return;
    }
    for (auto _ : state) {
        auto e = velk::parser::parse_expr(text);
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_ParseExpression);

} // namespace
