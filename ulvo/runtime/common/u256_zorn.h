#pragma once

// U256 in zorn: one integer element, and the reading rule of every generation's u256 values.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/u256.h"
#include "ulvo/runtime/zorn/dezornizer.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime {

// A signed magnitude as the codec reads an integer element.
struct IntMagnitude {
    bool negative = false;
    std::vector<uint8_t> magnitude;
};

} // namespace ulvo::runtime

namespace ulvo::runtime::zorn {
template <> struct BigIntTraits<::ulvo::runtime::IntMagnitude> {
    static constexpr std::string_view name = "BigInt";
    static bool negative(const ::ulvo::runtime::IntMagnitude& v) { return v.negative; }
    static void magnitude(const ::ulvo::runtime::IntMagnitude& v, std::vector<uint8_t>& out) {
        out = v.magnitude;
    }
    static ::ulvo::runtime::IntMagnitude from_magnitude(bool negative,
                                                        std::span<const uint8_t> magnitude) {
        return {negative, std::vector<uint8_t>(magnitude.begin(), magnitude.end())};
    }
};
} // namespace ulvo::runtime::zorn

namespace ulvo::runtime {

// A posint of the big-endian bytes without leading zeros (none for zero).
inline void zornize_u256(zorn::Zornizer& z, const U256& v) {
    z.ZornizeBigIntMagnitude(false, v.to_be_minimal());
}

// One integer element: null gives zero, a posint its magnitude, a negint of magnitude m
// 2^256 - m. A magnitude above 256 bits (leading zero bytes do not count) fails with
// "overflow for 256-bit numeric"; other wire types with the codec's error. Either codec's
// decoder.
template <class D> tl::expected<U256, zorn::Error> dezornize_u256(D& d) {
    auto v = d.template DezornizeBigInt<IntMagnitude>();
    if (!v) {
        return tl::unexpected(std::move(v.error()));
    }
    if (!*v) {
        return U256();
    }
    std::span<const uint8_t> mag = (*v)->magnitude;
    while (!mag.empty() && mag.front() == 0) {
        mag = mag.subspan(1);
    }
    std::optional<U256> m = U256::from_be(mag);
    if (!m) {
        return tl::unexpected(zorn::PlainError("overflow for 256-bit numeric"));
    }
    return (*v)->negative ? U256() - *m : *m;
}

} // namespace ulvo::runtime
