// The 0.3.2 engine: a counted loop (ADD, LT, JUMPI) through Call of an instance beside the same
// checked loop in plain C++, so the cost of one dispatched instruction is visible; and 10^4 Set
// then Store on a storage mapping.

#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "ulvo/runtime/common/checked.h"
#include "ulvo/runtime/v032/instance.h"
#include "ulvo/runtime/v032/values/access.h"

namespace v032 = ulvo::runtime::v032;
namespace dt = ulvo::runtime::v032::datatypes;
namespace st = ulvo::runtime::v032::state;
namespace vl = ulvo::runtime::v032::values;
namespace zn = ulvo::runtime::zorn;

namespace {

constexpr uint8_t OBTAIN = 4, YIELD = 5, DEST = 1, JUMPI = 3, ADD = 101, LT = 68, LDPTR1 = 17;

// One instance over a logic of one routine: i from 0 to n by one, DEST, ADD, LT, JUMPI back
// while i < n, then i yielded.
struct Counted {
    v032::Library lib{v032::NewInstructionSet(), v032::NewBuiltinSet()};
    v032::logic::Artifact art;
    st::DebugStateDriver local{"logic", st::Bytes32{1}};
    st::DebugStateDriver sender{"sender", st::Bytes32{2}};
    v032::drivers::InfiniteFuelTank tank;
    v032::drivers::DebugEnvDriver env{"VelkCluster", 1700000000};
    v032::drivers::DebugEventStreamDriver events;
    std::unique_ptr<v032::Instance> inst;

    Counted() {
        auto u64 = dt::primitive(dt::Primitive::U64);
        v032::Routine r;
        r.CallFields.Inputs = dt::NewFields({{"n", u64}, {"one", u64}, {"zero", u64}});
        r.CallFields.Outputs = dt::NewFields({{"i", u64}});
        r.Name = "Count";
        r.Endpoint = true;
        r.Instructs = {{OBTAIN, {0, 0}}, {OBTAIN, {1, 1}}, {OBTAIN, {2, 2}},
                       {LDPTR1, {8, 4}}, {DEST, {}},       {ADD, {2, 2, 1}},
                       {LT, {3, 2, 0}},  {JUMPI, {8, 3}},  {YIELD, {2, 0}}};
        art.Elements.push_back(
            {static_cast<int64_t>(v032::logic::ElementKind::Routine), {}, r.Encode()});
        art.Directory.Endpoints["Count"] = 0;
        inst = v032::NewInstance(lib, art, local, tank, env, nullptr, events);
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

void BM_CountedLoopInCxx(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        uint64_t i = 0;
        benchmark::DoNotOptimize(n);
        do {
            auto r = ulvo::runtime::checked_add(i, uint64_t{1});
            if (!r) {
                break;
            }
            i = *r;
            benchmark::DoNotOptimize(i);
        } while (i < n);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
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

} // namespace

BENCHMARK_MAIN();
