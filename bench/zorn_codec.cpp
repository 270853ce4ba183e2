// Encode and decode speed of the tool's zorn codec on typical shapes, beside the plain
// tag-varint baseline of bench/zorn_bench_common.h.
//
// Encode/... writes into a buffer that keeps its capacity (clear, write, output into a vector
// that keeps its own); Zornize/... is the one-call `zornize` with a fresh buffer. Decode/...
// reads the caller's bytes with `dezornize`.

#include <benchmark/benchmark.h>

#include <map>
#include <unordered_map>

#include "bench/zorn_bench_common.h"
#include "zorn/codec.h"

namespace {

using namespace zorn;
using zorn_bench::allocations;
using zorn_bench::finish;

/// A record of a few hundred bytes, shaped like the call records the tool exchanges.
struct Interaction {
    // Every field has an initializer or a default constructor that leaves it empty, so a
    // default-constructed record has no indeterminate values.
    std::uint64_t nonce = 0;
    Array32 sender{};
    Array32 target{};
    std::string routine;
    std::vector<std::string> args;
    std::optional<Bytes> calldata;
    std::map<std::string, Bytes> extras;
    std::int64_t fuel = 0;

    // write_record receives bare values and no field names, so position is all that ties a value
    // to its field. A field added or moved here has to be added or moved at the same place in
    // read_zorn.
    void write(ZornWriteBuffer& buf) const {
        zorn::write_record(buf, nonce, sender, target, routine, args, calldata, extras, fuel);
    }
    Result<void> read_zorn(ZornBuffer& buf) {
        return zorn::read_record_into(buf, nonce, sender, target, routine, args, calldata, extras,
                                      fuel);
    }
};

Interaction sample_interaction() {
    return zorn_bench::interaction_as<Interaction>();
}

/// A small record of the record list.
struct Small {
    std::uint64_t id = 0;
    std::string name;
    std::int64_t delta = 0;

    // Same pairing as in Interaction: id, name, delta in this order on both sides.
    void write(ZornWriteBuffer& buf) const { zorn::write_record(buf, id, name, delta); }
    Result<void> read_zorn(ZornBuffer& buf) { return zorn::read_record_into(buf, id, name, delta); }
};

std::vector<Small> sample_smalls() {
    return zorn_bench::smalls_as<Small>();
}

// The caller picks the container, so the ordered map and the hash map are filled by the same
// builder.
template <class Map> Map sample_map() {
    return zorn_bench::text_map_as<Map>();
}

using List = std::vector<std::uint64_t>;
using TextMap = std::map<std::string, std::uint64_t>;
using TextHashMap = std::unordered_map<std::string, std::uint64_t>;

// Measures encoding with reused memory. The lambda holds buf and out by reference, so each run
// overwrites the result of the one before in the same storage.
template <class T> void encode(benchmark::State& state, const T& value) {
    ZornWriteBuffer buf;
    Bytes out;
    auto once = [&] {
        buf.clear();
        zorn::write(buf, value);
        out.clear();
        // The encoding sits in two parts, and the bytes of head have to come before those of body
        // in the joined output.
        const Bytes& head = buf.head();
        const Bytes& body = buf.body();
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), body.begin(), body.end());
    };
    // The buffers grow once, before the loop, as they would for a caller that reuses them
    // (the baseline's encode does the same).
    once();
    // Valid only after the first run, since out is empty before it. Later runs encode the same
    // value, so one size serves the whole loop.
    const std::size_t size = out.size();
    // Read after the first run, so the initial growth of buf and out stays out of the count handed
    // to finish.
    const std::uint64_t start = allocations();
    for (auto _ : state) {
        once();
        // Marks the output pointer as used and memory as observed; without the pair the compiler
        // could drop the copy into out as dead work.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state, size, start);
}

// The counterpart of encode without reuse: out is created and destroyed in each iteration, so its
// allocation and release are part of the result. The first call only supplies the size and is not
// timed.
template <class T> void fresh_encode(benchmark::State& state, const T& value) {
    const std::size_t size = zornize(value).size();
    const std::uint64_t start = allocations();
    for (auto _ : state) {
        auto out = zornize(value);
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, size, start);
}

// The value is encoded once, outside the loop, and only decoding is timed. Each decoded object is
// also destroyed inside the iteration, so that cost is included.
template <class T> void decode(benchmark::State& state, const T& value) {
    const Bytes encoded = zornize(value);
    const std::uint64_t start = allocations();
    for (auto _ : state) {
        auto back = dezornize<T>(encoded);
        if (!back) {
            // SkipWithError marks the run as failed but does not leave the loop; the break does
            // that.
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(&*back);
    }
    finish(state, encoded.size(), start);
}

// Both lists are built on the first call, whichever one is asked for, and live until the program
// ends, so the returned reference stays valid. Any n other than 10000 selects the list of a
// million.
const List& list_of(std::int64_t n) {
    static const List l4 = zorn_bench::u64_list(10000);
    static const List l6 = zorn_bench::u64_list(1000000);
    return n == 10000 ? l4 : l6;
}

void BM_EncodeU64List(benchmark::State& state) {
    encode(state, list_of(state.range(0)));
}
void BM_ZornizeU64List(benchmark::State& state) {
    fresh_encode(state, list_of(state.range(0)));
}
void BM_DecodeU64List(benchmark::State& state) {
    decode(state, list_of(state.range(0)));
}
void BM_EncodeTextMap(benchmark::State& state) {
    // The temporary map lives until the whole call ends, so the reference held by encode is valid
    // through the loop, and building the map is not timed.
    encode(state, sample_map<TextMap>());
}
void BM_DecodeTextMap(benchmark::State& state) {
    decode(state, sample_map<TextMap>());
}
void BM_EncodeTextHashMap(benchmark::State& state) {
    encode(state, sample_map<TextHashMap>());
}
void BM_DecodeTextHashMap(benchmark::State& state) {
    decode(state, sample_map<TextHashMap>());
}
void BM_EncodeRecordList(benchmark::State& state) {
    encode(state, sample_smalls());
}
void BM_DecodeRecordList(benchmark::State& state) {
    decode(state, sample_smalls());
}
void BM_EncodeRecord(benchmark::State& state) {
    encode(state, sample_interaction());
}
void BM_ZornizeRecord(benchmark::State& state) {
    fresh_encode(state, sample_interaction());
}
void BM_DecodeRecord(benchmark::State& state) {
    decode(state, sample_interaction());
}

/// The decode entry on the short encodings documents store: fast path against the reader.
template <class T> void small_value(benchmark::State& state, const T& value, bool fast) {
    const Bytes encoded = zornize(value);
    const std::uint64_t start = allocations();
    for (auto _ : state) {
        // The flag is tested inside the loop in both modes, so the test weighs on both alike.
        if (fast) {
            auto v = dezornize<T>(encoded);
            benchmark::DoNotOptimize(&*v);
        } else {
            // The full route takes two steps, wrapping the bytes in a ZornBuffer and then reading
            // T from it, and both are timed.
            auto buf = ZornBuffer::try_from(encoded);
            auto v = from_zorn<T>(*buf);
            benchmark::DoNotOptimize(&*v);
        }
    }
    finish(state, encoded.size(), start);
}

void BM_DezornizeU64Fast(benchmark::State& state) {
    // The explicit type makes T std::uint64_t; a bare literal would deduce int. 0x123456 has 21
    // significant bits, more than two bytes can hold.
    small_value(state, std::uint64_t{0x123456}, true);
}
void BM_DezornizeU64Full(benchmark::State& state) {
    small_value(state, std::uint64_t{0x123456}, false);
}
void BM_DezornizeTextFast(benchmark::State& state) {
    // Wrapped in std::string because a bare literal would deduce a char array for T. The text has
    // 18 characters.
    small_value(state, std::string("transfer_with_memo"), true);
}
void BM_DezornizeTextFull(benchmark::State& state) {
    small_value(state, std::string("transfer_with_memo"), false);
}
void BM_DezornizeArrayFast(benchmark::State& state) {
    small_value(state, Array32{}, true);
}
void BM_DezornizeArrayFull(benchmark::State& state) {
    small_value(state, Array32{}, false);
}

// The comma expression calls register_baseline for its effect and yields 0. It runs while this
// file's globals are initialized, in order of definition, so the baseline is registered ahead of
// the benchmarks below.
[[maybe_unused]] const int baseline_registered = (zorn_bench::register_baseline(), 0);

} // namespace

// Each Arg registers a separate run, and its number reaches list_of through state.range(0). Only
// the two sizes list_of knows are used.
BENCHMARK(BM_EncodeU64List)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_ZornizeU64List)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_DecodeU64List)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_EncodeTextMap);
BENCHMARK(BM_DecodeTextMap);
BENCHMARK(BM_EncodeTextHashMap);
BENCHMARK(BM_DecodeTextHashMap);
BENCHMARK(BM_EncodeRecordList);
BENCHMARK(BM_DecodeRecordList);
BENCHMARK(BM_EncodeRecord);
BENCHMARK(BM_ZornizeRecord);
BENCHMARK(BM_DecodeRecord);
// Each Fast and Full pair decodes the same value, so the two results can be compared directly.
BENCHMARK(BM_DezornizeU64Fast);
BENCHMARK(BM_DezornizeU64Full);
BENCHMARK(BM_DezornizeTextFast);
BENCHMARK(BM_DezornizeTextFull);
BENCHMARK(BM_DezornizeArrayFast);
BENCHMARK(BM_DezornizeArrayFull);
