// Throughput of parse: lexing, both machines and the grammar actions building the tree, in
// tokens per second, with the lexer alone alongside for the share the tree building adds.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/parse_input.h"
#include "parser/actions/grammar.h"
#include "parser/src/lexer.h"

namespace {

std::size_t token_count(const std::string& text) {
    velk::parser::Lexer lexer(text);
    std::size_t n = 0;
    while (lexer.next()) {
        ++n;
    }
    return n;
}

void report(benchmark::State& state, const std::string& text, std::size_t tokens) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    state.counters["tokens"] = static_cast<double>(tokens);
    state.counters["tokens/s"] =
        benchmark::Counter(static_cast<double>(tokens) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// A generated module of about 66 lines a unit: 150 units is about 10,000 lines.
void BM_ParseModule(benchmark::State& state) {
    const std::string text = velk::bench::generated_module(static_cast<int>(state.range(0)));
    if (!velk::parser::parse(text)) {
        state.SkipWithError("the benchmark source does not parse");
        return;
    }
    for (auto _ : state) {
        auto file = velk::parser::parse(text);
        benchmark::DoNotOptimize(file);
    }
    report(state, text, token_count(text));
}
BENCHMARK(BM_ParseModule)->Arg(15)->Arg(150)->Unit(benchmark::kMillisecond);

// The lexer alone over the same module.
void BM_LexModule(benchmark::State& state) {
    const std::string text = velk::bench::generated_module(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        velk::parser::Lexer lexer(text);
        while (auto item = lexer.next()) {
            benchmark::DoNotOptimize(item);
        }
    }
    report(state, text, token_count(text));
}
BENCHMARK(BM_LexModule)->Arg(150)->Unit(benchmark::kMillisecond);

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
    report(state, text, token_count(text));
}
BENCHMARK(BM_ParseExpression);

} // namespace
