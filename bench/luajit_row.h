#pragma once

// LuaJIT's interpreter, `luajit -joff`, as a program of its own on the loops the embedded
// Lua 5.4 rows run: where luajit is installed, a row beside them gives its time per turn.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench/child_process.h"

namespace velk::bench {

// Whether a `luajit` program is on the PATH.
inline bool luajit_installed() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (!dir.empty() && ::access((dir + "/luajit").c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// The best of five runs of a loop for n turns, in CPU ns per turn as the process measures it,
// or none when the run failed. `chunk` either returns the loop function or defines the global
// `name`.
inline std::optional<double> luajit_ns_per_turn(const std::string& chunk, const std::string& name,
                                                int64_t n) {
    const std::string program = "local f = (function()\n" + chunk + "\nend)() or _G['" + name +
                                "']\nlocal best\nfor k = 1, 5 do\n  local t = os.clock()\n"
                                "  f(" +
                                std::to_string(n) +
                                ")\n  local d = os.clock() - t\n"
                                "  if not best or d < best then best = d end\nend\n"
                                "io.write(string.format('%.9f', best))\n";
    const ChildRun run = start_and_wait(".", {"luajit", "-joff", "-e", program});
    if (!run.ok || run.out.empty()) {
        return std::nullopt;
    }
    return std::strtod(run.out.c_str(), nullptr) * 1e9 / static_cast<double>(n);
}

// Registers the LuaJIT row `name` of a loop for n turns, where luajit is installed: counter
// ns_per_turn.
inline void register_luajit_row(const std::string& name, const std::string& chunk,
                                const std::string& global = "", int64_t n = 10000) {
    if (!luajit_installed()) {
        return;
    }
    benchmark::RegisterBenchmark(name.c_str(),
                                 [=](benchmark::State& state) {
                                     double total = 0;
                                     for (auto _ : state) {
                                         const auto ns = luajit_ns_per_turn(chunk, global, n);
                                         if (!ns) {
                                             state.SkipWithError("luajit -joff failed");
                                             return;
                                         }
                                         total += *ns;
                                         state.SetIterationTime(*ns * static_cast<double>(n) / 1e9);
                                     }
                                     state.counters["ns_per_turn"] =
                                         total / static_cast<double>(state.iterations());
                                 })
        ->UseManualTime()
        ->Iterations(3);
}

} // namespace velk::bench
