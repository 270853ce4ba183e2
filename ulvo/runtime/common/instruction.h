#pragma once

// Instructions of every generation: an opcode byte and its operand bytes, with their text
// forms from the generation's name tables, the pointer-operand decoding and the operand
// reader.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ulvo/runtime/zorn/describe.h"

namespace ulvo::runtime {

struct Instruction {
    uint8_t Op = 0;
    std::vector<uint8_t> Args;

    bool operator==(const Instruction&) const = default;
};
// A pack of the opcode (an unsigned integer) and the operand bytes (a word).
ULVO_ZORN_RECORD(Instruction, ULVO_ZORN_FIELD(Op), ULVO_ZORN_FIELD(Args))

using Instructions = std::vector<Instruction>;

// A generation's opcode catalogue: the mnemonic of each defined opcode and the number of
// operand bytes its format names (handlers read that many unchecked).
class OpcodeTable {
public:
    struct Entry {
        uint8_t code;
        std::string_view name;
        uint8_t args;
    };
    OpcodeTable() = default;
    explicit OpcodeTable(std::initializer_list<Entry> entries);
    // Defines one opcode, for tables built from a generation's own rows.
    void define(uint8_t code, std::string_view name, uint8_t args) {
        names_[code] = name;
        args_[code] = args;
    }

    bool defined(uint8_t op) const { return !names_[op].empty(); }
    std::string_view name(uint8_t op) const { return names_[op]; }
    uint8_t args(uint8_t op) const { return args_[op]; }
    // Whether an instruction can run: its opcode is defined and it has the operand bytes its
    // format names (bytes beyond them are ignored).
    bool runnable(const Instruction& ins) const {
        return defined(ins.Op) && ins.Args.size() >= args_[ins.Op];
    }

    // The mnemonic, or "undefined opcode [%#x]".
    std::string opcode_text(uint8_t op) const;
    void append_opcode_text(std::string& out, uint8_t op) const;
    // The opcode text, then " %#x" for each operand byte.
    std::string instruction_text(const Instruction& ins) const;

private:
    std::array<std::string_view, 256> names_{};
    std::array<uint8_t, 256> args_{};
};

// A generation's method-code names (codes 0 and up): the name, or "method(%#x)".
std::string method_code_text(std::span<const std::string_view> names, uint8_t code);

// Pointer operands: no bytes give 0, one to eight a big-endian number, more none ("overflow").
// Inline: every jump loads its destination through it.
inline std::optional<uint64_t> ptrdecode(std::span<const uint8_t> bytes) {
    if (bytes.size() > 8) {
        return std::nullopt;
    }
    uint64_t v = 0;
    for (uint8_t b : bytes) {
        v = v << 8 | b;
    }
    return v;
}

// Operand bytes read by position. Instructions are checked against their format when a
// routine is bound (`OpcodeTable::runnable`), so the handlers read without checks.
class Operands {
public:
    explicit Operands(std::span<const uint8_t> args) : args_(args) {}
    // The register number or immediate byte at a position.
    uint8_t reg(std::size_t pos) const { return args_[pos]; }
    uint8_t imm(std::size_t pos) const { return args_[pos]; }
    // The bytes from a position on.
    std::span<const uint8_t> rest(std::size_t pos) const { return args_.subspan(pos); }
    std::size_t size() const { return args_.size(); }

private:
    std::span<const uint8_t> args_;
};

} // namespace ulvo::runtime
