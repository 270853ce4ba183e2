/*
 * Checks the generation's opcode table against itself and against the text made from it. Sweeps
 * over the table tie operand counts and costs to rules, while fixed samples pin the printed names
 * of opcodes, instructions and methods. The frame test passes the same table to a call stack,
 * which needs it to print the instructions injected into its frames.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/common/call_frame.h"
#include "ulvo/runtime/v032/opcode/opcode.h"

namespace {
namespace v032_opcode_test_cases {

namespace op = ulvo::runtime::v032::opcode;
using ulvo::runtime::CallFrame;
using ulvo::runtime::CallStack;
using ulvo::runtime::Instruction;

TEST(V032Opcode, Table) {
    int defined = 0;
    for (int c = 0; c < 256; ++c) {
        defined += op::opcodes().defined(static_cast<uint8_t>(c));
    }
    EXPECT_EQ(defined, 91);
    for (const auto& e : op::op_table) {
        // Forms ending in H count from code 15: code 17 has 2 operands and code 24 has 9.
        // Elsewhere each character of the form stands for one operand.
        if (e.asm_.ends_with("H")) {
            EXPECT_EQ(e.args, e.code - 15) << e.str;
        } else {
            EXPECT_EQ(e.args, e.asm_.size()) << e.str;
        }
    }
    const std::pair<int, const char*> names[] = {
        {0, "TERM"},
        {1, "DEST"},
        {12, "CALLR"},
        {24, "LDPTR8"},
        {38, "TYPEOF"},
        {73, "ADDR"},
        {117, "FUEL"},
        {133, "EFREE"},
        {9, "undefined opcode [0x9]"},
        {255, "undefined opcode [0xff]"},
    };
    for (const auto& [code, text] : names) {
        EXPECT_EQ(op::String(static_cast<op::OpCode>(code)), text);
    }
    EXPECT_EQ(op::String(Instruction{101, {1, 2, 3}}), "ADD 0x1 0x2 0x3");
    EXPECT_EQ(op::String(Instruction{0, {}}), "TERM");
    // An undefined code still prints its operands, in hex, so 16 shows as 0x10.
    EXPECT_EQ(op::String(Instruction{14, {0, 16}}), "undefined opcode [0xe] 0x0 0x10");
    EXPECT_EQ(op::MethodString(op::Build), "__build__");
    EXPECT_EQ(op::MethodString(op::Addr), "__addr__");
    EXPECT_EQ(op::MethodString(op::Len), "__len__");
    EXPECT_EQ(op::MethodString(11), "method(0xb)");
}

TEST(V032Opcode, FramesAndTraces) {
    const auto& ops = op::opcodes();
    CallStack stack;
    ASSERT_TRUE(stack.push(CallFrame::root()));
    Instruction add{101, {1, 2, 3}};
    stack.inject(4, add);
    ASSERT_TRUE(stack.push(CallFrame{"routine", "main", 3, {}}));
    EXPECT_EQ(stack.trace(ops)[1], "routine.main() [0x3]");
    // The injection lands on the top frame, so the root keeps the one made before this frame was
    // pushed.
    stack.inject(2, add);
    auto trace = stack.trace(ops);
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0], "runtime.root() ... [0x4: ADD 0x1 0x2 0x3]");
    EXPECT_EQ(trace[1], "routine.main() [0x3] ... [0x2: ADD 0x1 0x2 0x3]");

    CallStack full;
    for (std::size_t i = 0; i < CallStack::kMaxDepth; ++i) {
        ASSERT_TRUE(full.push(CallFrame::root()));
    }
    // A refused push leaves the size at the limit.
    EXPECT_FALSE(full.push(CallFrame::root()));
    EXPECT_EQ(full.size(), CallStack::kMaxDepth);
    CallStack empty;
    empty.pop();
    EXPECT_TRUE(empty.empty());
}

TEST(V032Opcode, CostColumn) {
    for (const auto& e : op::op_table) {
        // Cost grows by 2 per operand: 2 operands cost 10 and 9 cost 24.
        if (e.code >= 17 && e.code <= 24) {
            EXPECT_EQ(e.cost, 2u * e.args + 6) << e.str;
        }
        EXPECT_EQ(e.cost == 0, e.code == 0) << e.str;
    }
}

} // namespace v032_opcode_test_cases
} // namespace
