#pragma once

// The runtime's arbitrary-precision signed integer and its place in the codec. Kept apart
// from the codec headers because Boost.Multiprecision is heavy to include.

#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>

#include "ulvo/runtime/zorn/describe.h"

namespace ulvo::runtime::zorn {

using BigInt = boost::multiprecision::cpp_int;

template <> struct BigIntTraits<BigInt> {
    static constexpr std::string_view name = "BigInt";

    static bool negative(const BigInt& v) { return v.sign() < 0; }

    // Big-endian, without leading zero bytes; zero has none.
    static void magnitude(const BigInt& v, std::vector<uint8_t>& out) {
        out.clear();
        if (v.is_zero()) {
            return;
        }
        BigInt mag = boost::multiprecision::abs(v);
        boost::multiprecision::export_bits(mag, std::back_inserter(out), 8, true);
    }

    static BigInt from_magnitude(bool negative, std::span<const uint8_t> magnitude) {
        BigInt v;
        if (!magnitude.empty()) {
            boost::multiprecision::import_bits(v, magnitude.begin(), magnitude.end(), 8, true);
        }
        return negative ? BigInt(-v) : v;
    }
};

} // namespace ulvo::runtime::zorn
