// Throughput of parse: lexing, both machines and the grammar actions building the tree, in
// tokens per second, with the lexer alone alongside for the share the tree building adds.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>

#include "bench/parse_input.h"
#include "parser/actions/grammar.h"
#include "parser/ast/file_bytes.h"
#include "parser/src/lexer.h"
#include "support/digest.h"

namespace zorn_bench {
std::uint64_t allocations();
std::uint64_t live_bytes();
void reset_peak_bytes();
std::uint64_t peak_bytes();
void count_heap(bool on);
} // namespace zorn_bench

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

// The CPU time of this thread: figures that other load on the machine leaves alone.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::size_t lex_all(const std::string& text) {
    velk::parser::Lexer lexer(text);
    std::size_t n = 0;
    while (auto item = lexer.next()) {
        benchmark::DoNotOptimize(item);
        ++n;
    }
    return n;
}

// Functions with arithmetic, an `if` and a loop, and endpoints calling them, of about the given
// number of lines: the lexer and the whole parse of the same text, each timed (CPU time) in
// every iteration, with the parse's share over the lex, and the allocations and peak heap (the tree
// included) of one parse.
void BM_ParseOverLex(benchmark::State& state) {
    const auto lines = static_cast<int>(state.range(0));
    const std::string text = velk::bench::calls_module(lines);
    // The first parse of the size gives the memory figures, kept for the later runs of the
    // benchmark function: a later parse may reuse what an earlier tree gave back (the node pool
    // keeps its blocks). Sizes measured earlier in the same process leave their blocks too, so
    // a size's figures are exact when it is the only one run.
    struct Memory {
        std::uint64_t allocations;
        std::uint64_t peak;
    };
    static std::map<int, Memory> first;
    auto known = first.find(lines);
    if (known == first.end()) {
        const std::uint64_t held = zorn_bench::live_bytes();
        const std::uint64_t before = zorn_bench::allocations();
        zorn_bench::reset_peak_bytes();
        if (!velk::parser::parse(text)) {
            state.SkipWithError("the benchmark source does not parse");
            return;
        }
        known = first
                    .emplace(lines, Memory{zorn_bench::allocations() - before,
                                           zorn_bench::peak_bytes() - held})
                    .first;
    }
    const std::uint64_t allocations = known->second.allocations;
    const std::uint64_t peak = known->second.peak;
    double lex = 0;
    double parse = 0;
    // The allocations are counted in the first parse alone: the timed runs pay nothing for it.
    zorn_bench::count_heap(false);
    for (auto _ : state) {
        const double t0 = thread_seconds();
        benchmark::DoNotOptimize(lex_all(text));
        const double t1 = thread_seconds();
        auto file = velk::parser::parse(text);
        benchmark::DoNotOptimize(file);
        const double t2 = thread_seconds();
        lex += t1 - t0;
        parse += t2 - t1;
    }
    zorn_bench::count_heap(true);
    const auto n = static_cast<double>(state.iterations());
    state.counters["lex_ms"] = lex * 1e3 / n;
    state.counters["parse_ms"] = parse * 1e3 / n;
    state.counters["parse/lex"] = parse / lex;
    state.counters["ns/line"] = parse * 1e9 / n / lines;
    state.counters["allocs"] = static_cast<double>(allocations);
    state.counters["peak_B/line"] = static_cast<double>(peak) / lines;
}
BENCHMARK(BM_ParseOverLex)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

// The package fingerprint's input of a parsed module of about the given number of lines, its
// byte form written into the digest as the compile does it.
void BM_SourceHash(benchmark::State& state) {
    const auto lines = static_cast<int>(state.range(0));
    const auto file = velk::parser::parse(velk::bench::calls_module(lines));
    if (!file) {
        state.SkipWithError("the benchmark source does not parse");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        velk::support::Blake2b256 digest;
        bytes = 0;
        velk::ast::write_bytes(*file, [&](std::span<const std::uint8_t> piece) {
            bytes += piece.size();
            digest.update(piece);
        });
        benchmark::DoNotOptimize(digest.finish());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["time/line"] = benchmark::Counter(static_cast<double>(lines),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_SourceHash)->Arg(10'000)->Unit(benchmark::kMillisecond);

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
