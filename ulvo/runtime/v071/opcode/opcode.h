#pragma once

// The 0.7.1 instruction catalogue: the numbering of the 104 opcodes, their rows (mnemonic,
// operand pattern and count, the operand positions whose values price it, and base effort),
// and the names of the method protocol's codes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ulvo/runtime/common/effort_table.h"
#include "ulvo/runtime/common/instruction.h"

namespace ulvo::runtime::v071 {

using OpCode = uint8_t;
using MethodCode = uint8_t;

namespace opcode {
inline constexpr OpCode TERM = 0, DEST = 1, JUMP = 2, JUMPI = 3, OBTAIN = 4, YIELD = 5, THROW = 6,
                        REVERT = 7, CARGS = 10, CALLB = 11, CALLC = 12, CALLM = 13, CALLX = 14,
                        LDPTR0 = 16, LDPTR1 = 17, LDPTR2 = 18, LDPTR3 = 19, LDPTR4 = 20,
                        LDPTR5 = 21, LDPTR6 = 22, LDPTR7 = 23, LDPTR8 = 24, EFFCAP = 26,
                        EFFAVL = 27, VOLCAP = 28, VOLAVL = 29, ISNULL = 32, ZERO = 33, CLEAR = 34,
                        SAME = 35, COPY = 36, SWAP = 37, TYPE = 38, FORM = 39, PFORM = 40,
                        MAKE = 41, PMAKE = 42, LMAKE = 43, VMAKE = 44, EVMAKE = 46, SIZE = 48,
                        GROW = 49, SHRINK = 50, SLICE = 51, APPEND = 52, MERGE = 53, ENCODE = 54,
                        HASHED = 55, BUILD = 64, EXCEPT = 65, EVENT = 66, JOIN = 67, LT = 68,
                        GT = 69, EQ = 70, BOOL = 71, STR = 72, ID = 73, LEN = 74, GETSELF = 80,
                        SETSELF = 81, GETIDX = 82, SETIDX = 83, GETFLD = 84, SETFLD = 85,
                        HASKEY = 86, GENKEY = 87, GETKEY = 88, SETKEY = 89, DELKEY = 90, AND = 96,
                        OR = 97, NOT = 98, BXOR = 99, BAND = 100, BOR = 101, BNOT = 102, INCR = 112,
                        DECR = 113, ADD = 114, SUB = 115, MUL = 116, DIV = 117, MOD = 118,
                        ACNPARAM = 128, ACRPARAM = 129, ACREXIST = 130, LOGIC = 131, ORIGIN = 132,
                        XBIND = 133, ACTIONID = 134, TIMESTAMP = 135, CALLER = 136, EMIT = 142,
                        LLOAD = 144, ALOAD = 145, XLLOAD = 147, XALOAD = 148, DISPER = 155,
                        GATHER = 156, SWEEP = 157, DUMP = 158, STORE = 159, ASSET = 160;
} // namespace opcode

using runtime::EffortPositions;
using runtime::OpcodeMetadata;

// The 104 rows in opcode order.
std::span<const OpcodeMetadata> catalogue();
// The row of a code, or null for the 152 undefined codes.
const OpcodeMetadata* metadata(OpCode op);
// Mnemonics and operand counts, for instruction texts and decoding.
const OpcodeTable& opcodes();

// The mnemonic, or "undefined opcode [%#x]".
std::string OpCodeString(OpCode op);
// "__build__" to "__len__", or "method(%#x)".
std::string MethodCodeString(MethodCode code);

} // namespace ulvo::runtime::v071
