#include "velklab/src/numbers.h"

#include "support/hex.h"

namespace velklab {

namespace {

/// The digits after an optional sign, read left to right: the first non-digit or the first
/// step above `limit` ends the reading.
tl::expected<std::uint64_t, std::string_view> magnitude(std::string_view digits,
                                                        std::uint64_t limit, bool& over) {
    if (digits.empty()) {
        return tl::unexpected(kInvalidDigit);
    }
    std::uint64_t v = 0;
    over = false;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return tl::unexpected(kInvalidDigit);
        }
        auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (limit - d) / 10) {
            over = true;
            return v;
        }
        v = v * 10 + d;
    }
    return v;
}

} // namespace

tl::expected<std::uint64_t, std::string_view> parse_unsigned(std::string_view text,
                                                             std::uint64_t max) {
    if (text.empty()) {
        return tl::unexpected(kEmptyInteger);
    }
    if (text.front() == '+') {
        text.remove_prefix(1);
    }
    bool over = false;
    auto v = magnitude(text, max, over);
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
    if (s.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(s.size() / 2);
    for (std::size_t i = 0; i < s.size(); i += 2) {
        int hi = velk::support::hex_digit_value(static_cast<unsigned char>(s[i]));
        int lo = velk::support::hex_digit_value(static_cast<unsigned char>(s[i + 1]));
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out[i / 2] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

} // namespace velklab
