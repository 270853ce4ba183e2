#include "velklab/src/numbers.h"

#include <boost/multiprecision/cpp_int.hpp>

#include "support/hex.h"
#include "zorn/u256_boost.h"

namespace velklab {

namespace {

/// The digits after an optional sign, read left to right: the first non-digit or the first
/// step above `limit` ends the reading.
tl::expected<std::uint64_t, std::string_view>
magnitude(std::string_view digits, std::uint64_t limit, bool& over, unsigned radix = 10) {
    if (digits.empty()) {
        return tl::unexpected(kInvalidDigit);
    }
    std::uint64_t v = 0;
    over = false;
    for (char c : digits) {
        int digit = velk::support::hex_digit_value(static_cast<unsigned char>(c));
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) {
            return tl::unexpected(kInvalidDigit);
        }
        auto d = static_cast<std::uint64_t>(digit);
        if (d > limit || v > (limit - d) / radix) {
            over = true;
            return v;
        }
        v = v * radix + d;
    }
    return v;
}

} // namespace

tl::expected<std::uint64_t, std::string_view> parse_unsigned(std::string_view text,
                                                             std::uint64_t max, unsigned radix) {
    if (text.empty()) {
        return tl::unexpected(kEmptyInteger);
    }
    if (text.front() == '+') {
        text.remove_prefix(1);
    }
    bool over = false;
    auto v = magnitude(text, max, over, radix);
    if (v && over) {
        return tl::unexpected(kIntegerTooLarge);
    }
    return v;
}

tl::expected<std::int64_t, std::string_view> parse_signed(std::string_view text) {
    if (text.empty()) {
        return tl::unexpected(kEmptyInteger);
    }
    bool negative = text.front() == '-';
    if (negative || text.front() == '+') {
        text.remove_prefix(1);
    }
    constexpr std::uint64_t kMaxPositive = INT64_MAX;
    bool over = false;
    auto v = magnitude(text, kMaxPositive + (negative ? 1 : 0), over);
    if (!v) {
        return tl::unexpected(v.error());
    }
    if (over) {
        return tl::unexpected(negative ? kIntegerTooSmall : kIntegerTooLarge);
    }
    return negative ? static_cast<std::int64_t>(0 - *v) : static_cast<std::int64_t>(*v);
}

std::optional<std::vector<std::uint8_t>> strict_hex(std::string_view s) {
    auto bytes = velk::support::from_hex_digits(s);
    if (!bytes) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

std::optional<zorn::U256> parse_u256_digits(std::string_view s) {
    if (s.empty()) {
        return std::nullopt;
    }
    for (char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    if (s.size() > 78) { // 2^256 - 1 has 78 digits; leading zeros make no larger number
        while (s.size() > 1 && s.front() == '0') {
            s.remove_prefix(1);
        }
        if (s.size() > 78) {
            return std::nullopt;
        }
    }
    const boost::multiprecision::cpp_int v{std::string(s)};
    if (v > std::numeric_limits<boost::multiprecision::uint256_t>::max()) {
        return std::nullopt;
    }
    return zorn::from_boost(static_cast<boost::multiprecision::uint256_t>(v));
}

} // namespace velklab
