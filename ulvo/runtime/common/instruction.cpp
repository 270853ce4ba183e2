/*
 * Turns opcodes, instructions and method codes into text by indexing name tables with the code
 * byte; a code whose name is empty or absent prints as its number in hex.
 */
#include "ulvo/runtime/common/instruction.h"

#include "ulvo/runtime/common/format.h"

namespace ulvo::runtime {

OpcodeTable::OpcodeTable(std::initializer_list<Entry> entries) {
    // A code listed twice keeps its last entry.
    for (const Entry& e : entries) {
        names_[e.code] = e.name;
        args_[e.code] = e.args;
    }
}

void OpcodeTable::append_opcode_text(std::string& out, uint8_t op) const {
    if (defined(op)) {
        out += names_[op];
    } else {
        out += format("undefined opcode [%#x]", op);
    }
}

std::string OpcodeTable::opcode_text(uint8_t op) const {
    std::string out;
    append_opcode_text(out, op);
    return out;
}

std::string OpcodeTable::instruction_text(const Instruction& ins) const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    append_opcode_text(out, ins.Op);
    for (uint8_t b : ins.Args) {
        out += " 0x";
        // A zero high digit is dropped: 0x2a gives "0x2a", 5 gives "0x5" and 0 gives "0x0".
        if (b >= 16) {
            out += digits[b >> 4];
        }
        out += digits[b & 15];
    }
    return out;
}

std::string method_code_text(std::span<const std::string_view> names, uint8_t code) {
    // The size test must come first, as a code past the end of the names cannot index them; gaps
    // within them are empty names.
    if (code < names.size() && !names[code].empty()) {
        return std::string(names[code]);
    }
    return format("method(%#x)", code);
}

} // namespace ulvo::runtime
