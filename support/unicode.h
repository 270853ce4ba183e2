#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velk::support {

// True for the characters that debug forms write as \u{...} (see unicode_data.h).
bool debug_escaped(char32_t c);

// The Unicode White_Space property (the pinned table of unicode_data.h).
bool is_white_space(char32_t c);

// The text without the White_Space characters at its two ends (malformed bytes are kept).
std::string_view trim_white_space(std::string_view text);

// Appends a text in the debug form: double quotes around it, \" \\ \0 \t \n \r, and \u{hex}
// for the characters debug_escaped selects; everything else as its UTF-8 bytes.
void append_debug_str(std::string& out, std::string_view utf8);
std::string debug_str(std::string_view utf8);

// Appends one character, escaped as inside append_debug_str but without the quotes.
void append_debug_char(std::string& out, char32_t c);

// A character in the debug form of a character literal: single quotes, \' escaped, " not.
std::string debug_char_literal(char32_t c);

void append_utf8(std::string& out, char32_t c);

// Decodes one character at pos and advances pos; malformed bytes give U+FFFD, one byte each.
char32_t decode_utf8(std::string_view s, std::size_t& pos);

// Length of the well-formed sequence at pos, or 0 with `bad` set to the length of the
// ill-formed prefix that lossy decoding replaces as one unit.
std::size_t utf8_sequence_length(std::string_view s, std::size_t pos, std::size_t& bad);

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// General-category tests: a letter is L*, a number N*, upper case Lu, lower case Ll; a
// printable character is a letter, mark, number, punctuation, symbol or U+0020.
bool is_letter(char32_t c);
bool is_number(char32_t c);
bool is_upper(char32_t c);
bool is_lower(char32_t c);
bool is_print(char32_t c);

// Simple (one to one) case mappings; a character without a mapping maps to itself.
char32_t to_upper_simple(char32_t c);
char32_t to_lower_simple(char32_t c);

// Decodes a whole text.
std::u32string to_utf32(std::string_view utf8);
std::string to_utf8(std::u32string_view chars);

} // namespace velk::support
