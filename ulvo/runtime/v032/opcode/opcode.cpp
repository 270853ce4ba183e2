#include "ulvo/runtime/v032/opcode/opcode.h"

namespace ulvo::runtime::v032::opcode {

namespace {

constexpr std::string_view method_names[] = {
    "__build__", "__except__", "__event__", "__join__", "__lt__",  "__gt__",
    "__eq__",    "__bool__",   "__str__",   "__addr__", "__len__",
};

} // namespace

const OpcodeTable& opcodes() {
    static const OpcodeTable table = opcode_table(std::span<const OpInfo>(op_table));
    return table;
}

const OpcodeTable& runnable_opcodes() {
    static const OpcodeTable table = [] {
        OpcodeTable t = opcodes();
        for (uint8_t op = 17; op <= 24; ++op) {
            t.define(op, t.name(op), 1);
        }
        return t;
    }();
    return table;
}

std::string MethodString(MethodCode code) {
    return method_code_text(method_names, code);
}

} // namespace ulvo::runtime::v032::opcode
