#include "ulvo/protocol/ids.h"

#include <algorithm>

#include "support/hex.h"
#include "support/unicode.h"

namespace ulvo::protocol {
namespace {

using velk::support::hex_digit_value;

// A fault of the hex digits: odd count, or the first non-digit byte and its position.
struct DigitFault {
    bool odd = false;
    unsigned char byte = 0;
    std::size_t position = 0;
};

// Steps shared by every identifier: trim, unquote, drop "0x", decode pairs.
tl::expected<std::vector<std::uint8_t>, DigitFault> lenient_digits(std::string_view input) {
    std::string_view s = velk::support::trim_white_space(input);
    while (!s.empty() && s.front() == '"') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == '"') {
        s.remove_suffix(1);
    }
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
    }
    if (s.size() % 2 != 0) {
        return tl::unexpected(DigitFault{true});
    }
    std::vector<std::uint8_t> out(s.size() / 2);
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const auto hi = static_cast<unsigned char>(s[i]);
        const auto lo = static_cast<unsigned char>(s[i + 1]);
        const int h = hex_digit_value(hi);
        if (h < 0) {
            return tl::unexpected(DigitFault{false, hi, i});
        }
        const int l = hex_digit_value(lo);
        if (l < 0) {
            return tl::unexpected(DigitFault{false, lo, i + 1});
        }
        out[i / 2] = static_cast<std::uint8_t>(h * 16 + l);
    }
    return out;
}

std::string bad_digit_text(const DigitFault& f) {
    return velk::support::invalid_character_text(f.byte, f.position);
}

template <class T>
tl::expected<T, std::string> fixed_from_str(std::string_view label, std::string_view text) {
    auto bytes = decode_exact(sizeof(T::bytes), label, text);
    if (!bytes) {
        return tl::unexpected(std::move(bytes.error()));
    }
    T out;
    std::copy(bytes->begin(), bytes->end(), out.bytes.begin());
    return out;
}

} // namespace

tl::expected<std::vector<std::uint8_t>, std::string>
decode_exact(std::size_t count, std::string_view label, std::string_view input) {
    auto head = [&] { return "invalid " + std::string(label) + " '" + std::string(input) + "': "; };
    auto bytes = lenient_digits(input);
    if (!bytes) {
        return tl::unexpected(head() + (bytes.error().odd ? "invalid length: Odd number of digits"
                                                          : bad_digit_text(bytes.error())));
    }
    if (bytes->size() != count) {
        return tl::unexpected(head() + "expected " + std::to_string(count) + " bytes, got " +
                              std::to_string(bytes->size()));
    }
    return std::move(*bytes);
}

std::string prefixed_hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(2 + bytes.size() * 2);
    out += "0x";
    velk::support::append_hex(out, bytes);
    return out;
}

tl::expected<Hash32, std::string> Hash32::from_str(std::string_view text) {
    return fixed_from_str<Hash32>("32-byte hash", text);
}

tl::expected<Identifier, std::string> Identifier::from_str(std::string_view text) {
    return fixed_from_str<Identifier>("identifier", text);
}

tl::expected<LogicId, std::string> LogicId::from_str(std::string_view text) {
    return fixed_from_str<LogicId>("logic id", text);
}

tl::expected<LogicId, std::string> LogicId::try_from(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != 35) {
        return tl::unexpected("LogicId needs exactly 35 bytes, " + std::to_string(bytes.size()) +
                              " passed");
    }
    LogicId out;
    std::copy(bytes.begin(), bytes.end(), out.bytes.begin());
    return out;
}

Identifier LogicId::identifier() const {
    Identifier out;
    std::copy(bytes.begin() + 3, bytes.end(), out.bytes.begin());
    return out;
}

tl::expected<ZornBytes, std::string> ZornBytes::from_str(std::string_view text) {
    auto bytes = lenient_digits(text);
    if (!bytes) {
        return tl::unexpected("invalid ZORN hex: " + (bytes.error().odd
                                                          ? std::string("Odd number of digits")
                                                          : bad_digit_text(bytes.error())));
    }
    return ZornBytes{std::move(*bytes)};
}

} // namespace ulvo::protocol
