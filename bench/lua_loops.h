#pragma once

// The engine loops' counterparts run by an embedded Lua 5.4, so an engine row can report its
// cost per turn next to Lua's, measured in the same iterations.
//
// A row times each engine run and each Lua run itself (manual time: the engine's), then
// `report_turns` sets "ns/turn", "lua ns/turn", "x lua" and "instructions/s".

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <lua.hpp>

namespace velk::bench {

// Lua's side of each row: a function of the turn count n.
inline constexpr const char* kLuaAddLoop =
    "return function(n) local s = 0 for i = 1, n do s = s + i end return s end";
inline constexpr const char* kLuaCallLoop =
    "local function f() end "
    "return function(n) for i = 1, n do f() end return n end";
inline constexpr const char* kLuaStorageLoop =
    "local t = {v = 0} "
    "return function(n) for i = 1, n do t.v = t.v + 1 end return t.v end";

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
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = lua_pcall(l_, 1, 1, 0);
        const auto t1 = std::chrono::steady_clock::now();
        if (rc != LUA_OK) {
            throw std::runtime_error(lua_tostring(l_, -1));
        }
        benchmark::DoNotOptimize(lua_tointeger(l_, -1));
        lua_pop(l_, 1);
        return std::chrono::duration<double>(t1 - t0).count();
    }

private:
    lua_State* l_;
    int ref_ = LUA_NOREF;
};

// Times one run of `f`, in seconds.
template <class F> double timed(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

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

} // namespace velk::bench
