#pragma once

// The 0.7.1 instruction catalogue: its 104 opcode rows (code, mnemonic, operand pattern and
// count, the operand positions whose values price it, and base effort), the opcodes named by
// their rows' codes, and the names of the method protocol's codes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ulvo/runtime/common/effort_table.h"
#include "ulvo/runtime/common/instruction.h"
#include "ulvo/runtime/common/op_info.h"

namespace ulvo::runtime::v071 {

using OpCode = uint8_t;
using MethodCode = uint8_t;

namespace opcode {
// The code of a mnemonic in the rows, which alone number the opcodes.
constexpr OpCode by_mnemonic(std::string_view mnemonic) {
    return code_of(kRows071, mnemonic);
}
inline constexpr OpCode
    TERM = by_mnemonic("TERM"),
    DEST = by_mnemonic("DEST"), JUMP = by_mnemonic("JUMP"), JUMPI = by_mnemonic("JUMPI"),
    OBTAIN = by_mnemonic("OBTAIN"), YIELD = by_mnemonic("YIELD"), THROW = by_mnemonic("THROW"),
    REVERT = by_mnemonic("REVERT"), CARGS = by_mnemonic("CARGS"), CALLB = by_mnemonic("CALLB"),
    CALLC = by_mnemonic("CALLC"), CALLM = by_mnemonic("CALLM"), CALLX = by_mnemonic("CALLX"),
    LDPTR0 = by_mnemonic("LDPTR0"), LDPTR1 = by_mnemonic("LDPTR1"), LDPTR2 = by_mnemonic("LDPTR2"),
    LDPTR3 = by_mnemonic("LDPTR3"), LDPTR4 = by_mnemonic("LDPTR4"), LDPTR5 = by_mnemonic("LDPTR5"),
    LDPTR6 = by_mnemonic("LDPTR6"), LDPTR7 = by_mnemonic("LDPTR7"), LDPTR8 = by_mnemonic("LDPTR8"),
    EFFCAP = by_mnemonic("EFFCAP"), EFFAVL = by_mnemonic("EFFAVL"), VOLCAP = by_mnemonic("VOLCAP"),
    VOLAVL = by_mnemonic("VOLAVL"), ISNULL = by_mnemonic("ISNULL"), ZERO = by_mnemonic("ZERO"),
    CLEAR = by_mnemonic("CLEAR"), SAME = by_mnemonic("SAME"), COPY = by_mnemonic("COPY"),
    SWAP = by_mnemonic("SWAP"), TYPE = by_mnemonic("TYPE"), FORM = by_mnemonic("FORM"),
    PFORM = by_mnemonic("PFORM"), MAKE = by_mnemonic("MAKE"), PMAKE = by_mnemonic("PMAKE"),
    LMAKE = by_mnemonic("LMAKE"), VMAKE = by_mnemonic("VMAKE"), EVMAKE = by_mnemonic("EVMAKE"),
    SIZE = by_mnemonic("SIZE"), GROW = by_mnemonic("GROW"), SHRINK = by_mnemonic("SHRINK"),
    SLICE = by_mnemonic("SLICE"), APPEND = by_mnemonic("APPEND"), MERGE = by_mnemonic("MERGE"),
    ENCODE = by_mnemonic("ENCODE"), HASHED = by_mnemonic("HASHED"), BUILD = by_mnemonic("BUILD"),
    EXCEPT = by_mnemonic("EXCEPT"), EVENT = by_mnemonic("EVENT"), JOIN = by_mnemonic("JOIN"),
    LT = by_mnemonic("LT"), GT = by_mnemonic("GT"), EQ = by_mnemonic("EQ"),
    BOOL = by_mnemonic("BOOL"), STR = by_mnemonic("STR"), ID = by_mnemonic("ID"),
    LEN = by_mnemonic("LEN"), GETSELF = by_mnemonic("GETSELF"), SETSELF = by_mnemonic("SETSELF"),
    GETIDX = by_mnemonic("GETIDX"), SETIDX = by_mnemonic("SETIDX"), GETFLD = by_mnemonic("GETFLD"),
    SETFLD = by_mnemonic("SETFLD"), HASKEY = by_mnemonic("HASKEY"), GENKEY = by_mnemonic("GENKEY"),
    GETKEY = by_mnemonic("GETKEY"), SETKEY = by_mnemonic("SETKEY"), DELKEY = by_mnemonic("DELKEY"),
    AND = by_mnemonic("AND"), OR = by_mnemonic("OR"), NOT = by_mnemonic("NOT"),
    BXOR = by_mnemonic("BXOR"), BAND = by_mnemonic("BAND"), BOR = by_mnemonic("BOR"),
    BNOT = by_mnemonic("BNOT"), INCR = by_mnemonic("INCR"), DECR = by_mnemonic("DECR"),
    ADD = by_mnemonic("ADD"), SUB = by_mnemonic("SUB"), MUL = by_mnemonic("MUL"),
    DIV = by_mnemonic("DIV"), MOD = by_mnemonic("MOD"), ACNPARAM = by_mnemonic("ACNPARAM"),
    ACRPARAM = by_mnemonic("ACRPARAM"), ACREXIST = by_mnemonic("ACREXIST"),
    LOGIC = by_mnemonic("LOGIC"), ORIGIN = by_mnemonic("ORIGIN"), XBIND = by_mnemonic("XBIND"),
    ACTIONID = by_mnemonic("ACTIONID"), TIMESTAMP = by_mnemonic("TIMESTAMP"),
    CALLER = by_mnemonic("CALLER"), EMIT = by_mnemonic("EMIT"), LLOAD = by_mnemonic("LLOAD"),
    ALOAD = by_mnemonic("ALOAD"), XLLOAD = by_mnemonic("XLLOAD"), XALOAD = by_mnemonic("XALOAD"),
    DISPER = by_mnemonic("DISPER"), GATHER = by_mnemonic("GATHER"), SWEEP = by_mnemonic("SWEEP"),
    DUMP = by_mnemonic("DUMP"), STORE = by_mnemonic("STORE"), ASSET = by_mnemonic("ASSET");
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
