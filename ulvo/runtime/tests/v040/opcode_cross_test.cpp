// The compiler's 0.4.0 opcode table against the engine's: every byte both define has one
// mnemonic and operand count; the bytes only one side has are listed here.

#include <gtest/gtest.h>

#include <set>

#include "ulvo/instruction/opcode.h"
#include "ulvo/runtime/v040/opcode/opcode.h"

namespace op = ulvo::runtime::v040::opcode;

namespace {

TEST(V040OpcodeCross, CompilerTableMatchesTheEngine) {
    const ulvo::BytecodeGenerator gen = ulvo::bytecode_generator(ulvo::Version::V0_4_0);
    std::set<std::string> compiler_only;
    std::set<uint8_t> seen;
    for (const ulvo::OpcodeDefinition& row : gen.definition()) {
        seen.insert(row.byte);
        if (!op::opcodes().defined(row.byte)) {
            compiler_only.insert(std::string(row.mnemonic));
            continue;
        }
        EXPECT_EQ(op::opcodes().name(row.byte), row.mnemonic) << int(row.byte);
        EXPECT_EQ(op::opcodes().args(row.byte), row.arg_list.size()) << row.mnemonic;
    }
    std::set<std::string> engine_only;
    for (const op::OpInfo& i : op::op_table) {
        if (!seen.contains(i.code)) {
            engine_only.insert(std::string(i.str));
        }
    }
    // The compiler also writes operations this engine has no handler for; they fail when run.
    EXPECT_EQ(compiler_only, (std::set<std::string>{"CALLX", "EXMAKE", "TLOAD"}))
        << "compiler-only mnemonics changed";
    EXPECT_EQ(engine_only, (std::set<std::string>{})) << "engine-only mnemonics changed";
}

} // namespace
