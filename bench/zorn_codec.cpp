// Encode and decode speed of the zorn codec on typical shapes.

#include <benchmark/benchmark.h>

#include <map>
#include <unordered_map>

#include "zorn/codec.h"

namespace {

using namespace zorn;

/// A record of a few hundred bytes, shaped like the call records the tool exchanges.
struct Interaction {
    std::uint64_t nonce = 0;
    Array32 sender{};
    Array32 target{};
    std::string routine;
    std::vector<std::string> args;
    std::optional<Bytes> calldata;
    std::map<std::string, Bytes> extras;
    std::int64_t fuel = 0;

    void write(ZornWriteBuffer& buf) const {
        zorn::write_record(buf, nonce, sender, target, routine, args, calldata, extras, fuel);
    }
    static Result<Interaction> from_zorn(ZornBuffer& buf) {
        return zorn::read_record<std::uint64_t, Array32, Array32, std::string,
                                 std::vector<std::string>, std::optional<Bytes>,
                                 std::map<std::string, Bytes>, std::int64_t>(buf)
            .map([](auto&& t) { return std::make_from_tuple<Interaction>(std::move(t)); });
    }
};

Interaction sample_interaction() {
    Interaction x;
    x.nonce = 123456;
    x.sender.fill(0x11);
    x.target.fill(0x22);
    x.routine = "transfer_with_memo";
    x.args = {"alice", "bob", "1000000", "memo: rent for june"};
    x.calldata = Bytes(96, 0x5a);
    x.extras = {{"asset", Bytes(32, 0x33)}, {"tag", Bytes{1, 2, 3}}};
    x.fuel = -1;
    return x;
}

std::vector<std::uint64_t> sample_list(std::size_t n) {
    std::vector<std::uint64_t> out(n);
    std::uint64_t x = 88172645463325252ull;
    for (auto& v : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        v = x >> (x % 64);
    }
    return out;
}

std::unordered_map<std::string, std::uint64_t> sample_map(std::size_t n) {
    std::unordered_map<std::string, std::uint64_t> out;
    for (std::size_t i = 0; i < n; ++i) {
        out.emplace("key-" + std::to_string(i * 7919 % 100003), i);
    }
    return out;
}

template <class T> void encode(benchmark::State& state, const T& value) {
    const std::size_t bytes = zornize(value).size();
    for (auto _ : state) {
        auto out = zornize(value);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

template <class T> void decode(benchmark::State& state, const T& value) {
    const Bytes encoded = zornize(value);
    for (auto _ : state) {
        auto back = dezornize<T>(encoded);
        if (!back) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(&*back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.size()));
}

void BM_EncodeRecord(benchmark::State& state) {
    encode(state, sample_interaction());
}
void BM_DecodeRecord(benchmark::State& state) {
    decode(state, sample_interaction());
}
void BM_EncodeU64List(benchmark::State& state) {
    encode(state, sample_list(static_cast<std::size_t>(state.range(0))));
}
void BM_DecodeU64List(benchmark::State& state) {
    decode(state, sample_list(static_cast<std::size_t>(state.range(0))));
}
void BM_EncodeTextMap(benchmark::State& state) {
    encode(state, sample_map(10000));
}
void BM_DecodeTextMap(benchmark::State& state) {
    decode(state, sample_map(10000));
}

/// The decode entry on the short encodings documents store: fast path against the reader.
template <class T> void small_value(benchmark::State& state, const T& value, bool fast) {
    const Bytes encoded = zornize(value);
    for (auto _ : state) {
        if (fast) {
            auto v = dezornize<T>(encoded);
            benchmark::DoNotOptimize(&*v);
        } else {
            auto buf = ZornBuffer::try_from(encoded);
            auto v = from_zorn<T>(*buf);
            benchmark::DoNotOptimize(&*v);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.size()));
}

void BM_DezornizeU64Fast(benchmark::State& state) {
    small_value(state, std::uint64_t{0x123456}, true);
}
void BM_DezornizeU64Full(benchmark::State& state) {
    small_value(state, std::uint64_t{0x123456}, false);
}
void BM_DezornizeTextFast(benchmark::State& state) {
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

} // namespace

BENCHMARK(BM_EncodeRecord);
BENCHMARK(BM_DecodeRecord);
BENCHMARK(BM_EncodeU64List)->Arg(10000)->Arg(100000);
BENCHMARK(BM_DecodeU64List)->Arg(10000)->Arg(100000);
BENCHMARK(BM_EncodeTextMap);
BENCHMARK(BM_DecodeTextMap);
BENCHMARK(BM_DezornizeU64Fast);
BENCHMARK(BM_DezornizeU64Full);
BENCHMARK(BM_DezornizeTextFast);
BENCHMARK(BM_DezornizeTextFull);
BENCHMARK(BM_DezornizeArrayFast);
BENCHMARK(BM_DezornizeArrayFull);
