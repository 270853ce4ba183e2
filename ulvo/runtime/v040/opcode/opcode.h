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

namespace ulvo::runtime::v040::opcode {

using OpCode = uint8_t;
using MethodCode = uint8_t;

// One defined operation. `asm_` names the operands ("$" register, "&" immediate, "X" the
// remaining bytes as a pointer); `args` is their byte count. `cost` is what a success costs
// where it is fixed; the handlers of the variable ones compute theirs.
using runtime::OpInfo;

inline constexpr OpInfo op_table[] = {
    {0x00, "TERM", "", 0, 0},         {0x01, "DEST", "", 0, 1},
    {0x02, "JUMP", "$", 1, 10},       {0x03, "JUMPI", "$$", 2, 10},
    {0x04, "OBTAIN", "$&", 2, 5},     {0x05, "YIELD", "$&", 2, 5},
    {0x06, "THROW", "$", 1, 10},      {0x07, "REVERT", "$", 1, 10},
    {0x0a, "CARGS", "$", 1, 5},       {0x0b, "CALLB", "$$$", 3, 30},
    {0x0c, "CALLC", "$$$", 3, 30},    {0x0d, "CALLM", "$$&$", 4, 30},
    {0x10, "LDPTR0", "$", 1, 10},     {0x11, "LDPTR1", "$X", 2, 10},
    {0x12, "LDPTR2", "$X", 3, 12},    {0x13, "LDPTR3", "$X", 4, 14},
    {0x14, "LDPTR4", "$X", 5, 16},    {0x15, "LDPTR5", "$X", 6, 18},
    {0x16, "LDPTR6", "$X", 7, 20},    {0x17, "LDPTR7", "$X", 8, 22},
    {0x18, "LDPTR8", "$X", 9, 24},    {0x1a, "EFFCAP", "$", 1, 5},
    {0x1b, "EFFAVL", "$", 1, 5},      {0x1c, "VOLCAP", "$", 1, 5},
    {0x1d, "VOLAVL", "$", 1, 5},      {0x20, "ISNULL", "$$", 2, 5},
    {0x21, "ZERO", "$", 1, 5},        {0x22, "CLEAR", "$", 1, 5},
    {0x23, "SAME", "$$$", 3, 5},      {0x24, "COPY", "$$", 2, 5},
    {0x25, "SWAP", "$$", 2, 5},       {0x26, "TYPE", "$$", 2, 20},
    {0x27, "FORM", "$$$", 3, 30},     {0x28, "PFORM", "$&$", 3, 20},
    {0x29, "MAKE", "$$", 2, 20},      {0x2a, "PMAKE", "$&", 2, 10},
    {0x2b, "LMAKE", "$$", 2, 20},     {0x2c, "VMAKE", "$$$", 3, 10},
    {0x2e, "EVMAKE", "$$$", 3, 20},   {0x30, "SIZE", "$$", 2, 20},
    {0x31, "GROW", "$", 1, 10},       {0x32, "SHRINK", "$", 1, 5},
    {0x33, "SLICE", "$$$$", 4, 30},   {0x34, "APPEND", "$$", 2, 20},
    {0x35, "MERGE", "$$$", 3, 30},    {0x36, "ENCODE", "$$", 2, 20},
    {0x37, "HASHED", "$$", 2, 10},    {0x40, "BUILD", "$$", 2, 10},
    {0x41, "EXCEPT", "$$", 2, 10},    {0x42, "EVENT", "$$", 2, 10},
    {0x43, "JOIN", "$$$", 3, 10},     {0x44, "LT", "$$$", 3, 10},
    {0x45, "GT", "$$$", 3, 10},       {0x46, "EQ", "$$$", 3, 10},
    {0x47, "BOOL", "$$", 2, 10},      {0x48, "STR", "$$", 2, 10},
    {0x49, "ID", "$$", 2, 10},        {0x4a, "LEN", "$$", 2, 10},
    {0x50, "GETSELF", "$", 1, 20},    {0x51, "SETSELF", "$", 1, 20},
    {0x52, "GETIDX", "$$$", 3, 10},   {0x53, "SETIDX", "$$$", 3, 20},
    {0x54, "GETFLD", "$$&", 3, 10},   {0x55, "SETFLD", "$&$", 3, 20},
    {0x56, "HASKEY", "$$$", 3, 15},   {0x57, "GENKEY", "$$$", 3, 30},
    {0x58, "GETKEY", "$$$", 3, 20},   {0x59, "SETKEY", "$$$", 3, 30},
    {0x5a, "DELKEY", "$$", 2, 20},    {0x60, "AND", "$$$", 3, 10},
    {0x61, "OR", "$$$", 3, 10},       {0x62, "NOT", "$$", 2, 10},
    {0x63, "BXOR", "$$$", 3, 20},     {0x64, "BAND", "$$$", 3, 20},
    {0x65, "BOR", "$$$", 3, 20},      {0x66, "BNOT", "$$", 2, 20},
    {0x70, "INCR", "$", 1, 10},       {0x71, "DECR", "$", 1, 10},
    {0x72, "ADD", "$$$", 3, 20},      {0x73, "SUB", "$$$", 3, 20},
    {0x74, "MUL", "$$$", 3, 30},      {0x75, "DIV", "$$$", 3, 30},
    {0x76, "MOD", "$$$", 3, 30},      {0x80, "ACNPARAM", "$$", 2, 10},
    {0x81, "ACRPARAM", "$$$", 3, 10}, {0x82, "ACREXIST", "$$", 2, 10},
    {0x83, "LOGIC", "$", 1, 10},      {0x84, "ORIGIN", "$", 1, 10},
    {0x85, "EXTERN", "$$", 2, 20},    {0x86, "ACTIONID", "$", 1, 10},
    {0x87, "TIMESTAMP", "$", 1, 10},  {0x8e, "EMIT", "$$", 2, 10},
    {0x90, "LLOAD", "$&", 2, 30},     {0x91, "ALOAD", "$$&", 3, 40},
    {0x93, "XLOAD", "$$$&", 4, 50},   {0x9b, "DISPER", "$$", 2, 30},
    {0x9c, "GATHER", "$$", 2, 30},    {0x9d, "SWEEP", "$", 1, 30},
    {0x9e, "DUMP", "$", 1, 20},       {0x9f, "STORE", "$", 1, 30},
};
static_assert(std::size(op_table) == 100);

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
