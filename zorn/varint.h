#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "zorn/bytes.h"

namespace zorn {

/// Why `VarInt::from_varint` refused its input.
struct VarIntError {
    std::string to_string() const { return "u64 overflow"; }
    bool operator==(const VarIntError&) const = default;
};

/// LEB128 arithmetic on 64-bit unsigned values: 7-bit groups, least significant first,
/// the top bit set on every byte but the last, always the shortest form.
struct VarInt {
    /// Bytes of the varint of v: 1 for 0, 10 for 2^63 and above.
    static constexpr std::size_t size(std::uint64_t v) {
        // Zero and one both give one byte, so zero needs no test of its own.
        const unsigned bits = 64u - static_cast<unsigned>(__builtin_clzll(v | 1));
        return (bits * 9 + 64) / 64;
    }

    /// Writes v's varint into the front of dest, which must hold `size(v)` bytes.
    static void copy_to_slice(std::uint64_t v, std::span<std::uint8_t> dest);

    static Bytes encode(std::uint64_t v);

    /// Writes v's varint at dest, which has room for `size(v)` bytes, and gives the end.
    static std::uint8_t* put(std::uint64_t v, std::uint8_t* dest) {
        while (v >= 0x80) {
            *dest++ = static_cast<std::uint8_t>(v | 0x80);
            v >>= 7;
        }
        *dest++ = static_cast<std::uint8_t>(v);
        return dest;
    }

    /// Appends v's varint; when the spare room is too small, first reserves at least 256 bytes.
    static void extend(std::uint64_t v, Bytes& out) {
        if (out.capacity() - out.size() < size(v)) [[unlikely]] {
            grow(out);
        }
        // The room is there, so these appends never reallocate; no zero-fill as with resize.
        while (v >= 0x80) {
            out.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }

    /// The value of the varint at the front of bytes. Input that ends before the last byte,
    /// or that carries bits beyond 64, is refused.
    static tl::expected<std::uint64_t, VarIntError> from_varint(ByteView bytes);

private:
    /// Room for at least 256 more bytes, and geometric growth so long heads stay linear.
    static void grow(Bytes& out);
};

} // namespace zorn
