#pragma once

// The engine's opcode numbering, and its catalogue and effort tables as read from its opcode
// rows: a base effort per opcode and, for the few opcodes priced by an operand, the add-on by
// the operand's primitive or kind and size.

#include <array>
#include <cstdint>
#include <span>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/effort_table.h"
#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/common/instruction.h"
#include "ulvo/runtime/v083/datatypes.h"

namespace ulvo::runtime::v083 {

namespace opcode {
inline constexpr uint8_t TERM = 0, DEST = 1, JUMP = 2, JUMPI = 3, OBTAIN = 4, YIELD = 5, THROW = 6,
                         REVERT = 7, CARGS = 10, CALLB = 11, CALLC = 12, CALLM = 13, CALLX = 14,
                         LDPTR0 = 16, LDPTR1 = 17, LDPTR8 = 24, EFFCAP = 26, EFFAVL = 27,
                         VOLCAP = 28, ISNULL = 32, FORM = 39, PFORM = 40, MAKE = 41, LMAKE = 43,
                         VMAKE = 44, EVMAKE = 46, EVENT = 66, VOLRES = 29, VOLPAY = 30,
                         ACNPARAM = 128, ACRPARAM = 129, ACREXIST = 130, LOGIC = 131, ORIGIN = 132,
                         ACTIONID = 134, TIMESTAMP = 135, CALLER = 136, ACRSIGN = 137, XBIND = 133,
                         ZERO = 33, CLEAR = 34, SAME = 35, COPY = 36, SWAP = 37, TYPE = 38,
                         PMAKE = 42, SIZE = 48, GROW = 49, SHRINK = 50, SLICE = 51, APPEND = 52,
                         MERGE = 53, ENCODE = 54, HASHED = 55, GETIDX = 82, SETIDX = 83,
                         GETFLD = 84, SETFLD = 85, HASKEY = 86, GENKEY = 87, GETKEY = 88,
                         SETKEY = 89, DELKEY = 90, BUILD = 64, EXCEPT = 65, GETSELF = 80,
                         SETSELF = 81, JOIN = 67, LT = 68, GT = 69, EQ = 70, BOOL = 71, STR = 72,
                         ID = 73, LEN = 74, AND = 96, OR = 97, NOT = 98, BXOR = 99, BAND = 100,
                         BOR = 101, BNOT = 102, INCR = 112, DECR = 113, ADD = 114, SUB = 115,
                         MUL = 116, DIV = 117, MOD = 118, EMIT = 142, LLOAD = 144, ALOAD = 145,
                         XLLOAD = 147, XALOAD = 148, DISPER = 155, GATHER = 156, SWEEP = 157,
                         DUMP = 158, STORE = 159, ASSET = 160;
}

// Mnemonics and operand counts of the 106 defined opcodes.
const OpcodeTable& opcodes();

using runtime::SizeEffort;

// The operand position an opcode is priced by, or -1 when its effort is its base alone.
int priced_position(uint8_t op);
uint64_t base_effort(uint8_t op);
// Both at once, by opcode, without a call.
struct PricedBase {
    int position = -1;
    uint64_t base = 0;
};
extern const std::array<PricedBase, 256> kPricedBase;

// Base effort plus the add-on of the first size record (the only one the tables price).
uint64_t InstructionEffort(uint8_t op, std::span<const datatypes::ValueSize> sizes);
inline uint64_t InstructionEffort(uint8_t op) {
    return base_effort(op);
}

// Effort of an asset engine operation; "asset method 0x%02x not found" for unknown codes.
tl::expected<uint64_t, Error> AssetEffort(uint8_t method, uint64_t size);
// What CALLM adds for an asset method (13 for codes the table does not list).
uint64_t asset_method_effort(uint8_t method);

// Cost of decoding an artifact element of `bytes` encoded bytes.
inline uint64_t element_decode_effort(uint64_t bytes) {
    return SizeEffort{76091707, 1022812}.at(bytes);
}

} // namespace ulvo::runtime::v083
