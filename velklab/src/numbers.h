#pragma once

// The lab's one reader of typed integers: an optional "+" (or "-" where signed), then one or
// more decimal digits, nothing else, within the target's range.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "zorn/u256.h"

#include <tl/expected.hpp>

namespace velklab {

inline constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
inline constexpr std::string_view kInvalidDigit = "invalid digit found in string";
inline constexpr std::string_view kIntegerTooLarge = "number too large to fit in target type";
inline constexpr std::string_view kIntegerTooSmall = "number too small to fit in target type";

/// An unsigned integer not above `max`, in base 10 or 16, or the reader's message.
tl::expected<std::uint64_t, std::string_view>
parse_unsigned(std::string_view text, std::uint64_t max = UINT64_MAX, unsigned radix = 10);
/// A signed 64-bit integer, or the reader's message.
tl::expected<std::int64_t, std::string_view> parse_signed(std::string_view text);

/// Decimal digits only (at least one), at most 2^256 - 1.
std::optional<zorn::U256> parse_u256_digits(std::string_view text);

/// Hex digit pairs in either case, no prefix.
std::optional<std::vector<std::uint8_t>> strict_hex(std::string_view text);

} // namespace velklab
