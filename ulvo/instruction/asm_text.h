#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Word splitting, case folding and operand printing of assembly lines.
namespace ulvo::asm_text {

/// The words of a line, split at Unicode white space, empty pieces dropped.
std::vector<std::string_view> split_words(std::string_view line);

/// The first word of a line, or an empty view when the line has none.
std::string_view first_word(std::string_view line);

/// The word in upper case when its upper-case form is plain ASCII (the only form that can
/// name a mnemonic); an empty text otherwise.
std::string ascii_upper(std::string_view word);

/// Appends the operands of one instruction to its assembly line: " $x" and " &x" for one
/// byte each, " 0x..." for a run of "0" bytes read as one big-endian number, all in
/// lower-case hex. Returns the first pattern character it does not know, or '\0'.
char append_operands(std::string& line, std::string_view pattern,
                     std::span<const std::uint8_t> args);

/// The mnemonic followed by the operands as `append_operands` writes them; `bad` gets what
/// `append_operands` returns.
std::string line_of(std::string_view mnemonic, std::string_view pattern,
                    std::span<const std::uint8_t> args, char& bad);
/// The same line, written over `line`.
void assign_line(std::string& line, std::string_view mnemonic, std::string_view pattern,
                 std::span<const std::uint8_t> args, char& bad);

} // namespace ulvo::asm_text
