// Throughput of the compile road on one generated module of about 10,000 lines: the parse
// alone, and the parse with UlvoCodegen::run, in source lines per second.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/compile_input.h"
#include "compiler/velkbrax/rw/memory_rw.h"
#include "parser/actions/grammar.h"
#include "ulvo/codegen/driver/driver.h"

namespace {

namespace ast = velk::ast;
using ulvo::FunctionId;
using ulvo::codegen::BodyOwner;
using ulvo::codegen::Module;

// Times a bare parse and a parse followed by code generation over one shared text, which is
// generated on first use. Both benchmarks fetch it ahead of their loops, so generating it is not
// timed. The text comes to 10,003 lines: 1,403 of header, classes and state, then 1,075 endpoints
// of 8 lines each.
const velk::bench::CompileSource& source() {
    static const velk::bench::CompileSource s = velk::bench::compile_module_source();
    return s;
}

ulvo::codegen::UlvoCodegen codegen() {
    ulvo::codegen::UlvoCodegen cg;
    // Stands in for the statement compilers: a pass zeroes a fresh register.
    cg.compilers.set(ast::StmtKind::Value(ast::StmtKind::Pass{}).index(),
                     [](Module& m, FunctionId f, BodyOwner,
                        const ast::Stmt&) -> tl::expected<void, ulvo::LocatedErrors> {
                         auto r = m.context.create_register(ulvo::Type::U64(), std::nullopt);
                         m.context.functions[f.number()].instructions.push_back(
                             ulvo::Instruction::Zero(**m.context.register_(r)));
                         return {};
                     });
    return cg;
}

void BM_Parse(benchmark::State& state) {
    const auto& src = source();
    for (auto _ : state) {
        auto file = velk::parser::parse(src.text);
        if (!file) {
            state.SkipWithError("the generated module does not parse");
            return;
        }
        benchmark::DoNotOptimize(file);
    }
    // The rate multiplies the lines by the iterations and divides by the time: 10,003 lines at 20
    // ms an iteration show as about 500,000 per second.
    state.counters["lines"] = benchmark::Counter(static_cast<double>(src.lines),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_ParseAndRun(benchmark::State& state) {
    const auto& src = source();
    velkbrax::VelkbraxMemoryRW store;
    // Read once, outside the timing; the iterations share this manifest and the store.
    auto manifest = velk::bench::read_module_brax(store);
    if (!manifest) {
        state.SkipWithError("manifest");
        return;
    }
    const auto cg = codegen();
    for (auto _ : state) {
        auto file = velk::parser::parse(src.text);
        if (!file) {
            state.SkipWithError("the generated module does not parse");
            return;
        }
        file->file_name = "bench.velk";
        // The braces copy the parsed file into the vector, so that copy is part of the measured
        // time.
        std::vector<velk::ast::VelkFile> sources{*file};
        // Has to come before the run, which is handed the sources by move and leaves nothing here
        // to load from.
        const auto loaded = velkbrax::Project::load(store, *manifest, sources, "/std/");
        auto result = cg.run(std::move(sources), loaded, *manifest);
        if (!result) {
            state.SkipWithError(result.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    state.counters["lines"] = benchmark::Counter(static_cast<double>(src.lines),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
// The compile runs on a thread of its own: the time that counts is the wall clock's.
BENCHMARK(BM_ParseAndRun)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
