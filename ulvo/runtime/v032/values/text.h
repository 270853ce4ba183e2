#pragma once

// Element access, slices, joins and order of strings and byte strings, and the hexadecimal
// text of an address. A storage form works on the value it holds.

#include <cstdint>

#include "ulvo/runtime/v032/values/value.h"

namespace ulvo::runtime::v032::values {

inline bool IsText(const Value& v) {
    return v.has(IsString) || v.has(IsBytes);
}
// The bytes of a string or byte string; an absent byte string gives none.
inline std::span<uint8_t> TextBytes(const Value& v) {
    return bytes_of(memory_of(v));
}
// Below, equal to or above zero as a sorts before, with or after b, byte by byte.
int TextCompare(const Value& a, const Value& b);
// A string element is the character whose code is the byte; a byte-string element one byte.
ValueResult GetIdx(const Value& v, uint64_t index);
// In place, seen by every holder of the same bytes.
Raised SetIdx(const Value& v, uint64_t index, const Value& element);
// A string slice is new; a byte-string slice is a view of the same bytes.
ValueResult Slice(const Value& v, uint64_t start, uint64_t end);
ValueResult Merge(const Value& a, const Value& b);
// 64 lower-case hexadecimal digits.
Value Hex(const Value& address);

// A primitive memory value into the storage form of its own kind.
Raised DispersePrimitive(const Value& v, const Value& target);

} // namespace ulvo::runtime::v032::values
