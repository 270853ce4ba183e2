#pragma once

// The engine's opcode numbering, and its catalogue and effort tables as read from its opcode
// rows: a base effort per opcode and, for the few opcodes priced by an operand, the add-on by
// the operand's primitive or kind and size.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/effort_table.h"
#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/common/instruction.h"
#include "ulvo/runtime/common/op_info.h"
#include "ulvo/runtime/v083/datatypes.h"

namespace ulvo::runtime::v083 {

namespace opcode {
// The code of a mnemonic in the rows, which alone number the opcodes.
constexpr uint8_t by_mnemonic(std::string_view mnemonic) {
    return code_of(kRows083, mnemonic);
}
inline constexpr uint8_t
    TERM = by_mnemonic("TERM"),
    DEST = by_mnemonic("DEST"), JUMP = by_mnemonic("JUMP"), JUMPI = by_mnemonic("JUMPI"),
    OBTAIN = by_mnemonic("OBTAIN"), YIELD = by_mnemonic("YIELD"), THROW = by_mnemonic("THROW"),
    REVERT = by_mnemonic("REVERT"), CARGS = by_mnemonic("CARGS"), CALLB = by_mnemonic("CALLB"),
    CALLC = by_mnemonic("CALLC"), CALLM = by_mnemonic("CALLM"), CALLX = by_mnemonic("CALLX"),
    LDPTR0 = by_mnemonic("LDPTR0"), LDPTR1 = by_mnemonic("LDPTR1"), LDPTR8 = by_mnemonic("LDPTR8"),
    EFFCAP = by_mnemonic("EFFCAP"), EFFAVL = by_mnemonic("EFFAVL"), VOLCAP = by_mnemonic("VOLCAP"),
    ISNULL = by_mnemonic("ISNULL"), FORM = by_mnemonic("FORM"), PFORM = by_mnemonic("PFORM"),
    MAKE = by_mnemonic("MAKE"), LMAKE = by_mnemonic("LMAKE"), VMAKE = by_mnemonic("VMAKE"),
    EVMAKE = by_mnemonic("EVMAKE"), EVENT = by_mnemonic("EVENT"), VOLRES = by_mnemonic("VOLRES"),
    VOLPAY = by_mnemonic("VOLPAY"), ACNPARAM = by_mnemonic("ACNPARAM"),
    ACRPARAM = by_mnemonic("ACRPARAM"), ACREXIST = by_mnemonic("ACREXIST"),
    LOGIC = by_mnemonic("LOGIC"), ORIGIN = by_mnemonic("ORIGIN"),
    ACTIONID = by_mnemonic("ACTIONID"), TIMESTAMP = by_mnemonic("TIMESTAMP"),
    CALLER = by_mnemonic("CALLER"), ACRSIGN = by_mnemonic("ACRSIGN"), XBIND = by_mnemonic("XBIND"),
    ZERO = by_mnemonic("ZERO"), CLEAR = by_mnemonic("CLEAR"), SAME = by_mnemonic("SAME"),
    COPY = by_mnemonic("COPY"), SWAP = by_mnemonic("SWAP"), TYPE = by_mnemonic("TYPE"),
    PMAKE = by_mnemonic("PMAKE"), SIZE = by_mnemonic("SIZE"), GROW = by_mnemonic("GROW"),
    SHRINK = by_mnemonic("SHRINK"), SLICE = by_mnemonic("SLICE"), APPEND = by_mnemonic("APPEND"),
    MERGE = by_mnemonic("MERGE"), ENCODE = by_mnemonic("ENCODE"), HASHED = by_mnemonic("HASHED"),
    GETIDX = by_mnemonic("GETIDX"), SETIDX = by_mnemonic("SETIDX"), GETFLD = by_mnemonic("GETFLD"),
    SETFLD = by_mnemonic("SETFLD"), HASKEY = by_mnemonic("HASKEY"), GENKEY = by_mnemonic("GENKEY"),
    GETKEY = by_mnemonic("GETKEY"), SETKEY = by_mnemonic("SETKEY"), DELKEY = by_mnemonic("DELKEY"),
    BUILD = by_mnemonic("BUILD"), EXCEPT = by_mnemonic("EXCEPT"), GETSELF = by_mnemonic("GETSELF"),
    SETSELF = by_mnemonic("SETSELF"), JOIN = by_mnemonic("JOIN"), LT = by_mnemonic("LT"),
    GT = by_mnemonic("GT"), EQ = by_mnemonic("EQ"), BOOL = by_mnemonic("BOOL"),
    STR = by_mnemonic("STR"), ID = by_mnemonic("ID"), LEN = by_mnemonic("LEN"),
    AND = by_mnemonic("AND"), OR = by_mnemonic("OR"), NOT = by_mnemonic("NOT"),
    BXOR = by_mnemonic("BXOR"), BAND = by_mnemonic("BAND"), BOR = by_mnemonic("BOR"),
    BNOT = by_mnemonic("BNOT"), INCR = by_mnemonic("INCR"), DECR = by_mnemonic("DECR"),
    ADD = by_mnemonic("ADD"), SUB = by_mnemonic("SUB"), MUL = by_mnemonic("MUL"),
    DIV = by_mnemonic("DIV"), MOD = by_mnemonic("MOD"), EMIT = by_mnemonic("EMIT"),
    LLOAD = by_mnemonic("LLOAD"), ALOAD = by_mnemonic("ALOAD"), XLLOAD = by_mnemonic("XLLOAD"),
    XALOAD = by_mnemonic("XALOAD"), DISPER = by_mnemonic("DISPER"), GATHER = by_mnemonic("GATHER"),
    SWEEP = by_mnemonic("SWEEP"), DUMP = by_mnemonic("DUMP"), STORE = by_mnemonic("STORE"),
    ASSET = by_mnemonic("ASSET");
} // namespace opcode

// Mnemonics and operand counts of the 106 defined opcodes.
const OpcodeTable& opcodes();

using runtime::SizeEffort;

// The effort table, a constant built by the compiler.
inline constexpr EffortTable kEffort{kRows083};

// The operand position an opcode is priced by, or -1 when its effort is its base alone.
int priced_position(uint8_t op);
uint64_t base_effort(uint8_t op);
// Both at once, by opcode, without a call: a constant, which a handler's own opcode reads
// without a load.
struct PricedBase {
    int position = -1;
    uint64_t base = 0;
};
inline constexpr std::array<PricedBase, 256> kPricedBase = [] {
    std::array<PricedBase, 256> t{};
    for (std::size_t op = 0; op < t.size(); ++op) {
        const auto code = static_cast<uint8_t>(op);
        t[op] = {kEffort.priced_operand(code), kEffort.base(code)};
    }
    return t;
}();

// Base effort plus the add-on of the first size record (the only one the tables price).
constexpr uint64_t InstructionEffort(uint8_t op, std::span<const datatypes::ValueSize> sizes) {
    if (sizes.empty()) {
        return kEffort.base(op);
    }
    const datatypes::ValueSize& s = sizes.front();
    const SizedOperand first{static_cast<int64_t>(s.kind), s.size,
                             static_cast<int64_t>(s.primitive), s.has_primitive};
    return kEffort.cost(op, &first);
}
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
