#pragma once

// A stored bool, u64 or i64 as its store writes it: the tag, then the shortest big-endian
// magnitude. Bytes of that form are read here without the codec; any other bytes (leading zero
// bytes, too many, out of range, another tag) take the codec's way, which also names a failure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "ulvo/runtime/zorn/wiretype.h"

namespace ulvo::runtime {

enum class StoredWordKind : uint8_t { Bool, U64, I64 };

// The kind of a generation's primitive p, where it is one of the three.
template <class Primitive> constexpr std::optional<StoredWordKind> stored_word_kind(Primitive p) {
    switch (p) {
    case Primitive::Bool:
        return StoredWordKind::Bool;
    case Primitive::U64:
        return StoredWordKind::U64;
    case Primitive::I64:
        return StoredWordKind::I64;
    default:
        return std::nullopt;
    }
}

// The word of the bytes (a bool as 0 or 1, an i64 as its two's complement), or none.
inline std::optional<uint64_t> stored_word(StoredWordKind kind, std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    const auto wire = static_cast<zorn::WireType>(bytes[0]);
    const std::size_t n = bytes.size() - 1;
    if (kind == StoredWordKind::Bool) {
        if (n != 0 || (wire != zorn::WireType::True && wire != zorn::WireType::False)) {
            return std::nullopt;
        }
        return wire == zorn::WireType::True ? 1 : 0;
    }
    if (n > 8 || (n != 0 && bytes[1] == 0)) {
        return std::nullopt;
    }
    uint64_t m = 0;
    for (std::size_t i = 1; i <= n; ++i) {
        m = m << 8 | bytes[i];
    }
    constexpr uint64_t kSign = uint64_t{1} << 63;
    if (wire == zorn::WireType::PosInt && (kind == StoredWordKind::U64 || m < kSign)) {
        return m;
    }
    // The magnitude of a negative i64, from 1 up to 2^63.
    if (wire == zorn::WireType::NegInt && kind == StoredWordKind::I64 && m != 0 && m <= kSign) {
        return uint64_t{0} - m;
    }
    return std::nullopt;
}

} // namespace ulvo::runtime
