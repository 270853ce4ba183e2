#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <tl/expected.hpp>

namespace ulvo::runtime::zorn {

// Why a varint could not be read; the error catalogue turns these into messages.
enum class VarintFault : uint8_t { Terminated, Overflow };

// Least significant group first, shortest form, at most 10 bytes.
inline void append_varint(std::vector<uint8_t>& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v) | 0x80);
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

// Writes v's varint at out, which has room for it, and gives the end.
inline uint8_t* put_varint(uint8_t* out, uint64_t v) {
    while (v >= 0x80) {
        *out++ = static_cast<uint8_t>(v) | 0x80;
        v >>= 7;
    }
    *out++ = static_cast<uint8_t>(v);
    return out;
}

constexpr size_t varint_size(uint64_t v) {
    // One byte per 7 significant bits, and one for zero: (bits * 9 + 64) / 64 gives that.
    const auto bits = static_cast<size_t>(std::bit_width(v));
    return (bits * 9 + 64) / 64;
}

namespace detail {

// The varints of more than three bytes, and the faults.
[[gnu::noinline]] inline tl::expected<uint64_t, VarintFault>
consume_long_varint(std::span<const uint8_t> in, size_t& pos) {
    uint64_t v = 0;
    for (unsigned i = 0; i < 10; ++i) {
        if (pos >= in.size()) {
            return tl::unexpected(VarintFault::Terminated);
        }
        uint8_t b = in[pos++];
        if (i == 9) {
            if (b > 1) {
                return tl::unexpected(VarintFault::Overflow);
            }
            return v | (uint64_t{b} << 63);
        }
        v |= uint64_t{b & 0x7Fu} << (7 * i);
        if (b < 0x80) {
            return v;
        }
    }
    return tl::unexpected(VarintFault::Overflow); // not reached: the tenth byte returns
}

} // namespace detail

// Reads one varint starting at `pos` and advances `pos` past it. A tenth byte may only
// contribute bit 63.
[[gnu::always_inline]] inline tl::expected<uint64_t, VarintFault>
consume_varint(std::span<const uint8_t> in, size_t& pos) {
    const size_t n = in.size();
    if (pos < n && in[pos] < 0x80) {
        return in[pos++];
    }
    // Tags and lengths of one to three bytes without the loop; in[pos] has its top bit set.
    if (pos + 1 < n && in[pos + 1] < 0x80) {
        const uint64_t v = (in[pos] & 0x7Fu) | (uint64_t{in[pos + 1]} << 7);
        pos += 2;
        return v;
    }
    if (pos + 2 < n && in[pos + 2] < 0x80) {
        const uint64_t v = (in[pos] & 0x7Fu) | (uint64_t{in[pos + 1] & 0x7Fu} << 7) |
                           (uint64_t{in[pos + 2]} << 14);
        pos += 3;
        return v;
    }
    return detail::consume_long_varint(in, pos);
}

} // namespace ulvo::runtime::zorn
