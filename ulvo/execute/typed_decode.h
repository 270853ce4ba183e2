#pragma once

// Display text of zorn values: by guessing when the type is not known, by the declared type
// text otherwise; and the digest texts of zorn values.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "zorn/bytes.h"

namespace ulvo::execute {

// Never fails: bytes that fit no reading show as "[--invalid wire-- 0x..]", and so do values
// nested deeper than the texts go (over a hundred levels).
std::string try_dezornize(zorn::ByteView bytes);

// The value as its declared type reads; types and values it cannot show give texts that say
// so. Bytes that do not decode as a scalar type show as that type's reading failure.
std::string dezornize_field(std::string_view type_text, zorn::ByteView bytes);

// "0x" and the hex of the bytes' BLAKE2b-256 digest.
std::string hash_bytes(zorn::ByteView bytes);

// A text (hex digits decode to their bytes), an unsigned or a signed integer.
using HashValue = std::variant<std::string, std::uint64_t, std::int64_t>;
// `hash_bytes` of the value's zorn encoding.
std::string zorn_hash(const HashValue& value);

} // namespace ulvo::execute
