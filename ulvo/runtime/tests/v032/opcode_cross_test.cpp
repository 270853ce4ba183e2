#include <map>
#include <string>

#include <gtest/gtest.h>

#include "ulvo/instruction/opcode.h"
#include "ulvo/runtime/v032/opcode/opcode.h"

namespace op = ulvo::runtime::v032::opcode;

namespace {

// The compiler's table for the generation against the engine's: same names and operand
// counts for every byte both define; the compiler alone has three operations the engine has
// no handler for.
TEST(V032OpcodeCross, CompilerTableMatches) {
    auto gen = ulvo::bytecode_generator(ulvo::Version::V0_3_2);
    std::map<int, std::string> compiler_only;
    for (const auto& row : gen.definition()) {
        if (!op::opcodes().defined(row.byte)) {
            compiler_only[row.byte] = std::string(row.mnemonic);
            continue;
        }
        EXPECT_EQ(op::opcodes().name(row.byte), row.mnemonic) << int(row.byte);
        EXPECT_EQ(op::opcodes().args(row.byte), row.arg_list.size()) << row.mnemonic;
    }
    EXPECT_EQ(compiler_only,
              (std::map<int, std::string>{{14, "CALLE"}, {45, "EXMAKE"}, {116, "PARTY"}}));
    for (const auto& e : op::op_table) {
        EXPECT_NE(gen.find_byte(e.code), nullptr) << e.str;
    }
}

} // namespace
