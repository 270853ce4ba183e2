/*
 * Writes and reads 64-bit integers as 7-bit groups, low group first. Encoding sizes the output
 * exactly beforehand; decoding stops at the first byte without the top bit.
 */
#include "zorn/varint.h"

#include <algorithm>

#include "support/fatal.h"

namespace zorn {

void VarInt::copy_to_slice(std::uint64_t v, std::span<std::uint8_t> dest) {
    if (dest.size() < size(v)) {
        velk::support::fatal("VarInt::copy_to_slice: destination too small");
    }
    std::size_t i = 0;
    while (v >= 0x80) {
        // The cast keeps the low eight bits, so 300 becomes AC 02.
        dest[i++] = static_cast<std::uint8_t>(v | 0x80);
        v >>= 7;
    }
    dest[i] = static_cast<std::uint8_t>(v);
}

Bytes VarInt::encode(std::uint64_t v) {
    Bytes out(size(v));
    copy_to_slice(v, out);
    return out;
}

void VarInt::grow(Bytes& out) {
    out.reserve(out.size() + std::max<std::size_t>(256, out.capacity()));
}

tl::expected<std::uint64_t, VarIntError> VarInt::from_varint(ByteView bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 10; ++i) {
        const std::uint8_t b = bytes[i];
        // The tenth byte is shifted by 63, which leaves room for one bit.
        if (i == 9 && b > 0x01) {
            return tl::unexpected(VarIntError{});
        }
        value |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
        if ((b & 0x80) == 0) {
            return value;
        }
    }
    // Reached on empty input or when no byte ended the varint.
    return tl::unexpected(VarIntError{});
}

} // namespace zorn
