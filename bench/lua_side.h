#pragma once

// Lua 5.4, embedded, runs the loops the 0.4.0 and 0.3.2 engine benchmarks run, so each engine
// row can report its time per turn against Lua's in the same program: the counted add loop,
// the call loop and a load-and-store loop on a table field.

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/luajit_row.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace lua_side {

// The running thread's CPU time in nanoseconds: the machine the benchmarks share is loaded, so
// wall time would count other programs too.
inline double cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The three loops, each taking its number of turns.
inline constexpr const char* kLoops = R"(
function add(n)
  local s = 0
  for i = 1, n do s = s + i end
  return s
end
local function inc(x) return x + 1 end
function calls(n)
  local x = 0
  for i = 1, n do x = inc(x) end
  return x
end
local state = {count = 0}
function store(n)
  for i = 1, n do state.count = state.count + 1 end
  return state.count
end
)";

class Loops {
public:
    Loops() : L_(luaL_newstate()) {
        luaL_openlibs(L_);
        if (luaL_dostring(L_, kLoops) != LUA_OK) {
            throw std::runtime_error(lua_tostring(L_, -1));
        }
    }
    ~Loops() { lua_close(L_); }
    Loops(const Loops&) = delete;
    Loops& operator=(const Loops&) = delete;

    // Runs the loop `name` for n turns and gives its result.
    lua_Integer run(const char* name, int64_t n) {
        lua_getglobal(L_, name);
        lua_pushinteger(L_, n);
        if (lua_pcall(L_, 1, 1, 0) != LUA_OK) {
            throw std::runtime_error(lua_tostring(L_, -1));
        }
        const lua_Integer r = lua_tointeger(L_, -1);
        lua_pop(L_, 1);
        return r;
    }

    // The best of a few timed runs, in nanoseconds per turn.
    double ns_per_turn(const char* name, int64_t n) {
        double best = 0;
        for (int k = 0; k < 5; ++k) {
            const double t0 = cpu_ns();
            benchmark::DoNotOptimize(run(name, n));
            const double per = (cpu_ns() - t0) / static_cast<double>(n);
            best = k == 0 || per < best ? per : best;
        }
        return best;
    }

private:
    lua_State* L_;
};

inline Loops& loops() {
    static Loops l;
    return l;
}

// The Lua row of a loop: n turns a benchmark iteration; ns_per_turn in CPU time.
inline void run_row(benchmark::State& state, const char* name) {
    const int64_t n = state.range(0);
    Loops& l = loops();
    const double t0 = cpu_ns();
    for (auto _ : state) {
        benchmark::DoNotOptimize(l.run(name, n));
    }
    state.counters["ns_per_turn"] = (cpu_ns() - t0) / static_cast<double>(state.iterations() * n);
}

// Times the engine's iterations itself, so that its time per turn can be set against Lua's,
// measured just before in the same process: counters ns_per_turn, ins_per_s and x_lua (the
// engine's time per turn over Lua's), all in CPU time.
class EngineRow {
public:
    EngineRow(benchmark::State& state, const char* lua_loop)
        : state_(state), turns_(state.range(0)), lua_ns_(loops().ns_per_turn(lua_loop, turns_)) {}

    // Before the first timed iteration.
    void start() { t0_ = cpu_ns(); }
    // After the last one; `instructions` dispatched per turn.
    void finish(uint64_t instructions_per_turn) {
        const double turns = static_cast<double>(state_.iterations()) * static_cast<double>(turns_);
        const double per_turn = (cpu_ns() - t0_) / turns;
        state_.counters["ns_per_turn"] = per_turn;
        state_.counters["ins_per_s"] = static_cast<double>(instructions_per_turn) / per_turn * 1e9;
        state_.counters["x_lua"] = per_turn / lua_ns_;
    }
    int64_t turns() const { return turns_; }

private:
    benchmark::State& state_;
    int64_t turns_;
    double lua_ns_;
    double t0_ = 0;
};

// The six rows of an engine program, engine and Lua side by side: `engine` runs the engine's
// loop of a call site for state.range(0) turns (site, Lua loop, instructions a turn).
using EngineLoop = void (*)(benchmark::State&, const char* site, const char* lua_loop,
                            uint64_t per_turn);
struct TurnSizes {
    uint64_t add, call, store;
};
inline void register_rows(EngineLoop engine, TurnSizes turn) {
    struct Row {
        const char* name;
        const char* site;
        const char* lua;
        uint64_t per_turn;
    };
    const Row rows[] = {{"BM_AddLoop", "Add", "add", turn.add},
                        {"BM_CallLoop", "Call", "calls", turn.call},
                        {"BM_StoreLoop", "Store", "store", turn.store}};
    for (const Row& r : rows) {
        benchmark::RegisterBenchmark(r.name, [engine, r](benchmark::State& state) {
            engine(state, r.site, r.lua, r.per_turn);
        })->Arg(10000);
        benchmark::RegisterBenchmark((std::string(r.name) + "Lua").c_str(),
                                     [r](benchmark::State& state) { run_row(state, r.lua); })
            ->Arg(10000);
        velk::bench::register_luajit_row(std::string(r.name) + "LuaJIT", kLoops, r.lua);
    }
}

} // namespace lua_side
