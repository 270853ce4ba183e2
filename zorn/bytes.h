#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace zorn {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
/// A fixed 32-byte array (digests, identifiers), encoded as a Word of exactly 32 bytes.
using Array32 = std::array<std::uint8_t, 32>;

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

namespace detail {

inline void store_be32(std::uint8_t* p, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        v = __builtin_bswap32(v);
    }
    std::memcpy(p, &v, 4);
}

inline void store_be64(std::uint8_t* p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        v = __builtin_bswap64(v);
    }
    std::memcpy(p, &v, 8);
}

/// Writes the low n bytes (at most 8) of v big-endian at p, exactly n bytes, without a loop:
/// the mirror of `read_be64`, with stores that may overlap on the same bytes.
[[gnu::always_inline]] inline void write_be64(std::uint8_t* p, std::uint64_t v, std::size_t n) {
    if (n >= 4) {
        store_be32(p, static_cast<std::uint32_t>(v >> (8 * (n - 4))));
        store_be32(p + n - 4, static_cast<std::uint32_t>(v));
        return;
    }
    if (n == 0) {
        return;
    }
    p[0] = static_cast<std::uint8_t>(v >> (8 * (n - 1)));
    p[n / 2] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - n / 2)));
    p[n - 1] = static_cast<std::uint8_t>(v);
}

/// Copies n bytes from src to dest, short runs without a call: loads and stores that may
/// overlap on the same bytes.
[[gnu::always_inline]] inline void copy_bytes(std::uint8_t* dest, const void* src, std::size_t n) {
    const auto* s = static_cast<const std::uint8_t*>(src);
    if (n > 16 && n <= 32) {
        std::uint8_t a[16], b[16];
        std::memcpy(a, s, 16);
        std::memcpy(b, s + n - 16, 16);
        std::memcpy(dest, a, 16);
        std::memcpy(dest + n - 16, b, 16);
    } else if (n >= 8 && n <= 16) {
        std::uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(dest, &a, 8);
        std::memcpy(dest + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        std::uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(dest, &a, 4);
        std::memcpy(dest + n - 4, &b, 4);
    } else if (n != 0 && n < 4) {
        dest[0] = s[0];
        dest[n / 2] = s[n / 2];
        dest[n - 1] = s[n - 1];
    } else if (n != 0) {
        std::memcpy(dest, s, n);
    }
}

} // namespace detail

} // namespace zorn
