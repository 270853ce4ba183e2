/*
 * Builds the opcode lookup table from op_table on first use and keeps it, so returned references
 * stay valid.
 */
#include "ulvo/runtime/v040/opcode/opcode.h"

#include "ulvo/runtime/common/method_code.h"

namespace ulvo::runtime::v040::opcode {

const OpcodeTable& opcodes() {
    static const OpcodeTable table = opcode_table(std::span<const OpInfo>(op_table));
    return table;
}

std::string MethodString(MethodCode code) {
    return method_code_string(code);
}

} // namespace ulvo::runtime::v040::opcode
