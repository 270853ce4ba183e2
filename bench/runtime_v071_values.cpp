// The 0.7.1 values on their hot paths, each beside plain C++ doing the same work.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

#include "ulvo/runtime/common/checked.h"
#include "ulvo/runtime/v071/values/collection.h"
#include "ulvo/runtime/v071/values/primitive.h"

namespace {

namespace rt = ulvo::runtime::v071;
namespace dt = rt::datatypes;
using ulvo::runtime::U256;

// The top set bits are 186 here and 103 in big_b, so the sum fits in 256 bits and the quotient is
// a nonzero 83-bit number.
const U256 big_a = (U256(0x0123456789abcdefULL) << 130) + U256(977);
const U256 big_b = (U256(0xfedcba9876543210ULL) << 40) + U256(3);

// The operands are wrapped once before the timed loop, so a pass measures Add and not the
// construction of its inputs.
void U256ValueAdd(benchmark::State& state) {
    rt::MemoryU256 a(big_a);
    rt::MemoryU256 b(big_b);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.Add(b));
    }
}
BENCHMARK(U256ValueAdd);

void U256PlainAdd(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ulvo::runtime::checked_add(big_a, big_b));
    }
}
BENCHMARK(U256PlainAdd);

// big_b is squared because big_a times big_b needs about 290 bits and would overflow, while a
// 104-bit number squared stays within 208.
void U256ValueMul(benchmark::State& state) {
    rt::MemoryU256 a(big_b);
    rt::MemoryU256 b(big_b);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.Mul(b));
    }
}
BENCHMARK(U256ValueMul);

void U256PlainMul(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ulvo::runtime::checked_mul(big_b, big_b));
    }
}
BENCHMARK(U256PlainMul);

void U256ValueDiv(benchmark::State& state) {
    rt::MemoryU256 a(big_a);
    rt::MemoryU256 b(big_b);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.Div(b));
    }
}
BENCHMARK(U256ValueDiv);

void U256PlainDiv(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(ulvo::runtime::checked_div(big_a, big_b));
    }
}
BENCHMARK(U256PlainDiv);

// A mapping of u64 keys to u64 values, encoded in key order.
void MappingEncode(benchmark::State& state) {
    auto m =
        *rt::NewMemoryMapping(rt::Primitive::U64, dt::primitive(rt::Primitive::U64), std::nullopt);
    // 100003 is prime and does not divide 7919, so keys below that count are distinct but arrive
    // out of order: i = 12 gives 95028 and i = 13 gives 2944.
    for (int64_t i = 0; i < state.range(0); ++i) {
        (void)m->SetKey(rt::make_u64(static_cast<uint64_t>(i) * 7919 % 100003),
                        rt::make_u64(static_cast<uint64_t>(i)));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(m->Encode());
    }
}
BENCHMARK(MappingEncode)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same pairs sorted and written as tag bytes and big-endian magnitudes.
void MappingEncodePlain(benchmark::State& state) {
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    for (int64_t i = 0; i < state.range(0); ++i) {
        pairs.emplace_back(static_cast<uint64_t>(i) * 7919 % 100003, static_cast<uint64_t>(i));
    }
    auto put = [](std::vector<uint8_t>& out, uint64_t v) {
        out.push_back(0x03);
        for (int s = 56; s >= 0; s -= 8) {
            // Testing the whole shifted value drops leading zero bytes but keeps inner and
            // trailing ones: 2944 becomes 03 0b 80, 256 becomes 03 01 00, and 0 is the tag alone.
            if ((v >> s) != 0) {
                out.push_back(static_cast<uint8_t>(v >> s));
            }
        }
    };
    for (auto _ : state) {
        // Each pass sorts a fresh copy, since sorting pairs in place would hand later passes
        // sorted input; the copy is part of the measured time.
        auto sorted = pairs;
        std::sort(sorted.begin(), sorted.end());
        std::vector<uint8_t> out;
        // A pair takes at most 18 bytes, two tags and two 8-byte magnitudes, so the buffer never
        // regrows.
        out.reserve(sorted.size() * 20);
        for (const auto& [k, v] : sorted) {
            put(out, k);
            put(out, v);
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(MappingEncodePlain)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
