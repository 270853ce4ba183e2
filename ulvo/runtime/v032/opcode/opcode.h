#pragma once

// The 0.3.2 bytecode: the numbering of its operations with their mnemonics and operand
// formats, and the method codes through which instructions call special methods. The
// numbering is a stored format.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ulvo/runtime/common/instruction.h"
#include "ulvo/runtime/common/op_info.h"
#include "ulvo/runtime/v032/handlers/handlers.h"

namespace ulvo::runtime::v032::opcode {

using OpCode = uint8_t;
using MethodCode = uint8_t;

// One defined operation. `asm_` names the operands ("$" register, "&" immediate byte, "H"
// the remaining bytes as one big-endian literal); `args` is their byte count. `cost` is what
// a success costs; JUMPI untaken costs 0, EMIT adds 10 a topic, VMAKE 5 an entry, and GENKEY
// 10 when the mapping's flag is true. `run` is its handler.
using OpInfo = runtime::OpInfo<InstructionFunc<CallScope>>;

inline constexpr OpInfo op_table[] = {
    {0, "TERM", "", 0, 0, ops::opTERM},
    {1, "DEST", "", 0, 1, ops::opDEST},
    {2, "JUMP", "$", 1, 10, ops::opJUMP},
    {3, "JUMPI", "$$", 2, 10, ops::opJUMPI},
    {4, "OBTAIN", "$&", 2, 5, ops::opOBTAIN},
    {5, "YIELD", "$&", 2, 5, ops::opYIELD},
    {6, "EMIT", "$$", 2, 10, ops::opEMIT},
    {7, "THROW", "$", 1, 10, ops::opTHROW},
    {8, "REVERT", "$", 1, 10, ops::opREVERT},
    {10, "CARGS", "$", 1, 5, ops::opCARGS},
    {11, "CALLB", "$$$", 3, 30, ops::opCALLB},
    {12, "CALLR", "$$$", 3, 30, ops::opCALLR},
    {13, "CALLM", "$$&$", 4, 30, ops::opCALLM},
    {16, "CONST", "$$", 2, 20, ops::opCONST},
    {17, "LDPTR1", "$H", 2, 10, ops::opLDPTR},
    {18, "LDPTR2", "$H", 3, 12, ops::opLDPTR},
    {19, "LDPTR3", "$H", 4, 14, ops::opLDPTR},
    {20, "LDPTR4", "$H", 5, 16, ops::opLDPTR},
    {21, "LDPTR5", "$H", 6, 18, ops::opLDPTR},
    {22, "LDPTR6", "$H", 7, 20, ops::opLDPTR},
    {23, "LDPTR7", "$H", 8, 22, ops::opLDPTR},
    {24, "LDPTR8", "$H", 9, 24, ops::opLDPTR},
    {32, "ISNULL", "$$", 2, 5, ops::opISNULL},
    {33, "ZERO", "$", 1, 5, ops::opZERO},
    {34, "CLEAR", "$", 1, 5, ops::opCLEAR},
    {35, "SAME", "$$$", 3, 5, ops::opSAME},
    {36, "COPY", "$$", 2, 5, ops::opCOPY},
    {37, "SWAP", "$$", 2, 5, ops::opSWAP},
    {38, "TYPEOF", "$$", 2, 20, ops::opTYPEOF},
    {39, "SERIAL", "$$", 2, 20, ops::opSERIAL},
    {40, "DESERIAL", "$$", 2, 20, ops::opDESERIAL},
    {42, "MAKE", "$$", 2, 20, ops::opMAKE},
    {43, "PMAKE", "$&", 2, 10, ops::opPMAKE},
    {44, "VMAKE", "$$$", 3, 10, ops::opVMAKE},
    {46, "EVMAKE", "$$$", 3, 20, ops::opEVMAKE},
    {48, "SIZEOF", "$$", 2, 20, ops::opSIZEOF},
    {49, "GROW", "$", 1, 10, ops::opGROW},
    {50, "SHRINK", "$", 1, 5, ops::opSHRINK},
    {51, "SLICE", "$$$$", 4, 30, ops::opSLICE},
    {52, "APPEND", "$$", 2, 20, ops::opAPPEND},
    {53, "MERGE", "$$$", 3, 30, ops::opMERGE},
    {54, "DISPERSE", "$$", 2, 30, ops::opDISPERSE},
    {55, "GATHER", "$$", 2, 30, ops::opGATHER},
    {56, "SWEEP", "$", 1, 30, ops::opSWEEP},
    {64, "BUILD", "$$", 2, 10, ops::opBUILD},
    {65, "EXCEPT", "$$", 2, 10, ops::opEXCEPT},
    {66, "EVENT", "$$", 2, 10, ops::opEVENT},
    {67, "JOIN", "$$$", 3, 10, ops::opJOIN},
    {68, "LT", "$$$", 3, 10, ops::opLT},
    {69, "GT", "$$$", 3, 10, ops::opGT},
    {70, "EQ", "$$$", 3, 10, ops::opEQ},
    {71, "BOOL", "$$", 2, 10, ops::opBOOL},
    {72, "STR", "$$", 2, 10, ops::opSTR},
    {73, "ADDR", "$$", 2, 10, ops::opADDR},
    {74, "LEN", "$$", 2, 10, ops::opLEN},
    {80, "GETIDX", "$$$", 3, 10, ops::opGETIDX},
    {81, "SETIDX", "$$$", 3, 20, ops::opSETIDX},
    {82, "GETFLD", "$$&", 3, 10, ops::opGETFLD},
    {83, "SETFLD", "$&$", 3, 20, ops::opSETFLD},
    {84, "HASKEY", "$$$", 3, 15, ops::opHASKEY},
    {85, "GENKEY", "$$$", 3, 20, ops::opGENKEY},
    {86, "GETKEY", "$$$", 3, 20, ops::opGETKEY},
    {87, "SETKEY", "$$$", 3, 30, ops::opSETKEY},
    {88, "DELKEY", "$$", 2, 20, ops::opDELKEY},
    {89, "GETSELF", "$", 1, 20, ops::opGETSELF},
    {90, "SETSELF", "$", 1, 20, ops::opSETSELF},
    {96, "AND", "$$$", 3, 10, ops::opAND},
    {97, "OR", "$$$", 3, 10, ops::opOR},
    {98, "NOT", "$$", 2, 10, ops::opNOT},
    {99, "INCR", "$", 1, 10, ops::opINCR},
    {100, "DECR", "$", 1, 10, ops::opDECR},
    {101, "ADD", "$$$", 3, 20, ops::opADD},
    {102, "SUB", "$$$", 3, 20, ops::opSUB},
    {103, "MUL", "$$$", 3, 30, ops::opMUL},
    {104, "DIV", "$$$", 3, 30, ops::opDIV},
    {105, "MOD", "$$$", 3, 30, ops::opMOD},
    {106, "BXOR", "$$$", 3, 20, ops::opBXOR},
    {107, "BAND", "$$$", 3, 20, ops::opBAND},
    {108, "BOR", "$$$", 3, 20, ops::opBOR},
    {109, "BNOT", "$$", 2, 20, ops::opBNOT},
    {112, "IXN", "$", 1, 30, ops::opIXN},
    {113, "ENV", "$", 1, 30, ops::opENV},
    {114, "LOCAL", "$", 1, 30, ops::opLOCAL},
    {115, "SENDER", "$", 1, 30, ops::opSENDER},
    {117, "FUEL", "$", 1, 10, ops::opFUEL},
    {128, "PLOAD", "$&", 2, 50, ops::opPLOAD},
    {129, "PSAVE", "$", 1, 20, ops::opPSAVE},
    {130, "PFREE", "$", 1, 20, ops::opPFREE},
    {131, "ELOAD", "$&$", 3, 50, ops::opELOAD},
    {132, "ESAVE", "$$", 2, 20, ops::opESAVE},
    {133, "EFREE", "$$", 2, 20, ops::opEFREE},
};
static_assert(std::size(op_table) == 91);

// The opcode of a mnemonic, and an opcode's cost.
constexpr OpCode code_of(std::string_view name) {
    return runtime::code_of(op_table, name);
}
constexpr uint64_t cost_of(OpCode op) {
    return runtime::cost_of(op_table, op);
}

// The mnemonics and operand counts, indexed by opcode.
const OpcodeTable& opcodes();
// The same with the least operand bytes each opcode runs with: a load-pointer instruction
// needs only its register, its pointer bytes being however many follow.
const OpcodeTable& runnable_opcodes();
// The mnemonic, or "undefined opcode [%#x]".
inline std::string String(OpCode op) {
    return opcodes().opcode_text(op);
}
// The opcode's text, then " %#x" for each operand byte.
inline std::string String(const Instruction& ins) {
    return opcodes().instruction_text(ins);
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
    Addr = 9,
    Len = 10,
};

} // namespace ulvo::runtime::v032::opcode
