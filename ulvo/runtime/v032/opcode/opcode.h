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

namespace ulvo::runtime::v032::opcode {

using OpCode = uint8_t;
using MethodCode = uint8_t;

// One defined operation. `asm_` names the operands ("$" register, "&" immediate byte, "H"
// the remaining bytes as one big-endian literal); `args` is their byte count. `cost` is what
// a success costs; JUMPI untaken costs 0, EMIT adds 10 a topic, VMAKE 5 an entry, and GENKEY
// costs 10 less when the mapping's flag is false.
using runtime::OpInfo;

inline constexpr OpInfo op_table[] = {
    {0, "TERM", "", 0, 0},         {1, "DEST", "", 0, 1},        {2, "JUMP", "$", 1, 10},
    {3, "JUMPI", "$$", 2, 10},     {4, "OBTAIN", "$&", 2, 5},    {5, "YIELD", "$&", 2, 5},
    {6, "EMIT", "$$", 2, 10},      {7, "THROW", "$", 1, 10},     {8, "REVERT", "$", 1, 10},
    {10, "CARGS", "$", 1, 5},      {11, "CALLB", "$$$", 3, 30},  {12, "CALLR", "$$$", 3, 30},
    {13, "CALLM", "$$&$", 4, 30},  {16, "CONST", "$$", 2, 20},   {17, "LDPTR1", "$H", 2, 10},
    {18, "LDPTR2", "$H", 3, 12},   {19, "LDPTR3", "$H", 4, 14},  {20, "LDPTR4", "$H", 5, 16},
    {21, "LDPTR5", "$H", 6, 18},   {22, "LDPTR6", "$H", 7, 20},  {23, "LDPTR7", "$H", 8, 22},
    {24, "LDPTR8", "$H", 9, 24},   {32, "ISNULL", "$$", 2, 5},   {33, "ZERO", "$", 1, 5},
    {34, "CLEAR", "$", 1, 5},      {35, "SAME", "$$$", 3, 5},    {36, "COPY", "$$", 2, 5},
    {37, "SWAP", "$$", 2, 5},      {38, "TYPEOF", "$$", 2, 20},  {39, "SERIAL", "$$", 2, 20},
    {40, "DESERIAL", "$$", 2, 20}, {42, "MAKE", "$$", 2, 20},    {43, "PMAKE", "$&", 2, 10},
    {44, "VMAKE", "$$$", 3, 10},   {46, "EVMAKE", "$$$", 3, 20}, {48, "SIZEOF", "$$", 2, 20},
    {49, "GROW", "$", 1, 10},      {50, "SHRINK", "$", 1, 5},    {51, "SLICE", "$$$$", 4, 30},
    {52, "APPEND", "$$", 2, 20},   {53, "MERGE", "$$$", 3, 30},  {54, "DISPERSE", "$$", 2, 30},
    {55, "GATHER", "$$", 2, 30},   {56, "SWEEP", "$", 1, 30},    {64, "BUILD", "$$", 2, 10},
    {65, "EXCEPT", "$$", 2, 10},   {66, "EVENT", "$$", 2, 10},   {67, "JOIN", "$$$", 3, 10},
    {68, "LT", "$$$", 3, 10},      {69, "GT", "$$$", 3, 10},     {70, "EQ", "$$$", 3, 10},
    {71, "BOOL", "$$", 2, 10},     {72, "STR", "$$", 2, 10},     {73, "ADDR", "$$", 2, 10},
    {74, "LEN", "$$", 2, 10},      {80, "GETIDX", "$$$", 3, 10}, {81, "SETIDX", "$$$", 3, 20},
    {82, "GETFLD", "$$&", 3, 10},  {83, "SETFLD", "$&$", 3, 20}, {84, "HASKEY", "$$$", 3, 15},
    {85, "GENKEY", "$$$", 3, 30},  {86, "GETKEY", "$$$", 3, 20}, {87, "SETKEY", "$$$", 3, 30},
    {88, "DELKEY", "$$", 2, 20},   {89, "GETSELF", "$", 1, 20},  {90, "SETSELF", "$", 1, 20},
    {96, "AND", "$$$", 3, 10},     {97, "OR", "$$$", 3, 10},     {98, "NOT", "$$", 2, 10},
    {99, "INCR", "$", 1, 10},      {100, "DECR", "$", 1, 10},    {101, "ADD", "$$$", 3, 20},
    {102, "SUB", "$$$", 3, 20},    {103, "MUL", "$$$", 3, 30},   {104, "DIV", "$$$", 3, 30},
    {105, "MOD", "$$$", 3, 30},    {106, "BXOR", "$$$", 3, 20},  {107, "BAND", "$$$", 3, 20},
    {108, "BOR", "$$$", 3, 20},    {109, "BNOT", "$$", 2, 20},   {112, "IXN", "$", 1, 30},
    {113, "ENV", "$", 1, 30},      {114, "LOCAL", "$", 1, 30},   {115, "SENDER", "$", 1, 30},
    {117, "FUEL", "$", 1, 10},     {128, "PLOAD", "$&", 2, 50},  {129, "PSAVE", "$", 1, 20},
    {130, "PFREE", "$", 1, 20},    {131, "ELOAD", "$&$", 3, 50}, {132, "ESAVE", "$$", 2, 20},
    {133, "EFREE", "$$", 2, 20},
};
static_assert(std::size(op_table) == 91);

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
