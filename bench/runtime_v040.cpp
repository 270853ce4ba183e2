// The 0.4.0 engine: a straight run of ADD instructions through Call of a spawned machine,
// beside the same checked additions in plain C++, so the cost of one dispatched instruction
// (handler, register write, metering) is visible; and a counted loop (ADD, LT, JUMPI) beside
// the same checked loop in C++; and 10^4 SetKey then Store on a storage mapping.

#include <cstdint>

#include <benchmark/benchmark.h>

#include "bench/checked_loop.h"
#include "ulvo/runtime/common/checked.h"
#include "ulvo/runtime/v040/machine.h"
#include "ulvo/runtime/v040/values/access.h"

namespace v040 = ulvo::runtime::v040;
namespace dt = ulvo::runtime::v040::datatypes;
namespace st = ulvo::runtime::v040::storage;
namespace zn = ulvo::runtime::zorn;

namespace {

struct Spawned {
    std::shared_ptr<st::MemoryDisk> disk = *st::NewMemoryDisk(std::nullopt);
    std::shared_ptr<v040::BytecodeArtifact> art = std::make_shared<v040::BytecodeArtifact>();
    v040::ActorPtr logic;
    v040::ActorPtr sender;
    v040::metering::Meter meter = v040::metering::NewMeter();
    std::unique_ptr<v040::Machine> machine;
    zn::Document data;

    explicit Spawned(uint64_t adds) {
        ulvo::runtime::Bytes32 a{}, b{}, root{};
        a[31] = 1;
        b[31] = 2;
        logic = v040::NewDynamicActor(a, st::NewDrive(disk, a, root),
                                      std::make_shared<v040::events::Inbox>(a));
        sender = v040::NewStaticActor(b, st::NewDrive(disk, b, root));
        auto u64 = dt::primitive(dt::Primitive::U64);
        v040::DefinedCallable c;
        c.Name = "Sum";
        c.Fields.Inputs = dt::NewFields({{"a", u64}, {"b", u64}});
        c.Fields.Outputs = dt::NewFields({{"x", u64}});
        c.Instructs = {{0x04, {1, 0}}, {0x04, {2, 1}}};
        for (uint64_t i = 0; i < adds; ++i) {
            c.Instructs.push_back({0x72, {1, 1, 2}});
        }
        c.Instructs.push_back({0x05, {1, 0}});
        art->Directory.Callsites["Sum"] = 0;
        art->Elements.push_back(std::make_shared<v040::ArtifactElement>(
            v040::ArtifactElement{5, {}, c.Zornize()->Bytes()}));
        machine = *v040::NewRuntime()->Spawn(art, logic, &meter);
        data.SetRaw("a", zn::Raw(zn::Buffer{0x03}));
        data.SetRaw("b", zn::Raw(zn::Buffer{0x03, 0x01}));
    }
};

void BM_AddsThroughCall(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    Spawned s(n);
    for (auto _ : state) {
        auto a = v040::NewAction(s.sender, "Sum", s.data);
        auto r = s.machine->Call(*a);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_AddsThroughCall)->Arg(1000)->Arg(10000);

void BM_AddsInCxx(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        uint64_t x = 0;
        for (uint64_t i = 0; i < n; ++i) {
            auto r = ulvo::runtime::checked_add(x, uint64_t{1});
            if (!r) {
                break;
            }
            x = *r;
            benchmark::DoNotOptimize(x);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_AddsInCxx)->Arg(1000)->Arg(10000);

// i from 0 to n by one: DEST, ADD, LT, JUMPI back while i < n, then i yielded.
struct Counted : Spawned {
    Counted() : Spawned(0) {
        auto u64 = dt::primitive(dt::Primitive::U64);
        v040::DefinedCallable c;
        c.Name = "Count";
        c.Fields.Inputs = dt::NewFields({{"n", u64}, {"one", u64}, {"zero", u64}});
        c.Fields.Outputs = dt::NewFields({{"i", u64}});
        c.Instructs = {{0x04, {1, 0}},    {0x04, {2, 1}}, {0x04, {3, 2}},
                       {0x11, {0, 4}},    {0x01, {}},     {0x72, {3, 3, 2}},
                       {0x44, {4, 3, 1}}, {0x03, {0, 4}}, {0x05, {3, 0}}};
        art->Directory.Callsites["Count"] = art->Elements.size();
        art->Elements.push_back(std::make_shared<v040::ArtifactElement>(
            v040::ArtifactElement{5, {}, c.Zornize()->Bytes()}));
    }
    zn::Document inputs(uint64_t n) const {
        zn::Document d;
        zn::Buffer count{0x03};
        for (int shift = 56; shift >= 0; shift -= 8) {
            if (count.size() > 1 || (n >> shift) != 0) {
                count.push_back(static_cast<uint8_t>(n >> shift));
            }
        }
        d.SetRaw("n", zn::Raw(count));
        d.SetRaw("one", zn::Raw(zn::Buffer{0x03, 0x01}));
        d.SetRaw("zero", zn::Raw(zn::Buffer{0x03}));
        return d;
    }
};

void BM_CountedLoopThroughCall(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    Counted s;
    const zn::Document data = s.inputs(n);
    for (auto _ : state) {
        auto a = v040::NewAction(s.sender, "Count", data);
        auto r = s.machine->Call(*a);
        if (!r.out) {
            state.SkipWithError(r.err ? r.err->Error.c_str() : "no output");
            break;
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_CountedLoopThroughCall)->Arg(1000)->Arg(10000);

BENCHMARK(BM_CountedLoopInCxx)->Arg(1000)->Arg(10000);

// A mapping u64 -> u64 in storage over a fresh drive: n entries set, then stored.
void BM_StorageMappingSetKeyThenStore(benchmark::State& state) {
    namespace vl = ulvo::runtime::v040::values;
    const auto n = static_cast<uint64_t>(state.range(0));
    const auto type = std::make_shared<const dt::MappingType>(dt::Primitive::U64,
                                                              dt::primitive(dt::Primitive::U64));
    for (auto _ : state) {
        state.PauseTiming();
        auto disk = *st::NewMemoryDisk(std::nullopt);
        auto drive = st::NewDrive(disk, ulvo::runtime::Bytes32{}, ulvo::runtime::Bytes32{});
        st::Accessor access{drive, nullptr, true};
        st::Slot* slot = *access.Borrow(0, 0);
        vl::Value m = *vl::NewStorageRegister(type, slot, ulvo::runtime::U256(0));
        state.ResumeTiming();
        for (uint64_t i = 0; i < n; ++i) {
            if (vl::SetKey(m, vl::Value::U64(i), vl::Value::U64(i + 1)) != nullptr) {
                state.SkipWithError("SetKey failed");
                return;
            }
        }
        if (vl::Store(m) != nullptr) {
            state.SkipWithError("Store failed");
            return;
        }
        benchmark::DoNotOptimize(disk);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_StorageMappingSetKeyThenStore)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
