#pragma once

// The engine loops' counterparts run by an embedded Lua 5.4, so an engine row can report its
// cost per turn next to Lua's, measured in the same iterations.
//
// A row times each engine run and each Lua run itself (manual time: the engine's), then
// `report_turns` sets "ns/turn", "lua ns/turn", "x lua" and "instructions/s". All times are
// the running thread's CPU time: the machine the benchmarks share is loaded, so wall time
// would count other programs too.

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "bench/luajit_row.h"

namespace velk::bench {

// Lua's side of each row: a function of the turn count n.
inline constexpr const char* kLuaAddLoop =
    "return function(n) local s = 0 for i = 1, n do s = s + i end return s end";
inline constexpr const char* kLuaCallLoop =
    "local function f() end "
    "return function(n) for i = 1, n do f() end return n end";
// The call loop of the engines whose callee takes a value and gives one back.
inline constexpr const char* kLuaIncLoop =
    "local function inc(x) return x + 1 end "
    "return function(n) local x = 0 for i = 1, n do x = inc(x) end return x end";
inline constexpr const char* kLuaStorageLoop =
    "local t = {v = 0} "
    "return function(n) for i = 1, n do t.v = t.v + 1 end return t.v end";

// The running thread's CPU time in seconds.
inline double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Times one run of `f`, in seconds.
template <class F> double timed(F&& f) {
    const double t0 = cpu_seconds();
    f();
    return cpu_seconds() - t0;
}

// One Lua state holding one loop function.
class LuaLoop {
public:
    explicit LuaLoop(const char* chunk) : l_(luaL_newstate()) {
        luaL_openlibs(l_);
        if (luaL_dostring(l_, chunk) != LUA_OK || !lua_isfunction(l_, -1)) {
            throw std::runtime_error(lua_tostring(l_, -1));
        }
        ref_ = luaL_ref(l_, LUA_REGISTRYINDEX);
    }
    ~LuaLoop() { lua_close(l_); }
    LuaLoop(const LuaLoop&) = delete;
    LuaLoop& operator=(const LuaLoop&) = delete;

    // Runs the loop for n turns; returns the seconds it took.
    double run(uint64_t n) {
        lua_rawgeti(l_, LUA_REGISTRYINDEX, ref_);
        lua_pushinteger(l_, static_cast<lua_Integer>(n));
        int rc = LUA_OK;
        const double s = timed([&] { rc = lua_pcall(l_, 1, 1, 0); });
        if (rc != LUA_OK) {
            throw std::runtime_error(lua_tostring(l_, -1));
        }
        benchmark::DoNotOptimize(lua_tointeger(l_, -1));
        lua_pop(l_, 1);
        return s;
    }

private:
    lua_State* l_;
    int ref_ = LUA_NOREF;
};

// Per-turn figures of a row whose iterations each ran the engine and Lua for `turns` turns;
// `engine_s` and `lua_s` are the seconds summed over all iterations.
inline void report_turns(benchmark::State& state, uint64_t turns, uint64_t instructions_per_turn,
                         double engine_s, double lua_s) {
    const double all = static_cast<double>(turns) * static_cast<double>(state.iterations());
    if (all == 0) {
        return;
    }
    state.counters["ns/turn"] = engine_s * 1e9 / all;
    state.counters["lua ns/turn"] = lua_s * 1e9 / all;
    state.counters["x lua"] = lua_s > 0 ? engine_s / lua_s : 0;
    state.counters["instructions/s"] =
        engine_s > 0 ? all * static_cast<double>(instructions_per_turn) / engine_s : 0;
}

// Runs `engine` (one run of the engine's loop for `turns` turns; false once it failed and
// skipped the row) and Lua's `lua` loop for as many turns, once each per iteration.
template <class Engine>
void engine_and_lua(benchmark::State& state, uint64_t turns, const char* lua,
                    uint64_t instructions_per_turn, Engine&& engine) {
    LuaLoop l(lua);
    double engine_s = 0, lua_s = 0;
    for (auto _ : state) {
        bool ran = true;
        const double t = timed([&] { ran = engine(); });
        if (!ran) {
            break;
        }
        lua_s += l.run(turns);
        engine_s += t;
        state.SetIterationTime(t);
    }
    report_turns(state, turns, instructions_per_turn, engine_s, lua_s);
}

// The rows of an engine program whose loops are its call sites "Add", "Call" and "Store":
// `engine` runs the loop of a site for state.range(0) turns beside Lua's `lua` loop, with
// the instructions a turn dispatches. Each loop also has a row of Lua alone and, where it is
// installed, one of LuaJIT's interpreter.
using SiteLoop = void (*)(benchmark::State&, const char* site, const char* lua, uint64_t per_turn);
struct TurnSizes {
    uint64_t add, call, store;
};
inline void register_site_rows(SiteLoop engine, TurnSizes turn) {
    struct Row {
        const char* name;
        const char* site;
        const char* lua;
        uint64_t per_turn;
    };
    const Row rows[] = {{"BM_AddLoop", "Add", kLuaAddLoop, turn.add},
                        {"BM_CallLoop", "Call", kLuaIncLoop, turn.call},
                        {"BM_StoreLoop", "Store", kLuaStorageLoop, turn.store}};
    for (const Row& r : rows) {
        benchmark::RegisterBenchmark(
            r.name,
            [engine, r](benchmark::State& state) { engine(state, r.site, r.lua, r.per_turn); })
            ->Arg(10000)
            ->UseManualTime();
        benchmark::RegisterBenchmark((std::string(r.name) + "Lua").c_str(),
                                     [r](benchmark::State& state) {
                                         const auto n = static_cast<uint64_t>(state.range(0));
                                         LuaLoop l(r.lua);
                                         double s = 0;
                                         for (auto _ : state) {
                                             const double t = l.run(n);
                                             s += t;
                                             state.SetIterationTime(t);
                                         }
                                         state.counters["ns/turn"] =
                                             s * 1e9 / static_cast<double>(state.iterations() * n);
                                     })
            ->Arg(10000)
            ->UseManualTime();
        register_luajit_row(std::string(r.name) + "LuaJIT", r.lua);
    }
}

} // namespace velk::bench
