// The 0.8.3 engine on three loops beside the same loops run by Lua 5.4: a counted add loop, a
// call loop and a loop that loads, changes and stores a logic state field each turn. Each
// iteration runs both for the same turns; the rows report the engine's time per turn, Lua's
// and their ratio.

#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/lua_loops.h"
#include "bench/luajit_row.h"
#include "bench/v083_counter_logic.h"
#include "ulvo/runtime/v083/interp/effort.h"
#include "ulvo/runtime/v083/interp/machine.h"
#include "ulvo/runtime/v083/primitive.h"
#include "ulvo/runtime/v083/state/runtime.h"

namespace rt = ulvo::runtime;
namespace v8 = ulvo::runtime::v083;
namespace op = v8::opcode;
namespace vb = velk::bench;
using rt::Instruction;
using rt::Instructions;

namespace {

constexpr uint64_t kTurns = 10000;

Instruction I(uint8_t code, std::vector<uint8_t> args = {}) {
    return Instruction{code, std::move(args)};
}

// $1 counts from 0 to $2 = n in steps of $3 = 1; each turn: DEST, ADD, LT, JUMPI.
Instructions add_loop() {
    return {I(op::OBTAIN, {2, 0}), I(op::OBTAIN, {3, 1}), I(op::OBTAIN, {1, 2}),
            I(op::LDPTR1, {9, 4}), I(op::DEST),           I(op::ADD, {1, 1, 3}),
            I(op::LT, {4, 1, 2}),  I(op::JUMPI, {9, 4}),  I(op::YIELD, {1, 0})};
}

// Each turn also calls the routine at element 1, which takes nothing and gives nothing:
// DEST, ADD, CARGS, CALLC, the callee's TERM, LT, JUMPI.
Instructions call_loop() {
    return {I(op::OBTAIN, {2, 0}), I(op::OBTAIN, {3, 1}), I(op::OBTAIN, {1, 2}),
            I(op::LDPTR1, {9, 5}), I(op::LDPTR1, {8, 1}), I(op::DEST),
            I(op::ADD, {1, 1, 3}), I(op::CARGS, {6}),     I(op::CALLC, {7, 8, 6}),
            I(op::LT, {4, 1, 2}),  I(op::JUMPI, {9, 4}),  I(op::YIELD, {1, 0})};
}

// A machine with a meter, as the runtime calls it, running `code` over n turns.
struct MachineLoop {
    v8::DefinedCallable code;
    std::shared_ptr<const v8::DefinedCallable> callee =
        v8::NewDefinedCallable({}, "callee", 1, {}, {I(op::TERM)});

    explicit MachineLoop(Instructions ins)
        : code(*v8::NewDefinedCallable({}, "loop", 0, {}, ins)) {}

    uint64_t run(uint64_t n) {
        rt::Meter meter = rt::NewMeter();
        v8::Machine m("bench", &meter);
        m.AddCallable(1, callee);
        v8::RegisterSet in;
        in.set(0, v8::MemoryU64::make(n));
        in.set(1, v8::MemoryU64::make(1));
        in.set(2, v8::MemoryU64::make(0));
        m.stack().push(rt::CallFrame::root());
        auto out = m.invoke(code, in);
        benchmark::DoNotOptimize(out);
        return meter.State().EffortSpent;
    }
};

void machine_row(benchmark::State& state, Instructions ins, const char* lua, uint64_t per_turn) {
    MachineLoop loop(std::move(ins));
    vb::engine_and_lua(state, kTurns, lua, per_turn, [&] {
        benchmark::DoNotOptimize(loop.run(kTurns));
        return true;
    });
}

void BM_V083AddLoop(benchmark::State& state) {
    machine_row(state, add_loop(), vb::kLuaAddLoop, 4);
}
BENCHMARK(BM_V083AddLoop)->UseManualTime();

void BM_V083CallLoop(benchmark::State& state) {
    machine_row(state, call_loop(), vb::kLuaCallLoop, 7);
}
BENCHMARK(BM_V083CallLoop)->UseManualTime();

// --- storage loop ------------------------------------------------------------------------

using velk::bench::v083_counter::Context;
using velk::bench::v083_counter::kUser;

// Each turn loads the logic's u64 field, adds one and stores it: DEST, LLOAD, GATHER, INCR,
// DISPER, STORE, ADD, LT, JUMPI.
void BM_V083StorageLoop(benchmark::State& state) {
    Context ctx;
    auto r = velk::bench::v083_counter::counter_runtime(ctx);
    const auto u64 = v8::datatypes::primitive(v8::Primitive::U64);
    velk::bench::v083_counter::set_run(
        r, v8::NewDefinedCallable(
               {v8::datatypes::NewFields({{"n", u64}}), v8::datatypes::NewFields({})}, "run", 0, {},
               {I(op::OBTAIN, {2, 0}), I(op::PMAKE, {3, 5}), I(op::INCR, {3}), I(op::PMAKE, {6, 5}),
                I(op::LDPTR1, {9, 5}), I(op::DEST), I(op::LLOAD, {0, 0}), I(op::GATHER, {1, 0}),
                I(op::INCR, {1}), I(op::DISPER, {0, 1}), I(op::STORE, {0}), I(op::ADD, {6, 6, 3}),
                I(op::LT, {4, 6, 2}), I(op::JUMPI, {9, 4}), I(op::TERM)}));
    rt::zorn::Document doc;
    doc.SetRaw("n", rt::zorn::Raw(v8::MemoryU64::make(kTurns)->Encode()));
    auto action = *v8::NewAction("run", doc, {}, kUser);
    vb::engine_and_lua(state, kTurns, vb::kLuaStorageLoop, 9, [&] {
        auto res = r.Call(&ctx, action, nullptr, velk::bench::v083_counter::kLogic);
        if (res.err) {
            state.SkipWithError(res.err->Error.c_str());
            return false;
        }
        ctx.meter.Reset();
        return true;
    });
}
BENCHMARK(BM_V083StorageLoop)->UseManualTime();

// The same three loops in LuaJIT's interpreter, where it is installed.
const bool luajit_rows =
    (vb::register_luajit_row("BM_V083AddLoopLuaJIT", vb::kLuaAddLoop),
     vb::register_luajit_row("BM_V083CallLoopLuaJIT", vb::kLuaCallLoop),
     vb::register_luajit_row("BM_V083StorageLoopLuaJIT", vb::kLuaStorageLoop), true);

} // namespace
