#pragma once

// U256 to and from the runtime's arbitrary-precision integer. Apart from u256.h because
// Boost.Multiprecision is heavy to include.

#include <optional>

#include "ulvo/runtime/common/u256.h"
#include "ulvo/runtime/zorn/bigint.h"

namespace ulvo::runtime {

inline zorn::BigInt to_bigint(const U256& v) {
    zorn::BigInt r = 0;
    for (int i = 3; i >= 0; --i) {
        r <<= 64;
        r += v.word(i); // the shift left the low word zero: adding sets it
    }
    return r;
}

// None for a negative integer or one of more than 256 bits.
inline std::optional<U256> from_bigint(const zorn::BigInt& v) {
    if (v.sign() < 0 || (!v.is_zero() && boost::multiprecision::msb(v) >= 256)) {
        return std::nullopt;
    }
    uint64_t w[4];
    zorn::BigInt x = v;
    for (auto& word : w) {
        word = static_cast<uint64_t>(x & zorn::BigInt(~uint64_t{0}));
        x >>= 64;
    }
    return U256(w[0], w[1], w[2], w[3]);
}

} // namespace ulvo::runtime
