#pragma once

// Strings, byte strings and identifiers: size, order, merging, indexing, slicing and the hex
// text of an identifier. Strings count bytes, not characters. A byte-string slice shares the
// buffer of the value it was cut from.

#include <span>

#include "ulvo/runtime/v040/values/value.h"

namespace ulvo::runtime::v040::values {

// The bytes of a string or byte string (memory or storage form).
std::span<const uint8_t> TextBytes(const Value& v);

uint64_t TextSize(const Value& v);
// Byte-wise order of two strings or two byte strings; the shorter prefix comes first.
int TextCompare(const Value& a, const Value& b);
// A new value: the receiver's content followed by the other's, which must be of its kind.
ValueResult Merge(const Value& a, const Value& b);
// A one-character string (a byte at or above 0x80 becomes two UTF-8 bytes) or a one-byte byte
// string.
ValueResult GetIdx(const Value& v, uint64_t index);
// Replaces one byte in place, seen by every holder of the record (or buffer).
Exception SetIdx(const Value& v, uint64_t index, const Value& element);
ValueResult Slice(const Value& v, uint64_t start, uint64_t end);
// 64 lowercase hexadecimal digits.
Value Hex(const Value& identifier);

} // namespace ulvo::runtime::v040::values
