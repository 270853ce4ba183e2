#include "support/hex.h"

#include "support/unicode.h"

namespace velk::support {

namespace {
constexpr char kDigits[] = "0123456789abcdef";

std::string_view strip_prefix(std::string_view text, std::size_t& offset) {
    offset = 0;
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
        offset = 2;
        text.remove_prefix(2);
    }
    return text;
}
} // namespace

int hex_digit_value(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string invalid_character_text(unsigned char byte, std::size_t position) {
    return "Invalid character " + debug_char_literal(byte) + " at position " +
           std::to_string(position);
}

std::string HexError::to_string() const {
    if (kind == Kind::OddLength)
        return "Odd number of digits";
    return invalid_character_text(static_cast<unsigned char>(character), position);
}

void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
    std::size_t at = out.size();
    out.resize(at + bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out[at++] = kDigits[b >> 4];
        out[at++] = kDigits[b & 15];
    }
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    append_hex(out, bytes);
    return out;
}

tl::expected<std::vector<std::uint8_t>, HexError> from_hex(std::string_view text) {
    std::size_t offset;
    text = strip_prefix(text, offset);
    if (text.size() % 2 != 0)
        return tl::make_unexpected(HexError{HexError::Kind::OddLength});
    std::vector<std::uint8_t> out(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = hex_digit_value(static_cast<unsigned char>(text[i]));
        int lo = hex_digit_value(static_cast<unsigned char>(text[i + 1]));
        if (hi < 0 || lo < 0) {
            std::size_t bad = hi < 0 ? i : i + 1;
            return tl::make_unexpected(
                HexError{HexError::Kind::InvalidCharacter, offset + bad, text[bad]});
        }
        out[i / 2] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

bool from_hex_exact(std::string_view text, std::span<std::uint8_t> out) {
    std::size_t offset;
    text = strip_prefix(text, offset);
    if (text.size() != out.size() * 2)
        return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        int hi = hex_digit_value(static_cast<unsigned char>(text[2 * i]));
        int lo = hex_digit_value(static_cast<unsigned char>(text[2 * i + 1]));
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

} // namespace velk::support
