#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace velk::support {

/// Why a hex text could not be read; `position` is the byte offset in the text as given.
struct HexError {
    enum class Kind { OddLength, InvalidCharacter };
    Kind kind;
    std::size_t position = 0;
    char character = 0;

    std::string to_string() const;
    bool operator==(const HexError&) const = default;
};

/// "Invalid character 'g' at position 0": the byte shown as the character of its code in the
/// form of a character literal ('\n', '\'', 'Ã' for C3), so the text stays UTF-8 whatever the
/// input.
std::string invalid_character_text(unsigned char byte, std::size_t position);

/// The value of one hex digit in either case, or -1.
int hex_digit_value(unsigned char c);

/// Writes the lowercase hex digits of the bytes at `out`, which has room for two a byte, and
/// gives the end of what it wrote.
char* hex_into(std::span<const std::uint8_t> bytes, char* out);

/// Lowercase hex text of the bytes.
std::string to_hex(std::span<const std::uint8_t> bytes);
void append_hex(std::string& out, std::span<const std::uint8_t> bytes);

/// Reads hex text in either case; an optional "0x" prefix is skipped.
tl::expected<std::vector<std::uint8_t>, HexError> from_hex(std::string_view text);

/// Reads hex digits in either case, two a byte, no prefix: an odd length is refused first, then
/// the first character that is not a digit, at its position in the text.
tl::expected<std::vector<std::uint8_t>, HexError> from_hex_digits(std::string_view digits);

/// As `from_hex_digits`, into `out`, which has room for half as many bytes as digits.
tl::expected<void, HexError> hex_digits_into(std::string_view digits, std::uint8_t* out);

/// Reads hex text of exactly `out.size()` bytes (optional "0x") into `out`.
/// Returns false when the text has another length or a non-hex character.
bool from_hex_exact(std::string_view text, std::span<std::uint8_t> out);

} // namespace velk::support
