#pragma once

// The opcode rows of the generations that price a success by a fixed cost per opcode: the
// opcode, its mnemonic, its operand pattern and byte count, and what a success costs.

#include <cstdint>
#include <span>
#include <string_view>

#include "ulvo/runtime/common/instruction.h"

namespace ulvo::runtime {

// One defined operation. `asm_` names the operands ("$" a register, "&" an immediate byte,
// one more letter for the remaining bytes); `args` is their byte count.
struct OpInfo {
    uint8_t code;
    std::string_view str;
    std::string_view asm_;
    uint8_t args;
    uint64_t cost;
};

// The mnemonics and operand counts of the rows, indexed by opcode.
inline OpcodeTable opcode_table(std::span<const OpInfo> rows) {
    OpcodeTable t;
    for (const OpInfo& r : rows) {
        t.define(r.code, r.str, r.args);
    }
    return t;
}

} // namespace ulvo::runtime
