#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/multiprecision/cpp_int.hpp>

#include "ulvo/runtime/common/storage_key.h"
#include "ulvo/runtime/common/text.h"
#include "ulvo/runtime/common/u256.h"

namespace rt = ulvo::runtime;
using boost::multiprecision::uint256_t;

namespace {

// Operand pairs of mixed widths: the dividend wide, the divisor of 1 to 4 words.
struct Pairs {
    std::vector<rt::U256> a, b;
    std::vector<uint256_t> x, y;
};

uint256_t to_boost(const rt::U256& v) {
    uint256_t r = 0;
    for (int i = 3; i >= 0; --i) {
        r = (r << 64) | v.word(i);
    }
    return r;
}

const Pairs& pairs(int divisor_words) {
    static Pairs cache[5];
    Pairs& p = cache[divisor_words];
    if (p.a.empty()) {
        std::mt19937_64 rng(divisor_words);
        for (int i = 0; i < 1024; ++i) {
            rt::U256 a(rng(), rng(), rng(), rng() >> 1);
            uint64_t w[4] = {0, 0, 0, 0};
            for (int k = 0; k < divisor_words; ++k) {
                w[k] = rng() | 1;
            }
            rt::U256 b(w[0], w[1], w[2], w[3]);
            p.a.push_back(a);
            p.b.push_back(b);
            p.x.push_back(to_boost(a));
            p.y.push_back(to_boost(b));
        }
    }
    return p;
}

void U256Mul(benchmark::State& state) {
    const Pairs& p = pairs(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        rt::U256 r;
        bool o = rt::mul_overflow(p.a[i & 1023], p.b[i & 1023], r);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(o);
        ++i;
    }
}
BENCHMARK(U256Mul)->Arg(1)->Arg(2)->Arg(4);

void BoostMul(benchmark::State& state) {
    const Pairs& p = pairs(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        uint256_t r = p.x[i & 1023] * p.y[i & 1023];
        benchmark::DoNotOptimize(r);
        ++i;
    }
}
BENCHMARK(BoostMul)->Arg(1)->Arg(2)->Arg(4);

void U256Div(benchmark::State& state) {
    const Pairs& p = pairs(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        auto qr = rt::divmod(p.a[i & 1023], p.b[i & 1023]);
        benchmark::DoNotOptimize(qr);
        ++i;
    }
}
BENCHMARK(U256Div)->Arg(1)->Arg(2)->Arg(3)->Arg(4);

void BoostDiv(benchmark::State& state) {
    const Pairs& p = pairs(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        uint256_t q, r;
        boost::multiprecision::divide_qr(p.x[i & 1023], p.y[i & 1023], q, r);
        benchmark::DoNotOptimize(q);
        benchmark::DoNotOptimize(r);
        ++i;
    }
}
BENCHMARK(BoostDiv)->Arg(1)->Arg(2)->Arg(3)->Arg(4);

void KeyDerivation(benchmark::State& state) {
    rt::MapKey entry{};
    entry.hash[5] = 9;
    rt::U256 k(3);
    for (auto _ : state) {
        k = rt::ClassField{2}.ApplyOn(entry.ApplyOn(k));
        benchmark::DoNotOptimize(k);
    }
}
BENCHMARK(KeyDerivation);

const std::string& megabyte(bool ascii) {
    static std::string text[2];
    std::string& s = text[ascii];
    if (s.empty()) {
        std::mt19937 rng(1);
        const char* words[] = {"Alpha", "beta", "GAMMA", "d\xc3\xa9lta", "\xc3\x89psilon", "zeta"};
        while (s.size() < (1u << 20)) {
            s += ascii ? words[rng() % 3] : words[rng() % 6];
            s += ',';
        }
    }
    return s;
}

void Split(benchmark::State& state) {
    const std::string& s = megabyte(true);
    for (auto _ : state) {
        auto pieces = rt::text::split(s, ",");
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(Split);

void SplitPlainLoop(benchmark::State& state) {
    const std::string& s = megabyte(true);
    for (auto _ : state) {
        std::vector<std::string_view> pieces;
        std::size_t start = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == ',') {
                pieces.emplace_back(s.data() + start, i - start);
                start = i + 1;
            }
        }
        pieces.emplace_back(s.data() + start, s.size() - start);
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(SplitPlainLoop);

void ToLower(benchmark::State& state) {
    const std::string& s = megabyte(state.range(0) != 0);
    for (auto _ : state) {
        std::string r = rt::text::to_lower(s);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(ToLower)->Arg(1)->Arg(0); // ASCII, then UTF-8

void ToLowerPlainLoop(benchmark::State& state) {
    const std::string& s = megabyte(true);
    for (auto _ : state) {
        std::string r(s.size(), '\0');
        for (std::size_t i = 0; i < s.size(); ++i) {
            r[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(ToLowerPlainLoop);

} // namespace
