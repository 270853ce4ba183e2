#pragma once

// The 0.4.0 bytecode: the numbering of its operations with their mnemonics, operand formats
// and success costs, and the method codes through which instructions call special methods.
// The numbering is a stored format.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ulvo/runtime/common/instruction.h"
#include "ulvo/runtime/common/op_info.h"
#include "ulvo/runtime/v040/handlers/handlers.h"

namespace ulvo::runtime::v040::opcode {

using OpCode = uint8_t;
using MethodCode = uint8_t;

// One defined operation. `asm_` names the operands ("$" register, "&" immediate, "X" the
// remaining bytes as a pointer); `args` is their byte count. `cost` is what a success costs
// where it is fixed; the handlers of the variable ones add to it (VMAKE 5 an entry, EMIT 10 a
// topic, GENKEY 10 for a key it makes) or compute theirs. `run` is its handler.
using OpInfo = runtime::OpInfo<InstructionFunc<CallScope>>;

inline constexpr OpInfo op_table[] = {
    {0x00, "TERM", "", 0, 0, ops::opTERM},
    {0x01, "DEST", "", 0, 1, ops::opDEST},
    {0x02, "JUMP", "$", 1, 10, ops::opJUMP},
    {0x03, "JUMPI", "$$", 2, 10, ops::opJUMPI},
    {0x04, "OBTAIN", "$&", 2, 5, ops::opOBTAIN},
    {0x05, "YIELD", "$&", 2, 5, ops::opYIELD},
    {0x06, "THROW", "$", 1, 10, ops::opTHROW},
    {0x07, "REVERT", "$", 1, 10, ops::opREVERT},
    {0x0a, "CARGS", "$", 1, 5, ops::opCARGS},
    {0x0b, "CALLB", "$$$", 3, 30, ops::opCALLB},
    {0x0c, "CALLC", "$$$", 3, 30, ops::opCALLC},
    {0x0d, "CALLM", "$$&$", 4, 30, ops::opCALLM},
    {0x10, "LDPTR0", "$", 1, 10, ops::opLDPTR0},
    {0x11, "LDPTR1", "$X", 2, 10, ops::opLDPTRX},
    {0x12, "LDPTR2", "$X", 3, 12, ops::opLDPTRX},
    {0x13, "LDPTR3", "$X", 4, 14, ops::opLDPTRX},
    {0x14, "LDPTR4", "$X", 5, 16, ops::opLDPTRX},
    {0x15, "LDPTR5", "$X", 6, 18, ops::opLDPTRX},
    {0x16, "LDPTR6", "$X", 7, 20, ops::opLDPTRX},
    {0x17, "LDPTR7", "$X", 8, 22, ops::opLDPTRX},
    {0x18, "LDPTR8", "$X", 9, 24, ops::opLDPTRX},
    {0x1a, "EFFCAP", "$", 1, 5, ops::opEFFCAP},
    {0x1b, "EFFAVL", "$", 1, 5, ops::opEFFAVL},
    {0x1c, "VOLCAP", "$", 1, 5, ops::opVOLCAP},
    {0x1d, "VOLAVL", "$", 1, 5, ops::opVOLAVL},
    {0x20, "ISNULL", "$$", 2, 5, ops::opISNULL},
    {0x21, "ZERO", "$", 1, 5, ops::opZERO},
    {0x22, "CLEAR", "$", 1, 5, ops::opCLEAR},
    {0x23, "SAME", "$$$", 3, 5, ops::opSAME},
    {0x24, "COPY", "$$", 2, 5, ops::opCOPY},
    {0x25, "SWAP", "$$", 2, 5, ops::opSWAP},
    {0x26, "TYPE", "$$", 2, 20, ops::opTYPE},
    {0x27, "FORM", "$$$", 3, 30, ops::opFORM},
    {0x28, "PFORM", "$&$", 3, 20, ops::opPFORM},
    {0x29, "MAKE", "$$", 2, 20, ops::opMAKE},
    {0x2a, "PMAKE", "$&", 2, 10, ops::opPMAKE},
    {0x2b, "LMAKE", "$$", 2, 20, ops::opLMAKE},
    {0x2c, "VMAKE", "$$$", 3, 10, ops::opVMAKE},
    {0x2e, "EVMAKE", "$$$", 3, 20, ops::opEVMAKE},
    {0x30, "SIZE", "$$", 2, 20, ops::opSIZE},
    {0x31, "GROW", "$", 1, 10, ops::opGROW},
    {0x32, "SHRINK", "$", 1, 5, ops::opSHRINK},
    {0x33, "SLICE", "$$$$", 4, 30, ops::opSLICE},
    {0x34, "APPEND", "$$", 2, 20, ops::opAPPEND},
    {0x35, "MERGE", "$$$", 3, 30, ops::opMERGE},
    {0x36, "ENCODE", "$$", 2, 20, ops::opENCODE},
    {0x37, "HASHED", "$$", 2, 10, ops::opHASHED},
    {0x40, "BUILD", "$$", 2, 10, ops::opBUILD},
    {0x41, "EXCEPT", "$$", 2, 10, ops::opEXCEPT},
    {0x42, "EVENT", "$$", 2, 10, ops::opEVENT},
    {0x43, "JOIN", "$$$", 3, 10, ops::opJOIN},
    {0x44, "LT", "$$$", 3, 10, ops::opLT},
    {0x45, "GT", "$$$", 3, 10, ops::opGT},
    {0x46, "EQ", "$$$", 3, 10, ops::opEQ},
    {0x47, "BOOL", "$$", 2, 10, ops::opBOOL},
    {0x48, "STR", "$$", 2, 10, ops::opSTR},
    {0x49, "ID", "$$", 2, 10, ops::opID},
    {0x4a, "LEN", "$$", 2, 10, ops::opLEN},
    {0x50, "GETSELF", "$", 1, 20, ops::opGETSELF},
    {0x51, "SETSELF", "$", 1, 20, ops::opSETSELF},
    {0x52, "GETIDX", "$$$", 3, 10, ops::opGETIDX},
    {0x53, "SETIDX", "$$$", 3, 20, ops::opSETIDX},
    {0x54, "GETFLD", "$$&", 3, 10, ops::opGETFLD},
    {0x55, "SETFLD", "$&$", 3, 20, ops::opSETFLD},
    {0x56, "HASKEY", "$$$", 3, 15, ops::opHASKEY},
    {0x57, "GENKEY", "$$$", 3, 20, ops::opGENKEY},
    {0x58, "GETKEY", "$$$", 3, 20, ops::opGETKEY},
    {0x59, "SETKEY", "$$$", 3, 30, ops::opSETKEY},
    {0x5a, "DELKEY", "$$", 2, 20, ops::opDELKEY},
    {0x60, "AND", "$$$", 3, 10, ops::opAND},
    {0x61, "OR", "$$$", 3, 10, ops::opOR},
    {0x62, "NOT", "$$", 2, 10, ops::opNOT},
    {0x63, "BXOR", "$$$", 3, 20, ops::opBXOR},
    {0x64, "BAND", "$$$", 3, 20, ops::opBAND},
    {0x65, "BOR", "$$$", 3, 20, ops::opBOR},
    {0x66, "BNOT", "$$", 2, 20, ops::opBNOT},
    {0x70, "INCR", "$", 1, 10, ops::opINCR},
    {0x71, "DECR", "$", 1, 10, ops::opDECR},
    {0x72, "ADD", "$$$", 3, 20, ops::opADD},
    {0x73, "SUB", "$$$", 3, 20, ops::opSUB},
    {0x74, "MUL", "$$$", 3, 30, ops::opMUL},
    {0x75, "DIV", "$$$", 3, 30, ops::opDIV},
    {0x76, "MOD", "$$$", 3, 30, ops::opMOD},
    {0x80, "ACNPARAM", "$$", 2, 10, ops::opACNPARAM},
    {0x81, "ACRPARAM", "$$$", 3, 10, ops::opACRPARAM},
    {0x82, "ACREXIST", "$$", 2, 10, ops::opACREXIST},
    {0x83, "LOGIC", "$", 1, 10, ops::opLOGIC},
    {0x84, "ORIGIN", "$", 1, 10, ops::opORIGIN},
    {0x85, "EXTERN", "$$", 2, 20, ops::opEXTERN},
    {0x86, "ACTIONID", "$", 1, 10, ops::opACTIONID},
    {0x87, "TIMESTAMP", "$", 1, 10, ops::opTIMESTAMP},
    {0x8e, "EMIT", "$$", 2, 10, ops::opEMIT},
    {0x90, "LLOAD", "$&", 2, 30, ops::opLLOAD},
    {0x91, "ALOAD", "$$&", 3, 40, ops::opALOAD},
    {0x93, "XLOAD", "$$$&", 4, 50, ops::opXLOAD},
    {0x9b, "DISPER", "$$", 2, 30, ops::opDISPER},
    {0x9c, "GATHER", "$$", 2, 30, ops::opGATHER},
    {0x9d, "SWEEP", "$", 1, 30, ops::opSWEEP},
    {0x9e, "DUMP", "$", 1, 20, ops::opDUMP},
    {0x9f, "STORE", "$", 1, 30, ops::opSTORE},
};
static_assert(std::size(op_table) == 100);

// The opcode of a mnemonic, and an opcode's cost.
constexpr OpCode code_of(std::string_view name) {
    return runtime::code_of(op_table, name);
}
constexpr uint64_t cost_of(OpCode op) {
    return runtime::cost_of(op_table, op);
}

// The mnemonics and operand counts, indexed by opcode.
const OpcodeTable& opcodes();
// The mnemonic, or "undefined opcode [%#x]".
inline std::string String(OpCode op) {
    return opcodes().opcode_text(op);
}
// "__build__" to "__len__", or "method(%#x)".
std::string MethodString(MethodCode code);

// The special methods' codes.
enum Dunder : MethodCode {
    Build = 0,
    Except = 1,
    Event = 2,
    Join = 3,
    Lt = 4,
    Gt = 5,
    Eq = 6,
    Bool = 7,
    Str = 8,
    Id = 9,
    Len = 10,
};

} // namespace ulvo::runtime::v040::opcode
