#include <string>

#include <fmt/format.h>

#include "support/fatal.h"
#include "ulvo/instruction/asm_text.h"
#include "ulvo/instruction/opcode.h"

namespace ulvo {

namespace {

// An unsigned 64-bit number in hexadecimal: an optional "+", then at least one digit.
bool parse_hex_u64(std::string_view text, std::uint64_t& value) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        if (value >> 60 != 0)
            return false;
        value = value << 4 | digit;
    }
    return true;
}

std::size_t byte_length(std::uint64_t value) {
    std::size_t n = 1;
    while (n < 8 && value >> (8 * n) != 0)
        ++n;
    return n;
}

} // namespace

std::vector<std::uint8_t> int_to_vec(std::uint64_t value) {
    std::size_t n = byte_length(value);
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * (n - 1 - i)));
    return out;
}

const OpcodeDefinition& BytecodeGenerator::row(Opcode op) const {
    const OpcodeDefinition* def = find(op);
    if (def == nullptr)
        velk::support::fatal(fmt::format("Missing definition for opcode {}", debug_name(op)));
    return *def;
}

tl::expected<Opcode, UlvoError> BytecodeGenerator::opcode_from(std::uint8_t byte) const {
    const OpcodeDefinition* def = find_byte(byte);
    if (def == nullptr)
        return tl::make_unexpected(UlvoError::InvalidOpcode(byte));
    return def->opcode;
}

tl::expected<Opcode, UlvoError> BytecodeGenerator::opcode_from_asm(std::string_view line) const {
    std::string word = asm_text::ascii_upper(asm_text::first_word(line));
    if (!word.empty()) {
        // Rows ascend by byte, so the first match is the one of the lowest byte.
        for (const OpcodeDefinition& def : table_->rows)
            if (def.mnemonic == word)
                return def.opcode;
    }
    return tl::make_unexpected(UlvoError::InvalidAssembly(std::string(line)));
}

tl::expected<std::vector<std::uint8_t>, UlvoError>
BytecodeGenerator::args(std::string_view line) const {
    auto op = opcode_from_asm(line);
    if (!op)
        return tl::make_unexpected(std::move(op.error()));
    std::string_view pattern = arg_list(*op);
    std::vector<std::string_view> words = asm_text::split_words(line);

    std::vector<std::uint8_t> out;
    out.reserve(pattern.size());
    // Each operand word fills the pattern positions of its operand: one for "$" and "&",
    // the whole run for a "0" literal, so the bytes always line up with the pattern.
    std::size_t pos = 0;
    for (std::size_t k = 1; k < words.size(); ++k) {
        std::string_view word = words[k];
        if (pos >= pattern.size())
            return tl::make_unexpected(
                UlvoError::InvalidAssembly(fmt::format("too many arguments in {}", line)));
        if (word.size() <= 1)
            return tl::make_unexpected(
                UlvoError::InvalidAssembly(fmt::format("malformed argument: {}", word)));
        char expected = pattern[pos];
        if (word.front() != expected)
            return tl::make_unexpected(UlvoError::InvalidAssembly(
                fmt::format("expected {} argument type, found {}", expected, word)));

        std::size_t skip;
        std::size_t width = 1;
        if (expected == '$' || expected == '&') {
            skip = 1;
        } else if (expected == '0') {
            skip = 2;
            while (pos + width < pattern.size() && pattern[pos + width] == '0')
                ++width;
        } else {
            return tl::make_unexpected(
                UlvoError::CompilerError(fmt::format("invalid expected type: {}", expected)));
        }

        std::uint64_t value;
        if (word.starts_with("0x")) {
            if (!parse_hex_u64(word.substr(2), value))
                return tl::make_unexpected(UlvoError::InvalidAssembly(
                    fmt::format("invalid hexadecimal number in argument: {}", word)));
        } else if (!parse_hex_u64(word.substr(skip), value)) {
            return tl::make_unexpected(
                UlvoError::InvalidAssembly(fmt::format("invalid number in argument: {}", word)));
        }
        if (byte_length(value) > width)
            return tl::make_unexpected(
                UlvoError::InvalidAssembly(fmt::format("argument too large: {}", word)));
        for (std::size_t i = width; i-- > 0;)
            out.push_back(static_cast<std::uint8_t>(i < 8 ? value >> (8 * i) : 0));
        pos += width;
    }
    return out;
}

} // namespace ulvo
