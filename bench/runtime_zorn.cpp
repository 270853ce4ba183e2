// Encode and decode speed of the runtime's zorn codec, on the shapes of the tool's codec
// benchmark (bench/zorn_codec.cpp) and beside the same plain tag-varint baseline.
//
// Encode/... is the `Zornize` entry; Decode/... the `Dezornize` entry over the caller's bytes
// into a fresh target.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/zorn_bench_common.h"
#include "ulvo/runtime/zorn/dezornizer.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace z = ulvo::runtime::zorn;
using zorn_bench::allocations;
using zorn_bench::finish;

namespace {

// `smalls_as` fills this by position with an id, a name and a delta, so the order of the fields
// matters.
struct Small {
    uint64_t id = 0;
    std::string name;
    int64_t delta = 0;
};
ULVO_ZORN_RECORD(Small, ULVO_ZORN_FIELD(id), ULVO_ZORN_FIELD(name), ULVO_ZORN_FIELD(delta))

struct Interaction {
    uint64_t nonce = 0;
    // `interaction_as` copies 32 bytes straight into each of these two arrays, so they need that
    // room from the start.
    std::array<uint8_t, 32> sender{};
    std::array<uint8_t, 32> target{};
    std::string routine;
    std::vector<std::string> args;
    std::optional<z::Buffer> calldata;
    std::map<std::string, z::Buffer> extras;
    int64_t fuel = 0;
};
ULVO_ZORN_RECORD(Interaction, ULVO_ZORN_FIELD(nonce), ULVO_ZORN_FIELD(sender),
                 ULVO_ZORN_FIELD(target), ULVO_ZORN_FIELD(routine), ULVO_ZORN_FIELD(args),
                 ULVO_ZORN_FIELD(calldata), ULVO_ZORN_FIELD(extras), ULVO_ZORN_FIELD(fuel))

struct Slot {
    uint64_t fuel = 0;
    std::string owner;
    std::vector<uint8_t> code;
};
ULVO_ZORN_RECORD(Slot, ULVO_ZORN_FIELD(fuel), ULVO_ZORN_FIELD(owner), ULVO_ZORN_FIELD(code))

// Maps of records inside a record: nested compounds three levels deep.
struct State {
    std::string name;
    std::map<std::string, std::map<uint64_t, Slot>> disks;
    std::map<std::string, uint64_t> balances;
};
ULVO_ZORN_RECORD(State, ULVO_ZORN_FIELD(name), ULVO_ZORN_FIELD(disks), ULVO_ZORN_FIELD(balances))

using List = std::vector<uint64_t>;
using TextMap = std::map<std::string, uint64_t>;

Interaction sample_interaction() {
    return zorn_bench::interaction_as<Interaction>();
}

std::vector<Small> sample_smalls() {
    return zorn_bench::smalls_as<Small>();
}

TextMap sample_map() {
    return zorn_bench::text_map_as<TextMap>();
}

// Gives the same value on every call: 20 disks of 50 slots each, 1,000 slots in all, and 20
// balances.
State sample_state() {
    State s;
    s.name = "logic";
    for (int d = 0; d < 20; ++d) {
        auto& disk = s.disks["disk" + std::to_string(d)];
        for (uint64_t k = 0; k < 50; ++k) {
            // The keys are spread out, from 0 to 49 * 7919 = 388031, so they differ in magnitude
            // and not only in their low digits.
            disk[k * 7919] = Slot{k, "owner" + std::to_string(k), std::vector<uint8_t>(32, 7)};
        }
        // The product is computed in 32-bit unsigned arithmetic; the largest, 19 * 1000003 =
        // 19000057, fits easily.
        s.balances["acct" + std::to_string(d)] = d * 1000003u;
    }
    return s;
}

template <class T> void encode(benchmark::State& state, const T& value) {
    // One encode ahead of the loop gives the bytes per operation. It has to come before `start` is
    // taken, or its allocations would be counted as the loop's.
    const std::size_t size = z::Zornize(value)->size();
    const std::uint64_t start = allocations();
    for (auto _ : state) {
        // The output is created and freed in each round, so its allocations are part of the
        // result; the baseline's encode reuses one vector instead.
        auto bytes = z::Zornize(value);
        benchmark::DoNotOptimize(bytes->data());
    }
    finish(state, size, start);
}

template <class T> void decode(benchmark::State& state, const T& value) {
    const z::Buffer bytes = *z::Zornize(value);
    const std::uint64_t start = allocations();
    for (auto _ : state) {
        // A fresh target per round means nothing is left over from the last decode, and building
        // and destroying it is timed as well.
        T out;
        auto r = z::Dezornize(&out, bytes);
        if (!r) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(&out);
    }
    // Throughput is measured in encoded bytes, the same unit as in `encode`, not in the size of
    // the decoded value.
    finish(state, bytes.size(), start);
}

// Both lists are built on the first call and kept until the program ends, so repeated runs of a
// benchmark share them and the reference stays valid. Any `n` other than 10000 gets the list of a
// million.
const List& list_of(int64_t n) {
    static const List l4 = zorn_bench::u64_list(10000);
    static const List l6 = zorn_bench::u64_list(1000000);
    return n == 10000 ? l4 : l6;
}

void EncodeU64List(benchmark::State& st) {
    encode(st, list_of(st.range(0)));
}
void DecodeU64List(benchmark::State& st) {
    decode(st, list_of(st.range(0)));
}
void EncodeTextMap(benchmark::State& st) {
    // The temporary map lives until `encode` returns, and it is built before the timed loop
    // starts.
    encode(st, sample_map());
}
void DecodeTextMap(benchmark::State& st) {
    decode(st, sample_map());
}
void EncodeRecordList(benchmark::State& st) {
    encode(st, sample_smalls());
}
void DecodeRecordList(benchmark::State& st) {
    decode(st, sample_smalls());
}
void EncodeRecord(benchmark::State& st) {
    encode(st, sample_interaction());
}
void DecodeRecord(benchmark::State& st) {
    decode(st, sample_interaction());
}
void EncodeNestedRecord(benchmark::State& st) {
    encode(st, sample_state());
}
void DecodeNestedRecord(benchmark::State& st) {
    decode(st, sample_state());
}

// The variable exists for its initializer: the comma expression registers the baseline during
// static initialization, then yields 0. Standing above the BENCHMARK lines, it registers the
// baseline first.
[[maybe_unused]] const int baseline_registered = (zorn_bench::register_baseline(), 0);

} // namespace

// The arguments must be the two sizes `list_of` knows, which are also those of the baseline's
// lists.
BENCHMARK(EncodeU64List)->Arg(10000)->Arg(1000000);
BENCHMARK(DecodeU64List)->Arg(10000)->Arg(1000000);
BENCHMARK(EncodeTextMap);
BENCHMARK(DecodeTextMap);
BENCHMARK(EncodeRecordList);
BENCHMARK(DecodeRecordList);
BENCHMARK(EncodeRecord);
BENCHMARK(DecodeRecord);
BENCHMARK(EncodeNestedRecord);
BENCHMARK(DecodeNestedRecord);
