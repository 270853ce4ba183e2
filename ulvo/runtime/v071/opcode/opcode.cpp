/*
 * Builds two tables from the catalogue's rows, one of row pointers and one of instruction texts,
 * each on first use, and answers lookups by code from them.
 */
#include "ulvo/runtime/v071/opcode/opcode.h"

#include <array>

#include "ulvo/runtime/common/method_code.h"

namespace ulvo::runtime::v071 {

namespace {

const std::array<const OpcodeMetadata*, 256>& by_code() {
    static const std::array<const OpcodeMetadata*, 256> table = [] {
        // Slots start null, so a code without a row stays null.
        std::array<const OpcodeMetadata*, 256> t{};
        for (const OpcodeMetadata& r : catalogue()) {
            // Keeps the row's address, not a copy, so the rows must outlive this table.
            t[r.code] = &r;
        }
        return t;
    }();
    return table;
}

} // namespace

std::span<const OpcodeMetadata> catalogue() {
    return opcode_rows_071();
}

const OpcodeMetadata* metadata(OpCode op) {
    // An eight-bit code cannot index past the 256 entries.
    return by_code()[op];
}

const OpcodeTable& opcodes() {
    // Concurrent first callers wait for a single build.
    static const OpcodeTable table = [] {
        OpcodeTable t{};
        for (const OpcodeMetadata& r : catalogue()) {
            t.define(r.code, r.str, r.arg);
        }
        return t;
    }();
    return table;
}

std::string OpCodeString(OpCode op) {
    return opcodes().opcode_text(op);
}

std::string MethodCodeString(MethodCode code) {
    return method_code_string(code);
}

} // namespace ulvo::runtime::v071
