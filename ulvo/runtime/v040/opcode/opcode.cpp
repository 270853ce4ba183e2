#include "ulvo/runtime/v040/opcode/opcode.h"

#include <utility>

#include "ulvo/runtime/common/method_code.h"

namespace ulvo::runtime::v040::opcode {

namespace {
template <std::size_t... I> OpcodeTable make_table(std::index_sequence<I...>) {
    return OpcodeTable{{op_table[I].code, op_table[I].str, op_table[I].args}...};
}
} // namespace

const OpcodeTable& opcodes() {
    static const OpcodeTable table = make_table(std::make_index_sequence<std::size(op_table)>());
    return table;
}

std::string MethodString(MethodCode code) {
    return method_code_string(code);
}

} // namespace ulvo::runtime::v040::opcode
