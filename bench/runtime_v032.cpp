// The 0.3.2 engine: a counted loop (ADD, LT, JUMPI) through Call of an instance beside the same
// checked loop in plain C++, so the cost of one dispatched instruction is visible; and 10^4 Set
// then Store on a storage mapping. Then the add, call and load-and-store loops, each beside the
// same loop run by Lua 5.4.

#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/checked_loop.h"
#include "bench/lua_loops.h"
#include "ulvo/runtime/v032/instance.h"
#include "ulvo/runtime/v032/values/access.h"

namespace v032 = ulvo::runtime::v032;
namespace dt = ulvo::runtime::v032::datatypes;
namespace st = ulvo::runtime::v032::state;
namespace vl = ulvo::runtime::v032::values;
namespace zn = ulvo::runtime::zorn;

namespace {

constexpr uint8_t OBTAIN = 4, YIELD = 5, DEST = 1, JUMPI = 3, ADD = 101, LT = 68, LDPTR1 = 17;

// One instance with the debug drivers over a logic of routines added before it is made.
struct Logic032 {
    v032::Library lib{v032::NewInstructionSet(), v032::NewBuiltinSet()};
    v032::logic::Artifact art;
    st::DebugStateDriver local{"logic", st::Bytes32{1}};
    st::DebugStateDriver sender{"sender", st::Bytes32{2}};
    // The tank the tool's bridge gives a call: counted by the running thread alone.
    v032::drivers::CallFuelTank tank;
    v032::drivers::DebugEnvDriver env{"VelkCluster", 1700000000};
    v032::drivers::DebugEventStreamDriver events;
    std::unique_ptr<v032::Instance> inst;

    void start() { inst = v032::NewInstance(lib, art, local, tank, env, nullptr, events); }
    uint64_t add(v032::logic::ElementKind kind, std::vector<uint8_t> data) {
        art.Elements.push_back({static_cast<int64_t>(kind), {}, std::move(data)});
        return art.Elements.size() - 1;
    }
    // An endpoint is listed in the directory under its name.
    uint64_t routine(const char* name, std::vector<dt::TypeField> in,
                     std::vector<dt::TypeField> out, std::vector<ulvo::runtime::Instruction> code,
                     bool endpoint) {
        v032::Routine r;
        r.CallFields.Inputs = dt::NewFields(std::move(in));
        r.CallFields.Outputs = dt::NewFields(std::move(out));
        r.Name = name;
        r.Point = art.Elements.size();
        r.Endpoint = endpoint;
        r.Instructs = std::move(code);
        const uint64_t ptr = add(v032::logic::ElementKind::Routine, r.Encode());
        if (endpoint) {
            art.Directory.Endpoints[name] = ptr;
        }
        return ptr;
    }
};

// One routine: i from 0 to n by one, DEST, ADD, LT, JUMPI back while i < n, then i yielded.
struct Counted : Logic032 {
    Counted() {
        auto u64 = dt::primitive(dt::Primitive::U64);
        routine("Count", {{"n", u64}, {"one", u64}, {"zero", u64}}, {{"i", u64}},
                {{OBTAIN, {0, 0}},
                 {OBTAIN, {1, 1}},
                 {OBTAIN, {2, 2}},
                 {LDPTR1, {8, 4}},
                 {DEST, {}},
                 {ADD, {2, 2, 1}},
                 {LT, {3, 2, 0}},
                 {JUMPI, {8, 3}},
                 {YIELD, {2, 0}}},
                true);
        start();
    }
    static zn::Document inputs(uint64_t n) {
        zn::Document d;
        d.SetRaw("n", zn::Raw(vl::Data(vl::Value::U64(n))));
        d.SetRaw("one", zn::Raw(vl::Data(vl::Value::U64(1))));
        d.SetRaw("zero", zn::Raw(vl::Data(vl::Value::U64(0))));
        return d;
    }
};

void BM_CountedLoopThroughCall(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    Counted s;
    const zn::Document data = Counted::inputs(n);
    for (auto _ : state) {
        v032::drivers::DebugIxnDriver ixn("invoke", st::Bytes32{9}, 1, UINT64_MAX, "Count", data);
        auto r = s.inst->Call(ixn, s.sender);
        if (!r || r->ErrData) {
            state.SkipWithError(r ? r->ErrData->text().c_str() : r.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_CountedLoopThroughCall)->Arg(1000)->Arg(10000);

BENCHMARK(BM_CountedLoopInCxx)->Arg(1000)->Arg(10000);

// A mapping u64 -> u64 in storage over a fresh state: n entries set, then stored.
void BM_StorageMappingSetThenStore(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    const auto type = std::make_shared<const dt::MappingType>(dt::Primitive::U64,
                                                              dt::primitive(dt::Primitive::U64));
    v032::drivers::InfiniteFuelTank tank;
    for (auto _ : state) {
        state.PauseTiming();
        auto d = st::NewDebugStateDriver("logic", st::Bytes32{});
        st::SlotDriver* slot = *d->Borrow(0);
        vl::Value m = *vl::NewStorageRegister(type, *slot, ulvo::runtime::U256(0), tank);
        state.ResumeTiming();
        for (uint64_t i = 0; i < n; ++i) {
            if (vl::KeySet(m, vl::Value::U64(i), vl::Value::U64(i + 1))) {
                state.SkipWithError("Set failed");
                return;
            }
        }
        if (vl::Store(m)) {
            state.SkipWithError("Store failed");
            return;
        }
        benchmark::DoNotOptimize(d);
        state.PauseTiming();
        m = vl::Value();
        d.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_StorageMappingSetThenStore)->Arg(10000);

// The loops that Lua runs beside them, each an endpoint: the counted add loop (s = s + i), the
// call loop (x = inc(x)) and a load-and-store loop on a persistent field (count = count + 1).
// Inputs as Counted's: n, one, zero.
struct Loops : Logic032 {
    static constexpr uint8_t CARGS = 10, CALLR = 12, COPY = 36, DISPERSE = 54, GETFLD = 82,
                             SETFLD = 83, INCR = 99, PLOAD = 128, PSAVE = 129;
    // Instructions a turn of each loop dispatches.
    static constexpr velk::bench::TurnSizes kTurn{5, 11, 9};

    Loops() {
        auto u64 = dt::primitive(dt::Primitive::U64);
        st::Fields state{dt::NewFields({{"count", u64}})};
        art.Directory.Persistent = add(v032::logic::ElementKind::State, state.Zornize()->Packed());
        const uint64_t inc = routine("inc", {{"x", u64}}, {{"y", u64}},
                                     {{OBTAIN, {0, 0}}, {INCR, {0}}, {YIELD, {0, 0}}}, false);
        // After `pre`: 0 n, 1 one, 2 i, 3 result, 4 test, 5 the loop's head.
        auto loop = [&](const char* name, std::vector<ulvo::runtime::Instruction> body,
                        std::vector<ulvo::runtime::Instruction> pre = {}) {
            std::vector<ulvo::runtime::Instruction> code = pre;
            const auto head = static_cast<uint8_t>(pre.size() + 5);
            code.insert(code.end(), {{OBTAIN, {0, 0}},
                                     {OBTAIN, {1, 1}},
                                     {OBTAIN, {2, 2}},
                                     {OBTAIN, {3, 2}},
                                     {LDPTR1, {5, head}},
                                     {DEST, {}}});
            code.insert(code.end(), body.begin(), body.end());
            code.insert(code.end(),
                        {{ADD, {2, 2, 1}}, {LT, {4, 2, 0}}, {JUMPI, {5, 4}}, {YIELD, {3, 0}}});
            routine(name, {{"n", u64}, {"one", u64}, {"zero", u64}}, {{"r", u64}}, std::move(code),
                    true);
        };
        loop("Add", {{ADD, {3, 3, 2}}});
        loop("Call", {{CARGS, {7}}, {SETFLD, {7, 0, 3}}, {CALLR, {9, 6, 7}}, {GETFLD, {3, 9, 0}}},
             {{LDPTR1, {6, static_cast<uint8_t>(inc)}}});
        loop("Store",
             {{PLOAD, {6, 0}}, {COPY, {7, 6}}, {INCR, {7}}, {DISPERSE, {6, 7}}, {PSAVE, {6}}});
        start();
    }
};

void engine_loop(benchmark::State& state, const char* site, const char* lua_loop,
                 uint64_t per_turn) {
    Loops s;
    const auto turns = static_cast<uint64_t>(state.range(0));
    const zn::Document data = Counted::inputs(turns);
    velk::bench::engine_and_lua(state, turns, lua_loop, per_turn, [&] {
        v032::drivers::DebugIxnDriver ixn("invoke", st::Bytes32{9}, 1, UINT64_MAX, site, data);
        s.tank.Refill(UINT64_MAX);
        auto r = s.inst->Call(ixn, s.sender);
        if (!r || r->ErrData) {
            state.SkipWithError(r ? r->ErrData->text().c_str() : r.error().message().c_str());
            return false;
        }
        benchmark::DoNotOptimize(r);
        return true;
    });
}

const bool registered = (velk::bench::register_site_rows(engine_loop, Loops::kTurn), true);

} // namespace

BENCHMARK_MAIN();
