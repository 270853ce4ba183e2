/*
 * Converts 256-bit integers to and from 32 big-endian bytes, and derives storage keys by hashing a
 * base key in that form with BLAKE2b-256.
 */
#include "ulvo/runtime/v083/pending_common.h"

#include <iterator>

#include "support/digest.h"

namespace ulvo::runtime::v083 {

std::array<uint8_t, 32> u256_bytes(const U256& v) {
    std::array<uint8_t, 32> out{};
    U256 x = v;
    for (int i = 31; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(x & 0xff);
        x >>= 8;
    }
    return out;
}

U256 u256_from(std::span<const uint8_t> big_endian) {
    U256 v = 0;
    for (uint8_t b : big_endian) {
        // Empty input gives 0; past 32 bytes the earliest ones shift out.
        v = (v << 8) | b;
    }
    return v;
}

namespace {
U256 hashed(const U256& base) {
    auto b = u256_bytes(base);
    return u256_from(velk::support::blake2b_256(b));
}
} // namespace

U256 class_field_key(const U256& base, uint8_t field) {
    // The sum wraps modulo 2^256, as uint256_t is unchecked.
    return hashed(base) + field;
}

U256 array_index_key(const U256& base, uint64_t index) {
    return hashed(base) + index;
}

U256 map_key(const U256& base, const std::array<uint8_t, 32>& digest) {
    velk::support::Blake2b256 h;
    auto b = u256_bytes(base);
    h.update(b);
    const uint8_t dot = '.';
    h.update({&dot, 1});
    h.update(digest);
    return u256_from(h.finish());
}

} // namespace ulvo::runtime::v083
