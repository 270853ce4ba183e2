// The 0.8.3 state: a whole call that loads, changes and stores a field, beside the same work
// in plain C++; one slot holding a mapping of many keys, saved at once; and the asset
// engine's encoding per outermost call.

#include <cstdint>
#include <map>

#include <benchmark/benchmark.h>

#include "bench/v083_counter_logic.h"
#include "ulvo/runtime/common/storage_key.h"
#include "ulvo/runtime/v083/container.h"
#include "ulvo/runtime/v083/primitive.h"
#include "ulvo/runtime/v083/state/runtime.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace rt = ulvo::runtime;
namespace v8 = ulvo::runtime::v083;

namespace {

using velk::bench::v083_counter::Context;
using velk::bench::v083_counter::id;

// LLOAD, GATHER, INCR, DISPER, STORE of a u64 field, as one interaction each time.
void BM_StoreLoadCycle(benchmark::State& state) {
    Context ctx;
    auto r = velk::bench::v083_counter::counter_runtime(ctx);
    using rt::Instruction;
    velk::bench::v083_counter::set_run(
        r, v8::NewDefinedCallable({}, "run", 0, {},
                                  {Instruction{144, {0, 0}}, Instruction{156, {1, 0}},
                                   Instruction{112, {1}}, Instruction{155, {0, 1}},
                                   Instruction{159, {0}}, Instruction{0, {}}}));
    auto action = *v8::NewAction("run", {}, {}, id(1));
    uint64_t effort = 0;
    for (auto _ : state) {
        auto res = r.Call(&ctx, action, nullptr, id(5));
        if (res.err) {
            state.SkipWithError(res.err->Error.c_str());
            break;
        }
        effort += ctx.meter.State().EffortSpent;
        ctx.meter.Reset();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(6 * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["effort/s"] =
        benchmark::Counter(static_cast<double>(effort), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreLoadCycle);

// The same cycle in plain C++: read the stored u64 from a keyed table, decode, add one,
// encode and write it back.
void BM_StoreLoadCycleNative(benchmark::State& state) {
    std::map<rt::Bytes32, v8::Buffer> table;
    const rt::Bytes32 key = id(0, 0);
    for (auto _ : state) {
        uint64_t v = 0;
        if (auto it = table.find(key); it != table.end()) {
            auto d = rt::zorn::NewDezornizer(it->second);
            v = d ? d->DezornizeUint64().value_or(0) : 0;
        }
        table[key] = v8::MemoryU64::make(v + 1)->Encode();
        benchmark::DoNotOptimize(table);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreLoadCycleNative);

// n keys set into a storage mapping in one slot, stored and saved: linear in n.
void BM_MappingInOneSlot(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    Context ctx;
    auto type = std::make_shared<v8::datatypes::MappingType>(
        v8::Primitive::U64, v8::datatypes::primitive(v8::Primitive::U64));
    for (auto _ : state) {
        state.PauseTiming();
        auto disk = std::make_shared<v8::MemoryDisk>();
        (void)disk->make(id(5));
        auto accessor = v8::NewMutableAccessor(std::make_shared<v8::Drive>(id(5), disk), &ctx);
        state.ResumeTiming();
        auto slot = accessor->Borrow(0, 0, true, id(5), id(1));
        auto map = v8::NewStorageRegister(type, *slot, rt::NewKey(0), false);
        auto* keys = (*map)->as_keyable();
        for (uint64_t i = 0; i < n; ++i) {
            const v8::RegisterPtr key = v8::MemoryU64::make(i);
            (void)keys->SetKey(key, v8::MemoryU64::make(i));
        }
        (void)(*map)->as_storable()->Store();
        if (auto err = accessor->Release(**slot, true)) {
            state.SkipWithError(err->error.c_str());
            break;
        }
    }
    state.SetComplexityN(static_cast<int64_t>(n));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_MappingInOneSlot)->Arg(1000)->Arg(10000)->Complexity();

// The snapshot an outermost call takes: the store of n holders of one asset.
void BM_AssetEngineEncode(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    v8::LocalAssetEngine engine;
    rt::asset::AssetDescriptor d;
    d.assetID = id(9);
    d.symbol = "TOK";
    d.maxSupply = rt::asset::BigInt(1) << 200;
    engine.store.assets[d.assetID] = d;
    for (int i = 0; i < n; ++i) {
        auto h = rt::asset::NewAssetObject(0);
        h.Deposit(0, rt::asset::BigInt(i + 1));
        engine.store.objects[id(static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i))][d.assetID] =
            h;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.Encode());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AssetEngineEncode)->Arg(10)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
