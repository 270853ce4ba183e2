// The whole tool on the common loop: `velklang test --debug_ulvo` of one call running
// `for i in range(n): s += 3` on each engine generation, at n = 10^4, 10^6 and 10^7, beside the
// `lua5.4` program running the same loop. Each row gives the process's time per turn, from
// start to exit, and its peak resident set, both of the child alone: the processes are started
// by a helper forked before the benchmarks run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "bench/child_process.h"

namespace {

namespace fs = std::filesystem;
using velk::bench::run_child;

const bool launcher_started = (velk::bench::Launcher::instance(), true);

const char* const kEngines[] = {"0.8.3", "0.7.1", "0.4.0", "0.3.2"};

// The loop projects on disk, removed when the program ends.
struct Projects {
    fs::path base = fs::temp_directory_path() / ("velk_loop_bench_" + std::to_string(::getpid()));
    ~Projects() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    fs::path dir(const std::string& engine, int64_t n) {
        const fs::path d = base / (engine + "_" + std::to_string(n));
        if (fs::exists(d)) {
            return d;
        }
        fs::create_directories(d);
        std::ofstream(d / "velk.brax")
            << "[velk]\nversion = \"0.9.4\"\n\n[module]\nname = \"loop\"\nversion = \"0.0.1\"\n"
               "license = []\nrepository = \"\"\nauthors = []\n\n[target]\nos = \"TAMSK\"\n"
               "arch = \"ULVO\"\n\n[target.tamsk]\nformat = \"JSON\"\noutput = \"loop\"\n\n"
               "[target.ulvo]\nformat = \"ASM\"\n"
            << (engine == "0.8.3" ? "" : "version = \"" + engine + "\"\n");
        std::ofstream(d / "loop.velk")
            << "velk loop\n\nendpoint invoke Sum(n U64) -> (t U64):\n    memory s U64 = 0\n"
               "    for i in range(n):\n        s += 3\n    t = s\n\n// < invoke Sum(n: "
            << n << ")\n// > t: " << 3 * n << "\n";
        return d;
    }
};

Projects& projects() {
    static Projects p;
    return p;
}

// One process an iteration, timed from start to exit; ns per turn and the peak resident set.
void process_row(benchmark::State& state, const fs::path& dir, const std::vector<std::string>& argv,
                 const char* passed) {
    const int64_t n = state.range(0);
    double total_ns = 0;
    int64_t peak_kb = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto run = run_child(dir, argv);
        total_ns +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        if (!run.ok || run.out.find(passed) == std::string::npos) {
            state.SkipWithError(("the loop did not pass: " + run.out).c_str());
            return;
        }
        peak_kb = std::max(peak_kb, run.max_rss_kb);
    }
    state.counters["ns_per_turn"] =
        total_ns / static_cast<double>(n) / static_cast<double>(state.iterations());
    state.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024.0;
}

void BM_LoopProcess(benchmark::State& state, const std::string& engine) {
    process_row(state, projects().dir(engine, state.range(0)),
                {VELKLANG_BIN, "test", "--debug_ulvo", "--fuel", "100000000000"},
                "1 / 1 tests passed");
}

void BM_LoopLuaProcess(benchmark::State& state) {
    const std::string n = std::to_string(state.range(0));
    process_row(state, projects().base,
                {"lua5.4", "-e", "local s = 0 for i = 0, " + n + " - 1 do s = s + 3 end print(s)"},
                std::to_string(3 * state.range(0)).c_str());
}

// Each row at 10^4, 10^6 and 10^7 turns, one run each.
void turns(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)->Arg(1'000'000)->Arg(10'000'000)->Iterations(1);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

const bool registered = [] {
    fs::create_directories(projects().base);
    for (const char* engine : kEngines) {
        benchmark::RegisterBenchmark(
            (std::string("BM_LoopProcess/") + engine).c_str(),
            [e = std::string(engine)](benchmark::State& s) { BM_LoopProcess(s, e); })
            ->Apply(turns);
    }
    benchmark::RegisterBenchmark("BM_LoopLuaProcess", BM_LoopLuaProcess)->Apply(turns);
    return true;
}();

} // namespace
