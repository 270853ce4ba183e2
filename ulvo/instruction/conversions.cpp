#include "ulvo/instruction/conversions.h"

#include <fmt/format.h>

#include "support/fatal.h"
#include "support/hex.h"
#include "ulvo/instruction/asm_text.h"
#include "ulvo/instruction/opcode.h"

namespace ulvo {

namespace codegen {

Instruction Instruction::from_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        velk::support::fatal("encoded instruction without opcode byte");
    return Instruction{bytes[0], OperandBytes(bytes.subspan(1))};
}

std::string Instruction::debug() const {
    std::string out = fmt::format("Instruction {{ op: {}, args: [", op);
    for (std::size_t i = 0; i < args.size(); ++i)
        fmt::format_to(std::back_inserter(out), "{}{}", i == 0 ? "" : ", ", args[i]);
    out += "] }";
    return out;
}

} // namespace codegen

namespace {

int nibble(char c) {
    return velk::support::hex_digit_value(static_cast<unsigned char>(c));
}

// Two characters as one byte; a "+" before a single digit is accepted too. The text is
// read as bytes, so a non-ASCII byte is simply no digit.
bool hex_pair(char a, char b, std::uint8_t& out) {
    int lo = nibble(b);
    int hi = a == '+' ? 0 : nibble(a);
    if (hi < 0 || lo < 0)
        return false;
    out = static_cast<std::uint8_t>(hi << 4 | lo);
    return true;
}

UlvoError invalid(std::string text) {
    return UlvoError::InvalidInstruction(std::move(text));
}

constexpr std::string_view kBadDigit = "invalid digit found in string";

// The target generation's byte for an operation of the source generation.
tl::expected<std::uint8_t, UlvoError> target_byte(const BytecodeGenerator& target, Opcode op,
                                                  Version source) {
    const OpcodeDefinition* def = target.find(op);
    if (def == nullptr)
        return tl::make_unexpected(UlvoError::NotImplementedInUlvoVersion(
            std::string(to_string(target.version())), std::string(to_string(source))));
    return def->byte;
}

} // namespace

tl::expected<codegen::Instruction, UlvoError> from_asm(std::string_view line, Version version) {
    BytecodeGenerator generator = bytecode_generator(version);
    auto op = generator.opcode_from_asm(line);
    if (!op)
        return tl::make_unexpected(std::move(op.error()));
    auto args = generator.args(line);
    if (!args)
        return tl::make_unexpected(std::move(args.error()));
    return codegen::Instruction{generator.to_u8(*op), std::move(*args)};
}

tl::expected<std::vector<codegen::Instruction>, UlvoError>
from_hex(std::string_view text, Version source, Version target) {
    if (text.size() % 2 != 0)
        return tl::make_unexpected(invalid("Invalid hex string length: must be even"));
    BytecodeGenerator from = bytecode_generator(source);
    BytecodeGenerator to = bytecode_generator(target);
    std::vector<codegen::Instruction> out;
    std::size_t p = 0;
    while (p < text.size()) {
        if (text.size() - p < 2)
            return tl::make_unexpected(invalid("Incomplete hex string for opcode"));
        std::uint8_t byte;
        if (!hex_pair(text[p], text[p + 1], byte))
            return tl::make_unexpected(
                invalid(fmt::format("Invalid hex opcode at position {}: {}", p, kBadDigit)));
        auto op = from.opcode_from(byte);
        if (!op)
            return tl::make_unexpected(std::move(op.error()));
        std::size_t n = from.arg_list(*op).size();
        if (text.size() < p + 2 + 2 * n)
            return tl::make_unexpected(invalid(fmt::format(
                "Insufficient hex characters for instruction arguments at position {}", p)));
        codegen::Instruction record;
        record.args.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t q = p + 2 + 2 * i;
            if (!hex_pair(text[q], text[q + 1], record.args[i]))
                return tl::make_unexpected(
                    invalid(fmt::format("Invalid hex argument at position {}: {}", q, kBadDigit)));
        }
        auto op_byte = target_byte(to, *op, source);
        if (!op_byte)
            return tl::make_unexpected(std::move(op_byte.error()));
        record.op = *op_byte;
        out.push_back(std::move(record));
        p += 2 + 2 * n;
    }
    return out;
}

tl::expected<std::vector<codegen::Instruction>, UlvoError>
from_bins(std::span<const std::uint8_t> bytes, Version source, Version target) {
    BytecodeGenerator from = bytecode_generator(source);
    BytecodeGenerator to = bytecode_generator(target);
    std::vector<codegen::Instruction> out;
    std::size_t p = 0;
    while (p < bytes.size()) {
        auto op = from.opcode_from(bytes[p]);
        if (!op)
            return tl::make_unexpected(std::move(op.error()));
        std::size_t n = from.arg_list(*op).size();
        if (bytes.size() - p - 1 < n)
            return tl::make_unexpected(invalid(
                fmt::format("Insufficient bytes for instruction arguments at position {}", p)));
        auto op_byte = target_byte(to, *op, source);
        if (!op_byte)
            return tl::make_unexpected(std::move(op_byte.error()));
        out.push_back(codegen::Instruction{
            *op_byte,
            std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(p + 1),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(p + 1 + n))});
        p += 1 + n;
    }
    return out;
}

tl::expected<std::vector<std::string>, UlvoError>
into_asm(std::span<const codegen::Instruction> records, Version version) {
    BytecodeGenerator generator = bytecode_generator(version);
    std::vector<std::string> lines;
    lines.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const codegen::Instruction& record = records[i];
        const OpcodeDefinition* def = generator.find_byte(record.op);
        if (def == nullptr)
            return tl::make_unexpected(UlvoError::InvalidOpcode(record.op));
        if (record.args.size() != def->arg_list.size())
            return tl::make_unexpected(
                invalid(fmt::format("Mismatched argument count for instruction {}: expected {}, "
                                    "got {}",
                                    i, def->arg_list.size(), record.args.size())));
        char bad;
        std::string line = asm_text::line_of(def->mnemonic, def->arg_list, record.args, bad);
        if (bad != '\0')
            return tl::make_unexpected(invalid(
                fmt::format("Invalid arg type '{}' in definition for instruction {}", bad, i)));
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace ulvo
