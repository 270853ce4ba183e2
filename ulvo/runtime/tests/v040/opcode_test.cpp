/*
 * Checks the opcode table's text forms, its size and costs, and the decoding of pointer operands.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/v040/opcode/opcode.h"

namespace op = ulvo::runtime::v040::opcode;
using ulvo::runtime::Instruction;

namespace {
namespace v040_opcode_test {

TEST(V040Opcodes, TextForms) {
    // Operands print as hex without padding, and an undefined opcode still shows its operands.
    const std::pair<Instruction, const char*> cases[] = {
        {{0x00, {}}, "TERM"},
        {{0x03, {3, 5}}, "JUMPI 0x3 0x5"},
        {{0x72, {0, 255, 16}}, "ADD 0x0 0xff 0x10"},
        {{0x08, {1}}, "undefined opcode [0x8] 0x1"},
        {{0x14, {7, 0, 0, 1, 0}}, "LDPTR4 0x7 0x0 0x0 0x1 0x0"},
        {{0x9f, {2}}, "STORE 0x2"},
    };
    for (const auto& [ins, text] : cases) {
        EXPECT_EQ(op::opcodes().instruction_text(ins), text);
    }
    EXPECT_EQ(op::MethodString(10), "__len__");
    EXPECT_EQ(op::MethodString(0), "__build__");
    // Code 11 has no name and falls back to its hex value.
    EXPECT_EQ(op::MethodString(11), "method(0xb)");
}

TEST(V040Opcodes, Table) {
    int defined = 0;
    // The counter is an int because a uint8_t would wrap before reaching 256.
    for (int code = 0; code < 256; ++code) {
        defined += op::opcodes().defined(static_cast<uint8_t>(code));
    }
    EXPECT_EQ(defined, 100);
    for (uint8_t undefined : {8, 9, 14, 25, 45, 91, 143, 146, 160, 255}) {
        EXPECT_FALSE(op::opcodes().defined(undefined)) << int(undefined);
    }
    // LDPTRn carries n pointer bytes after its register and costs 2 x bytes + 6.
    for (const op::OpInfo& i : op::op_table) {
        // "$X" marks a variable width: 0x14 has 1 + 4 = 5 operands. Otherwise asm_ has one
        // character per operand.
        EXPECT_EQ(i.args, i.asm_ == "$X" ? 1u + (i.code - 0x10u) : i.asm_.size()) << i.str;
        if (i.code >= 0x11 && i.code <= 0x18) {
            // args includes the register, so 0x14 costs 2 x 5 + 6 = 16.
            EXPECT_EQ(i.cost, 2u * i.args + 6) << i.str;
        }
    }
}

TEST(V040Opcodes, PointerOperands) {
    using ulvo::runtime::ptrdecode;
    EXPECT_EQ(ptrdecode({}), 0u);
    const uint8_t two[] = {1, 0};
    // Bytes are big-endian: 1, 0 is 256.
    EXPECT_EQ(ptrdecode(two), 256u);
    const uint8_t eight[] = {255, 255, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(ptrdecode(eight), UINT64_MAX);
    const uint8_t nine[9] = {};
    // Width alone decides; nine zero bytes are refused too.
    EXPECT_FALSE(ptrdecode(nine).has_value());
}

} // namespace v040_opcode_test
} // namespace
