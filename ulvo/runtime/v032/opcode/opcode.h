#pragma once

// The 0.3.2 bytecode: the numbering of its operations with their mnemonics and operand
// formats, and the method codes through which instructions call special methods. The
// numbering is a stored format.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ulvo/runtime/common/instruction.h"

namespace ulvo::runtime::v032::opcode {

using OpCode = uint8_t;
using MethodCode = uint8_t;

// One defined operation. `asm_` names the operands ("$" register, "&" immediate byte, "H"
// the remaining bytes as one big-endian literal); `args` is their byte count.
struct OpInfo {
    OpCode code;
    std::string_view str;
    std::string_view asm_;
    uint8_t args;
};

inline constexpr OpInfo op_table[] = {
    {0, "TERM", "", 0},        {1, "DEST", "", 0},       {2, "JUMP", "$", 1},
    {3, "JUMPI", "$$", 2},     {4, "OBTAIN", "$&", 2},   {5, "YIELD", "$&", 2},
    {6, "EMIT", "$$", 2},      {7, "THROW", "$", 1},     {8, "REVERT", "$", 1},
    {10, "CARGS", "$", 1},     {11, "CALLB", "$$$", 3},  {12, "CALLR", "$$$", 3},
    {13, "CALLM", "$$&$", 4},  {16, "CONST", "$$", 2},   {17, "LDPTR1", "$H", 2},
    {18, "LDPTR2", "$H", 3},   {19, "LDPTR3", "$H", 4},  {20, "LDPTR4", "$H", 5},
    {21, "LDPTR5", "$H", 6},   {22, "LDPTR6", "$H", 7},  {23, "LDPTR7", "$H", 8},
    {24, "LDPTR8", "$H", 9},   {32, "ISNULL", "$$", 2},  {33, "ZERO", "$", 1},
    {34, "CLEAR", "$", 1},     {35, "SAME", "$$$", 3},   {36, "COPY", "$$", 2},
    {37, "SWAP", "$$", 2},     {38, "TYPEOF", "$$", 2},  {39, "SERIAL", "$$", 2},
    {40, "DESERIAL", "$$", 2}, {42, "MAKE", "$$", 2},    {43, "PMAKE", "$&", 2},
    {44, "VMAKE", "$$$", 3},   {46, "EVMAKE", "$$$", 3}, {48, "SIZEOF", "$$", 2},
    {49, "GROW", "$", 1},      {50, "SHRINK", "$", 1},   {51, "SLICE", "$$$$", 4},
    {52, "APPEND", "$$", 2},   {53, "MERGE", "$$$", 3},  {54, "DISPERSE", "$$", 2},
    {55, "GATHER", "$$", 2},   {56, "SWEEP", "$", 1},    {64, "BUILD", "$$", 2},
    {65, "EXCEPT", "$$", 2},   {66, "EVENT", "$$", 2},   {67, "JOIN", "$$$", 3},
    {68, "LT", "$$$", 3},      {69, "GT", "$$$", 3},     {70, "EQ", "$$$", 3},
    {71, "BOOL", "$$", 2},     {72, "STR", "$$", 2},     {73, "ADDR", "$$", 2},
    {74, "LEN", "$$", 2},      {80, "GETIDX", "$$$", 3}, {81, "SETIDX", "$$$", 3},
    {82, "GETFLD", "$$&", 3},  {83, "SETFLD", "$&$", 3}, {84, "HASKEY", "$$$", 3},
    {85, "GENKEY", "$$$", 3},  {86, "GETKEY", "$$$", 3}, {87, "SETKEY", "$$$", 3},
    {88, "DELKEY", "$$", 2},   {89, "GETSELF", "$", 1},  {90, "SETSELF", "$", 1},
    {96, "AND", "$$$", 3},     {97, "OR", "$$$", 3},     {98, "NOT", "$$", 2},
    {99, "INCR", "$", 1},      {100, "DECR", "$", 1},    {101, "ADD", "$$$", 3},
    {102, "SUB", "$$$", 3},    {103, "MUL", "$$$", 3},   {104, "DIV", "$$$", 3},
    {105, "MOD", "$$$", 3},    {106, "BXOR", "$$$", 3},  {107, "BAND", "$$$", 3},
    {108, "BOR", "$$$", 3},    {109, "BNOT", "$$", 2},   {112, "IXN", "$", 1},
    {113, "ENV", "$", 1},      {114, "LOCAL", "$", 1},   {115, "SENDER", "$", 1},
    {117, "FUEL", "$", 1},     {128, "PLOAD", "$&", 2},  {129, "PSAVE", "$", 1},
    {130, "PFREE", "$", 1},    {131, "ELOAD", "$&$", 3}, {132, "ESAVE", "$$", 2},
    {133, "EFREE", "$$", 2},
};
static_assert(std::size(op_table) == 91);

// The mnemonics and operand counts, indexed by opcode.
const OpcodeTable& opcodes();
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
