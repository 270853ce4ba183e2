// How the compile scales with the project: generated projects of 1,000, 10,000, 50,000 and
// 200,000 lines, compiled by `velklang compile` as a whole process and by the same steps in
// process, with the lex and parse of the same source (the parse as `parse` runs it, in pieces
// on threads for a large file, and in one piece on one thread), next to CPython's compile() of
// the same program in Python and luac5.4's parse (`-p`) and compile (`-o /dev/null`) of it in Lua,
// each measured in the same run. The projects of other shapes (compile_shapes.h) are compiled
// as whole processes too, beside CPython's compile() of their Python file where they have one. Each
// row gives ns per source line and peak memory per line: the child's maximum resident set for the
// processes; in process the peak of the heap bytes allocated through operator new above what was
// live before, and for Lua the peak its allocator holds. The processes are started by a helper
// forked before the benchmarks run, so that their resident set does not start from a copy of this
// program's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "bench/child_process.h"
#include "bench/compile_project.h"
#include "bench/compile_shapes.h"
#include "compiler/velkbrax/rw/memory_rw.h"
#include "parser/actions/grammar.h"
#include "parser/src/lexer.h"
#include "ulvo/codegen/driver/driver.h"
#include "ulvo/manifest/manifest.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zorn_bench {
std::uint64_t peak_bytes();
std::uint64_t reset_peak();
} // namespace zorn_bench

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velk::bench::run_child;

const velk::bench::ProjectSource& project(std::int64_t lines) {
    static std::map<std::int64_t, velk::bench::ProjectSource> cache;
    auto it = cache.find(lines);
    if (it == cache.end()) {
        it = cache.emplace(lines, velk::bench::project_source(lines)).first;
    }
    return it->second;
}

// The projects on disk, removed when the program ends.
class ProjectDirs {
public:
    ~ProjectDirs() {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    fs::path dir(std::int64_t lines) {
        const fs::path d = base_ / std::to_string(lines);
        if (!fs::exists(d)) {
            const auto& p = project(lines);
            fs::create_directories(d);
            std::ofstream(d / "velk.brax") << velk::bench::project_brax();
            std::ofstream(d / "scale.velk") << p.velk;
            std::ofstream(d / "scale.py") << p.python;
            std::ofstream(d / "scale.lua") << p.lua;
        }
        return d;
    }
    // The folder of a shape's project, its Python file as "scale.py", with its velk lines.
    std::pair<fs::path, std::int64_t> dir(velk::bench::Shape shape, std::int64_t lines) {
        const fs::path d =
            base_ / (std::string(velk::bench::shape_name(shape)) + "_" + std::to_string(lines));
        auto [it, added] = shape_lines_.try_emplace(d.native(), 0);
        if (added) {
            const auto p = velk::bench::shape_project(shape, lines);
            for (const auto& [path, text] : p.files) {
                fs::create_directories((d / path).parent_path());
                std::ofstream(d / path) << text;
            }
            if (!p.python.empty()) {
                std::ofstream(d / "scale.py") << p.python;
            }
            it->second = p.lines;
        }
        return {d, it->second};
    }

private:
    fs::path base_ = fs::temp_directory_path() / ("velk_scale_bench_" + std::to_string(::getpid()));
    std::map<std::string, std::int64_t> shape_lines_;
};

ProjectDirs& dirs() {
    static ProjectDirs d;
    return d;
}

// Forked as the program loads, before the benchmarks run.
const bool launcher_started = (velk::bench::Launcher::instance(), true);

// ns per line from the summed iteration time, and peak KB per line.
void per_line(benchmark::State& state, std::int64_t lines, double total_ns, double peak_kb) {
    const auto n = static_cast<double>(lines);
    state.counters["lines"] = n;
    state.counters["ns_per_line"] =
        benchmark::Counter(total_ns / n, benchmark::Counter::kAvgIterations);
    state.counters["peak_KB_per_line"] = peak_kb / n;
}

double elapsed_ns(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Runs a whole process an iteration, timed from start to exit, with its maximum resident set.
void process_rows(benchmark::State& state, std::int64_t lines, const fs::path& dir,
                  const std::vector<std::string>& argv, const char* failed) {
    double total = 0;
    std::int64_t peak = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto run = run_child(dir, argv);
        total += elapsed_ns(start);
        if (!run.ok) {
            state.SkipWithError(failed);
            return;
        }
        peak = std::max(peak, run.max_rss_kb);
    }
    per_line(state, lines, total, static_cast<double>(peak));
}

void BM_CompileProcess(benchmark::State& state) {
    const std::int64_t lines = project(state.range(0)).lines;
    const fs::path dir = dirs().dir(state.range(0));
    process_rows(state, lines, dir, {VELKLANG_BIN, "compile"}, "velklang compile failed");
}

// Runs `step` once an iteration, timed, with the peak of the heap above what was live before
// it; a step that fails has said why and ends the row.
template <class Step> void in_process(benchmark::State& state, std::int64_t lines, Step step) {
    double total = 0;
    std::uint64_t peak = 0;
    for (auto _ : state) {
        const std::uint64_t base = zorn_bench::reset_peak();
        const auto start = Clock::now();
        if (!step()) {
            return;
        }
        total += elapsed_ns(start);
        peak = std::max(peak, zorn_bench::peak_bytes() - base);
    }
    per_line(state, lines, total, static_cast<double>(peak) / 1024.0);
}

// The steps of the compile command without the file write, as it takes them for a JSON
// manifest: read the project, parse, compile with each function's routine made as its code is
// encoded, finish the manifest and write its JSON form in pieces. The command leaves its tables
// to the end of the process; here they are given back after the timing stops.
void BM_CompileInProcess(benchmark::State& state) {
    const auto& p = project(state.range(0));
    velkbrax::VelkbraxMemoryRW store;
    store.add("./scale/velk.brax", velk::bench::project_brax());
    store.add("./scale/scale.velk", p.velk);
    struct Held {
        std::optional<ulvo::manifest::JsonManifestTaker> taker;
        std::optional<ulvo::codegen::CodegenResult> result;
    };
    double total = 0;
    std::uint64_t peak = 0;
    for (auto _ : state) {
        const std::uint64_t base = zorn_bench::reset_peak();
        const auto start = Clock::now();
        Held held;
        auto brax = velkbrax::VelkBrax::read(store, "./scale");
        if (!brax) {
            state.SkipWithError("manifest");
            return;
        }
        auto files = brax->velk_files(store);
        if (!files) {
            state.SkipWithError(files.error().to_string().c_str());
            return;
        }
        ulvo::codegen::UlvoCodegen cg;
        held.taker.emplace(velkbrax::BinFormat::ASM, ulvo::Version::V0_8_0);
        cg.code_taker = &*held.taker;
        const auto loaded = velkbrax::Project::load(store, *brax, *files, "/std/");
        auto result = cg.run(std::move(*files), loaded, *brax);
        if (!result) {
            state.SkipWithError(result.error().message().c_str());
            return;
        }
        result->files.reset();
        held.result.emplace(std::move(*result));
        if (auto made = held.taker->finish(*held.result); !made) {
            state.SkipWithError(made.error().message().c_str());
            return;
        }
        std::size_t size = 0;
        held.taker->write_json([&](std::string_view piece) { size += piece.size(); });
        benchmark::DoNotOptimize(size);
        total += elapsed_ns(start);
        peak = std::max(peak, zorn_bench::peak_bytes() - base);
        state.PauseTiming();
        held = Held{};
        state.ResumeTiming();
    }
    per_line(state, p.lines, total, static_cast<double>(peak) / 1024.0);
}

// The parse of the project's source by `parse_file`, the tree's teardown included.
template <class Parse> void parse_rows(benchmark::State& state, Parse parse_file) {
    const auto& p = project(state.range(0));
    in_process(state, p.lines, [&] {
        auto file = parse_file(p.velk);
        if (!file) {
            state.SkipWithError("the generated project does not parse");
            return false;
        }
        benchmark::DoNotOptimize(file);
        return true;
    });
}

void BM_Parse(benchmark::State& state) {
    parse_rows(state, [](std::string_view text) { return velk::parser::parse(text); });
}

// The same parse in one piece, on one thread.
void BM_ParseOneThread(benchmark::State& state) {
    velk::parser::PieceLimits limits = velk::parser::default_piece_limits;
    limits.pieces = 1;
    parse_rows(state, [&](std::string_view text) { return velk::parser::parse(text, limits); });
}

void BM_Lex(benchmark::State& state) {
    const auto& p = project(state.range(0));
    in_process(state, p.lines, [&] {
        velk::parser::Lexer lexer(p.velk);
        while (auto item = lexer.next()) {
            benchmark::DoNotOptimize(item);
        }
        return true;
    });
}

// CPython's compile() of the file "scale.py" in `dir`: the time of one compile() as Python
// measures it, and the maximum resident set of the whole interpreter process.
void python_compile(benchmark::State& state, std::int64_t lines, const fs::path& dir) {
    const std::string script = "import sys, time\n"
                               "src = open('scale.py').read()\n"
                               "t = time.perf_counter()\n"
                               "compile(src, 'scale.py', 'exec')\n"
                               "print(time.perf_counter() - t)\n";
    double total = 0;
    std::int64_t peak = 0;
    for (auto _ : state) {
        const auto run = run_child(dir, {"python3", "-c", script});
        if (!run.ok) {
            state.SkipWithError("python3 failed");
            return;
        }
        const double seconds = std::strtod(run.out.c_str(), nullptr);
        state.SetIterationTime(seconds);
        total += seconds * 1e9;
        peak = std::max(peak, run.max_rss_kb);
    }
    per_line(state, lines, total, static_cast<double>(peak));
}

// CPython's compile() of the same program.
void BM_PythonCompile(benchmark::State& state) {
    python_compile(state, project(state.range(0)).lines, dirs().dir(state.range(0)));
}

// The whole python3 process that reads the file and compiles it.
void BM_PythonCompileProcess(benchmark::State& state) {
    const std::int64_t lines = project(state.range(0)).lines;
    const fs::path dir = dirs().dir(state.range(0));
    const std::string script = "compile(open('scale.py').read(), 'scale.py', 'exec')\n";
    process_rows(state, lines, dir, {"python3", "-c", script}, "python3 failed");
}

// luac5.4 as a whole process: `-p` only parses (Lua's one pass makes the code as it parses),
// `-o /dev/null` also writes the compiled chunk.
void BM_LuacParseProcess(benchmark::State& state) {
    const std::int64_t lines = project(state.range(0)).lines;
    const fs::path dir = dirs().dir(state.range(0));
    process_rows(state, lines, dir, {"luac5.4", "-p", "scale.lua"}, "luac5.4 -p failed");
}

void BM_LuacCompileProcess(benchmark::State& state) {
    const std::int64_t lines = project(state.range(0)).lines;
    const fs::path dir = dirs().dir(state.range(0));
    process_rows(state, lines, dir, {"luac5.4", "-o", "/dev/null", "scale.lua"},
                 "luac5.4 -o failed");
}

// Lua's allocator, counting what it holds and the peak of that.
struct LuaHeap {
    std::uint64_t live = 0;
    std::uint64_t peak = 0;

    static void* alloc(void* ud, void* ptr, std::size_t old_size, std::size_t new_size) {
        auto* heap = static_cast<LuaHeap*>(ud);
        // Without a block Lua passes the kind of object in `old_size`.
        const std::uint64_t held = ptr != nullptr ? old_size : 0;
        if (new_size == 0) {
            std::free(ptr);
            heap->live -= held;
            return nullptr;
        }
        void* out = std::realloc(ptr, new_size);
        if (out != nullptr) {
            heap->live = heap->live - held + new_size;
            heap->peak = std::max(heap->peak, heap->live);
        }
        return out;
    }
};

// The same in process: the chunk loaded from memory as luac loads it, and for the full
// compile dumped as luac writes it, to a writer that drops the bytes.
void lua_in_process(benchmark::State& state, bool dump) {
    const auto& p = project(state.range(0));
    double total = 0;
    std::uint64_t peak = 0;
    for (auto _ : state) {
        LuaHeap heap;
        lua_State* L = lua_newstate(&LuaHeap::alloc, &heap);
        const std::uint64_t base = heap.live;
        heap.peak = base;
        const auto start = Clock::now();
        bool ok = luaL_loadbufferx(L, p.lua.data(), p.lua.size(), "=scale.lua", "t") == LUA_OK;
        if (ok && dump) {
            auto drop = [](lua_State*, const void*, std::size_t, void*) { return 0; };
            ok = lua_dump(L, drop, nullptr, 0) == 0;
        }
        total += elapsed_ns(start);
        peak = std::max(peak, heap.peak - base);
        lua_close(L);
        if (!ok) {
            state.SkipWithError("the generated Lua program does not load");
            return;
        }
    }
    per_line(state, p.lines, total, static_cast<double>(peak) / 1024.0);
}

void BM_LuaLoadInProcess(benchmark::State& state) {
    lua_in_process(state, false);
}

void BM_LuaLoadDumpInProcess(benchmark::State& state) {
    lua_in_process(state, true);
}

// `velklang compile` of a project of the shape as a whole process.
void BM_CompileShape(benchmark::State& state, velk::bench::Shape shape) {
    const auto [dir, lines] = dirs().dir(shape, state.range(0));
    process_rows(state, lines, dir, {VELKLANG_BIN, "compile"}, "velklang compile failed");
}

// CPython's compile() of the shape's Python file.
void BM_PythonCompileShape(benchmark::State& state, velk::bench::Shape shape) {
    const auto [dir, lines] = dirs().dir(shape, state.range(0));
    python_compile(state, lines, dir);
}

#define VELK_SCALE_SIZES                                                                           \
    ->Arg(1'000)->Arg(10'000)->Arg(50'000)->Arg(200'000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_CompileProcess) VELK_SCALE_SIZES->UseRealTime();
BENCHMARK(BM_CompileInProcess) VELK_SCALE_SIZES;
BENCHMARK(BM_Parse) VELK_SCALE_SIZES->UseRealTime();
BENCHMARK(BM_ParseOneThread) VELK_SCALE_SIZES;
BENCHMARK(BM_Lex) VELK_SCALE_SIZES;
BENCHMARK(BM_PythonCompile) VELK_SCALE_SIZES->UseManualTime();
BENCHMARK(BM_PythonCompileProcess) VELK_SCALE_SIZES->UseRealTime();
BENCHMARK(BM_LuacParseProcess) VELK_SCALE_SIZES->UseRealTime();
BENCHMARK(BM_LuacCompileProcess) VELK_SCALE_SIZES->UseRealTime();
BENCHMARK(BM_LuaLoadInProcess) VELK_SCALE_SIZES;
BENCHMARK(BM_LuaLoadDumpInProcess) VELK_SCALE_SIZES;
// The shape rows, in their table's order, and CPython's beside the shapes with a Python file.
const bool shapes_registered = [] {
    for (const auto& row : velk::bench::kShapes) {
        const std::string name = row.name;
        benchmark::RegisterBenchmark(("BM_CompileShape/" + name).c_str(), BM_CompileShape,
                                     row.shape) VELK_SCALE_SIZES->UseRealTime();
        if (row.python) {
            benchmark::RegisterBenchmark(("BM_PythonCompileShape/" + name).c_str(),
                                         BM_PythonCompileShape, row.shape)
                VELK_SCALE_SIZES->UseManualTime();
        }
    }
    return true;
}();
#undef VELK_SCALE_SIZES

} // namespace
