// The compile command on the generated 10,000-line module: `velklang compile` as a whole
// process (start-up, reading the project, parse, compile, manifest, file write), beside the
// same work done in process, in source lines per second.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include <unistd.h>

#include "bench/compile_input.h"
#include "compiler/velkbrax/rw/memory_rw.h"
#include "parser/actions/grammar.h"
#include "ulvo/codegen/driver/driver.h"
#include "ulvo/manifest/manifest.h"

namespace {

namespace fs = std::filesystem;

const velk::bench::CompileSource& source() {
    static const velk::bench::CompileSource s = velk::bench::compile_module_source();
    return s;
}

const char* const kTarget = "\n[target]\nos = \"TAMSK\"\narch = \"ULVO\"\n\n[target.tamsk]\n"
                            "format = \"JSON\"\noutput = \"bench\"\n\n[target.ulvo]\n"
                            "format = \"ASM\"\n";

void counters(benchmark::State& state) {
    state.counters["lines"] = benchmark::Counter(static_cast<double>(source().lines),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

// Parse, compile with the statement compilers, build the manifest and write its JSON form.
void BM_CompileInProcess(benchmark::State& state) {
    velkbrax::VelkbraxMemoryRW store;
    auto manifest = velk::bench::read_module_brax(store, kTarget);
    if (!manifest) {
        state.SkipWithError("manifest");
        return;
    }
    const ulvo::codegen::UlvoCodegen cg;
    for (auto _ : state) {
        auto file = velk::parser::parse(source().text);
        if (!file) {
            state.SkipWithError("the generated module does not parse");
            return;
        }
        file->file_name = "bench.velk";
        std::vector<velk::ast::VelkFile> sources;
        sources.push_back(std::move(*file));
        const auto loaded = velkbrax::Project::load(store, *manifest, sources, "/std/");
        auto result = cg.run(std::move(sources), loaded, *manifest);
        if (!result) {
            state.SkipWithError(result.error().message().c_str());
            return;
        }
        auto m = ulvo::manifest::Manifest::generate_from(
            std::span(&*result, 1), velkbrax::BinFormat::ASM, ulvo::Version::V0_8_0);
        if (!m) {
            state.SkipWithError(m.error().message().c_str());
            return;
        }
        // As the compile writes it: in pieces, never held whole.
        std::size_t size = 0;
        m->write_json([&](std::string_view piece) { size += piece.size(); });
        benchmark::DoNotOptimize(size);
    }
    counters(state);
}
// The compile runs on a thread of its own: the time that counts is the wall clock's.
BENCHMARK(BM_CompileInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompileProcess(benchmark::State& state) {
    const fs::path dir =
        fs::temp_directory_path() / ("velk_compile_bench_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "velk.brax") << velk::bench::compile_module_brax() << kTarget;
    std::ofstream(dir / "bench.velk") << source().text;
    const std::string command = "cd '" + dir.string() + "' && '" VELKLANG_BIN "' compile";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("velklang compile failed");
            break;
        }
    }
    fs::remove_all(dir);
    counters(state);
}
BENCHMARK(BM_CompileProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
