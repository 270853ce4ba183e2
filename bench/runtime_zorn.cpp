#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ulvo/runtime/zorn/dezornizer.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace z = ulvo::runtime::zorn;

namespace {

struct Slot {
    uint64_t fuel = 0;
    std::string owner;
    std::vector<uint8_t> code;
};
ULVO_ZORN_RECORD(Slot, ULVO_ZORN_FIELD(fuel), ULVO_ZORN_FIELD(owner), ULVO_ZORN_FIELD(code))

struct State {
    std::string name;
    std::map<std::string, std::map<uint64_t, Slot>> disks;
    std::map<std::string, uint64_t> balances;
};
ULVO_ZORN_RECORD(State, ULVO_ZORN_FIELD(name), ULVO_ZORN_FIELD(disks), ULVO_ZORN_FIELD(balances))

std::vector<uint64_t> numbers() {
    std::vector<uint64_t> v(100000);
    for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] = i * 2654435761u;
    }
    return v;
}

State state() {
    State s;
    s.name = "logic";
    for (int d = 0; d < 20; ++d) {
        auto& disk = s.disks["disk" + std::to_string(d)];
        for (uint64_t k = 0; k < 50; ++k) {
            disk[k * 7919] = Slot{k, "owner" + std::to_string(k), std::vector<uint8_t>(32, 7)};
        }
        s.balances["acct" + std::to_string(d)] = d * 1000003u;
    }
    return s;
}

void EncodeU64List(benchmark::State& st) {
    auto v = numbers();
    for (auto _ : st) {
        auto bytes = z::Zornize(v);
        benchmark::DoNotOptimize(bytes);
    }
    st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(v.size()));
}
BENCHMARK(EncodeU64List);

void DecodeU64List(benchmark::State& st) {
    auto bytes = *z::Zornize(numbers());
    for (auto _ : st) {
        std::vector<uint64_t> out;
        auto r = z::Dezornize(&out, bytes);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out);
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(DecodeU64List);

// Many small compounds in one body: the body must grow geometrically, not element by element.
void EncodeRecordList(benchmark::State& st) {
    std::vector<Slot> slots(100000, Slot{12345, "owner", std::vector<uint8_t>(4, 7)});
    for (auto _ : st) {
        auto bytes = z::Zornize(slots);
        benchmark::DoNotOptimize(bytes);
    }
    st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(slots.size()));
}
BENCHMARK(EncodeRecordList);

void EncodeNestedRecord(benchmark::State& st) {
    auto s = state();
    for (auto _ : st) {
        auto bytes = z::Zornize(s);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(EncodeNestedRecord);

void DecodeNestedRecord(benchmark::State& st) {
    auto bytes = *z::Zornize(state());
    for (auto _ : st) {
        State out;
        auto r = z::Dezornize(&out, bytes);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out);
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(DecodeNestedRecord);

} // namespace
