#pragma once

// Conversions between U256 and Boost's 256-bit integer, for code that computes with it.

#include <boost/multiprecision/cpp_int.hpp>

#include "zorn/u256.h"

namespace zorn {

inline boost::multiprecision::uint256_t to_boost(const U256& v) {
    boost::multiprecision::uint256_t out = 0;
    for (std::uint64_t w : v.words()) {
        out <<= 64;
        out |= w;
    }
    return out;
}

inline U256 from_boost(const boost::multiprecision::uint256_t& v) {
    const boost::multiprecision::uint256_t mask = std::numeric_limits<std::uint64_t>::max();
    std::array<std::uint64_t, 4> w{};
    for (int i = 0; i < 4; ++i) {
        w[3 - i] = static_cast<std::uint64_t>((v >> (64 * i)) & mask);
    }
    return U256::from_words(w[0], w[1], w[2], w[3]);
}

} // namespace zorn
