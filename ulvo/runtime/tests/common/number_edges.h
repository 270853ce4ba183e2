#pragma once

// Operands for tests of the number instructions: the edges of u64, i64 and u256 where
// arithmetic overflows or divides by zero, and a few random values of each.

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "ulvo/runtime/common/u256.h"

namespace ulvo::runtime::number_edges {

struct Edges {
    std::vector<uint64_t> u64;
    std::vector<int64_t> i64;
    std::vector<U256> u256;
};

// The edges, then `extra` random values of each type.
inline Edges edges(std::mt19937_64& rng, int extra) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kTop = std::numeric_limits<int64_t>::max();
    Edges e{{0, 1, 2, uint64_t{1} << 32, uint64_t{1} << 63, kMax - 1, kMax},
            {kMin, kMin + 1, -2, -1, 0, 1, kTop},
            {U256(0), U256(1), U256(0, 1, 0, 0), U256(1) << 255,
             U256(~0ull - 1, ~0ull, ~0ull, ~0ull), U256::max()}};
    for (int i = 0; i < extra; ++i) {
        e.u64.push_back(rng() >> (rng() % 64));
        e.i64.push_back(static_cast<int64_t>(rng()) >> (rng() % 64));
        e.u256.push_back(U256(rng(), rng() % 3 == 0 ? rng() : 0, 0, rng() % 2 ? rng() : 0));
    }
    return e;
}

} // namespace ulvo::runtime::number_edges
