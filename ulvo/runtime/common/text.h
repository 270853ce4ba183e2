#pragma once

// Text and byte-string algorithms of the engines' built-in methods, as pure functions. Texts
// are bytes, normally UTF-8; character tests and case mappings decode UTF-8 and read each byte
// that starts no valid sequence as U+FFFD.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ulvo/runtime/common/checked.h"
#include "ulvo/runtime/common/u256.h"

namespace ulvo::runtime::text {

inline std::string_view as_text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// -1, 0 or 1 as `a` sorts before, with or after `b` byte by byte, a prefix before the longer.
inline int compare_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    const std::size_t n = std::min(a.size(), b.size());
    if (n > 0) {
        if (int c = std::memcmp(a.data(), b.data(), n); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Not empty, and every character a letter (L*) / a number (N*).
bool is_alpha(std::string_view s);
bool is_numeric(std::string_view s);
// No character is a letter other than lower case (Ll) / upper case (Lu); true when empty.
bool is_lower(std::string_view s);
bool is_upper(std::string_view s);

inline bool has_prefix(std::string_view s, std::string_view p) {
    return s.starts_with(p);
}
inline bool has_suffix(std::string_view s, std::string_view p) {
    return s.ends_with(p);
}
inline bool contains(std::string_view s, std::string_view v) {
    return s.find(v) != std::string_view::npos;
}

// Pieces of `s` between the occurrences of `sep`, scanning left to right without overlap
// (k occurrences give k + 1 pieces; an empty text one empty piece). An empty separator cuts
// after each UTF-8 sequence, every byte that starts none standing alone; an empty text then
// gives no piece. The pieces point into `s`.
std::vector<std::string_view> split(std::string_view s, std::string_view sep);
// The same, with room made for `count` pieces (split_count's figure).
std::vector<std::string_view> split(std::string_view s, std::string_view sep, std::size_t count);
// How many pieces split gives.
std::size_t split_count(std::string_view s, std::string_view sep);

// Simple case mappings, one character for one; ASCII-only texts change only A-Z / a-z, other
// texts have every byte that starts no valid sequence written as U+FFFD.
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// The string element at a byte: the character whose code is the byte, in UTF-8.
std::string byte_as_text(uint8_t b);

// Double-quoted, with escapes for quotes, backslashes, characters that are not printable and
// bytes that start no valid sequence.
void append_quoted(std::string& out, std::string_view s);
std::string quoted(std::string_view s);

// An unsigned 64-bit integer literal: prefixes 0b 0o 0x (either case) or a leading 0 (octal),
// single underscores between digits. Failures are ValueError
// "<method>: parsing \"<text>\": invalid syntax" or "...: value out of range".
Checked<uint64_t> read_u64_literal(std::string_view s, std::string_view method);

// Hexadecimal with a required 0x/0X prefix into 256 bits; ValueError "empty hex string",
// "hex string without 0x prefix", "hex string \"0x\"", "hex number with leading zero digits",
// "hex number > 256 bits" or "invalid hex string", checked in that order.
Checked<U256> read_u256_hex(std::string_view s);

// Hex text (an optional lower-case "0x" dropped) as the tail of 32 zero bytes. ValueError
// "string hex decode failed" for bad hex, `too_long` (such as "data too long for identifier")
// for more than 32 bytes.
Checked<std::array<uint8_t, 32>> hex_to_id(std::string_view s, std::string_view too_long);
// At most 32 bytes as the tail of 32 zero bytes; ValueError `too_long` otherwise.
Checked<std::array<uint8_t, 32>> bytes_to_id(std::span<const uint8_t> b, std::string_view too_long);

// Big-endian byte strings as numbers; ArithmeticOverflow "u64 size overflow" past 8 bytes,
// "i64 size overflow" past 8 (8 bytes with the top bit set are negative), "u256 size overflow"
// past 32.
Checked<uint64_t> bytes_to_u64(std::span<const uint8_t> b);
Checked<int64_t> bytes_to_i64(std::span<const uint8_t> b);
Checked<U256> bytes_to_u256(std::span<const uint8_t> b);

// The 64 bits big-endian without leading zero bytes; zero gives none, a negative i64 all 8.
std::vector<uint8_t> minimal_be(uint64_t v);
// The same into `out`, without an allocation: the bytes are the first ones, their count returned.
std::size_t minimal_be(uint64_t v, std::span<uint8_t, 8> out);

} // namespace ulvo::runtime::text

namespace ulvo::runtime {
using text::append_quoted;
}
