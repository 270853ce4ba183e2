// The opcode tables of the five engine generations. These rows are the contract with
// each generation's runtime: bytes and operand patterns must match what it executes. The first
// generation lists its rows; each later one lists its changes to the one before.
#include "ulvo/instruction/opcode.h"

namespace ulvo {

namespace {

// A change that removes the operation from the generation.
constexpr OpcodeDefinition drop(Opcode op) {
    return {{}, op, 0, {}};
}

// A generation's rows by operation; an operation it lacks has no mnemonic.
using ByOpcode = std::array<OpcodeDefinition, kOpcodeCount>;

// The generation before with each change's row put in place, or taken out.
template <std::size_t N>
constexpr ByOpcode revise(ByOpcode rows, const OpcodeDefinition (&changes)[N]) {
    for (const OpcodeDefinition& c : changes) {
        rows[static_cast<std::size_t>(c.opcode)] = c;
    }
    return rows;
}

constexpr std::size_t present(const ByOpcode& rows) {
    std::size_t n = 0;
    for (const OpcodeDefinition& r : rows) {
        n += r.mnemonic.empty() ? 0 : 1;
    }
    return n;
}

// The present rows in byte order.
template <std::size_t N> constexpr std::array<OpcodeDefinition, N> by_byte(const ByOpcode& rows) {
    std::array<OpcodeDefinition, N> out{};
    std::size_t n = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (const OpcodeDefinition& r : rows) {
            if (!r.mnemonic.empty() && r.byte == byte && n < N) {
                out[n++] = r;
            }
        }
    }
    return out;
}

constexpr OpcodeDefinition kChanges032[] = {
    {"TERM", Opcode::Term, 0, ""},
    {"DEST", Opcode::Dest, 1, ""},
    {"JUMP", Opcode::Jump, 2, "$"},
    {"JUMPI", Opcode::Jumpi, 3, "$$"},
    {"OBTAIN", Opcode::Obtain, 4, "$&"},
    {"YIELD", Opcode::Yield, 5, "$&"},
    {"EMIT", Opcode::Emit, 6, "$$"},
    {"THROW", Opcode::Throw, 7, "$"},
    {"REVERT", Opcode::Revert, 8, "$"},
    {"CARGS", Opcode::Cargs, 10, "$"},
    {"CALLB", Opcode::CallB, 11, "$$$"},
    {"CALLR", Opcode::CallC, 12, "$$$"},
    {"CALLM", Opcode::CallM, 13, "$$&$"},
    {"CALLE", Opcode::CallX, 14, "$&$"},
    {"CONST", Opcode::Lmake, 16, "$$"},
    {"LDPTR1", Opcode::Ldptr1, 17, "$0"},
    {"LDPTR2", Opcode::Ldptr2, 18, "$00"},
    {"LDPTR3", Opcode::Ldptr3, 19, "$000"},
    {"LDPTR4", Opcode::Ldptr4, 20, "$0000"},
    {"LDPTR5", Opcode::Ldptr5, 21, "$00000"},
    {"LDPTR6", Opcode::Ldptr6, 22, "$000000"},
    {"LDPTR7", Opcode::Ldptr7, 23, "$0000000"},
    {"LDPTR8", Opcode::Ldptr8, 24, "$00000000"},
    {"ISNULL", Opcode::Isnull, 32, "$$"},
    {"ZERO", Opcode::Zero, 33, "$"},
    {"CLEAR", Opcode::Clear, 34, "$"},
    {"SAME", Opcode::Same, 35, "$$$"},
    {"COPY", Opcode::Copy, 36, "$$"},
    {"SWAP", Opcode::Swap, 37, "$$"},
    {"TYPEOF", Opcode::Typeof, 38, "$$"},
    {"SERIAL", Opcode::Encode, 39, "$$"},
    {"DESERIAL", Opcode::Form, 40, "$$"},
    {"MAKE", Opcode::Make, 42, "$$"},
    {"PMAKE", Opcode::Pmake, 43, "$&"},
    {"VMAKE", Opcode::Vmake, 44, "$$$"},
    {"EXMAKE", Opcode::Exmake, 45, "$"},
    {"EVMAKE", Opcode::Evmake, 46, "$$$"},
    {"SIZEOF", Opcode::Sizeof, 48, "$$"},
    {"GROW", Opcode::Grow, 49, "$"},
    {"SHRINK", Opcode::Shrink, 50, "$"},
    {"SLICE", Opcode::Slice, 51, "$$$$"},
    {"APPEND", Opcode::Append, 52, "$$"},
    {"MERGE", Opcode::Merge, 53, "$$$"},
    {"DISPERSE", Opcode::Disperse, 54, "$$"},
    {"GATHER", Opcode::Gather, 55, "$$"},
    {"SWEEP", Opcode::Sweep, 56, "$"},
    {"BUILD", Opcode::Build, 64, "$$"},
    {"EXCEPT", Opcode::Except, 65, "$$"},
    {"EVENT", Opcode::Event, 66, "$$"},
    {"JOIN", Opcode::Join, 67, "$$$"},
    {"LT", Opcode::Lt, 68, "$$$"},
    {"GT", Opcode::Gt, 69, "$$$"},
    {"EQ", Opcode::Eq, 70, "$$$"},
    {"BOOL", Opcode::Bool, 71, "$$"},
    {"STR", Opcode::Str, 72, "$$"},
    {"ADDR", Opcode::Id, 73, "$$"},
    {"LEN", Opcode::Len, 74, "$$"},
    {"GETIDX", Opcode::Getidx, 80, "$$$"},
    {"SETIDX", Opcode::Setidx, 81, "$$$"},
    {"GETFLD", Opcode::Getfld, 82, "$$&"},
    {"SETFLD", Opcode::Setfld, 83, "$&$"},
    {"HASKEY", Opcode::Haskey, 84, "$$$"},
    {"GENKEY", Opcode::Genkey, 85, "$$$"},
    {"GETKEY", Opcode::Getkey, 86, "$$$"},
    {"SETKEY", Opcode::Setkey, 87, "$$$"},
    {"DELKEY", Opcode::Delkey, 88, "$$"},
    {"GETSELF", Opcode::Getself, 89, "$"},
    {"SETSELF", Opcode::Setself, 90, "$"},
    {"AND", Opcode::And, 96, "$$$"},
    {"OR", Opcode::Or, 97, "$$$"},
    {"NOT", Opcode::Not, 98, "$$"},
    {"INCR", Opcode::Incr, 99, "$"},
    {"DECR", Opcode::Decr, 100, "$"},
    {"ADD", Opcode::Add, 101, "$$$"},
    {"SUB", Opcode::Sub, 102, "$$$"},
    {"MUL", Opcode::Mul, 103, "$$$"},
    {"DIV", Opcode::Div, 104, "$$$"},
    {"MOD", Opcode::Mod, 105, "$$$"},
    {"BXOR", Opcode::Bxor, 106, "$$$"},
    {"BAND", Opcode::Band, 107, "$$$"},
    {"BOR", Opcode::Bor, 108, "$$$"},
    {"BNOT", Opcode::Bnot, 109, "$$"},
    {"IXN", Opcode::Invocation, 112, "$"},
    {"ENV", Opcode::Environment, 113, "$"},
    {"LOCAL", Opcode::Logic, 114, "$"},
    {"SENDER", Opcode::Origin, 115, "$"},
    {"PARTY", Opcode::Party, 116, "$$"},
    {"FUEL", Opcode::Fuel, 117, "$"},
    {"PLOAD", Opcode::Lload, 128, "$&"},
    {"PSAVE", Opcode::Store, 129, "$"},
    {"PFREE", Opcode::Dump, 130, "$"},
    {"ELOAD", Opcode::Aload, 131, "$&$"},
    {"ESAVE", Opcode::Esave, 132, "$$"},
    {"EFREE", Opcode::Efree, 133, "$$"},
};

// 0.4.0 numbers the operations anew, adds the meters, the action context and HASHED, and
// drops the invocation, environment and party operations.
constexpr OpcodeDefinition kChanges040[] = {
    {"THROW", Opcode::Throw, 6, "$"},
    {"REVERT", Opcode::Revert, 7, "$"},
    {"CALLC", Opcode::CallC, 12, "$$$"},
    {"CALLX", Opcode::CallX, 14, "$$$"},
    {"LDPTR0", Opcode::Ldptr0, 16, "$"},
    {"EFFCAP", Opcode::Effcap, 26, "$"},
    {"EFFAVL", Opcode::Effavl, 27, "$"},
    {"VOLCAP", Opcode::Volcap, 28, "$"},
    {"VOLAVL", Opcode::Volavl, 29, "$"},
    {"TYPE", Opcode::Typeof, 38, "$$"},
    {"FORM", Opcode::Form, 39, "$$$"},
    {"PFORM", Opcode::Pform, 40, "$&$"},
    {"MAKE", Opcode::Make, 41, "$$"},
    {"PMAKE", Opcode::Pmake, 42, "$&"},
    {"LMAKE", Opcode::Lmake, 43, "$$"},
    {"EXMAKE", Opcode::Exmake, 47, "$"},
    {"SIZE", Opcode::Sizeof, 48, "$$"},
    {"ENCODE", Opcode::Encode, 54, "$$"},
    {"HASHED", Opcode::Hashed, 55, "$$"},
    {"ID", Opcode::Id, 73, "$$"},
    {"GETSELF", Opcode::Getself, 80, "$"},
    {"SETSELF", Opcode::Setself, 81, "$"},
    {"GETIDX", Opcode::Getidx, 82, "$$$"},
    {"SETIDX", Opcode::Setidx, 83, "$$$"},
    {"GETFLD", Opcode::Getfld, 84, "$$&"},
    {"SETFLD", Opcode::Setfld, 85, "$&$"},
    {"HASKEY", Opcode::Haskey, 86, "$$$"},
    {"GENKEY", Opcode::Genkey, 87, "$$$"},
    {"GETKEY", Opcode::Getkey, 88, "$$$"},
    {"SETKEY", Opcode::Setkey, 89, "$$$"},
    {"DELKEY", Opcode::Delkey, 90, "$$"},
    {"BXOR", Opcode::Bxor, 99, "$$$"},
    {"BAND", Opcode::Band, 100, "$$$"},
    {"BOR", Opcode::Bor, 101, "$$$"},
    {"BNOT", Opcode::Bnot, 102, "$$"},
    {"INCR", Opcode::Incr, 112, "$"},
    {"DECR", Opcode::Decr, 113, "$"},
    {"ADD", Opcode::Add, 114, "$$$"},
    {"SUB", Opcode::Sub, 115, "$$$"},
    {"MUL", Opcode::Mul, 116, "$$$"},
    {"DIV", Opcode::Div, 117, "$$$"},
    {"MOD", Opcode::Mod, 118, "$$$"},
    {"ACNPARAM", Opcode::Acnparam, 128, "$$"},
    {"ACRPARAM", Opcode::Acrparam, 129, "$$$"},
    {"ACREXIST", Opcode::Acrexist, 130, "$$"},
    {"LOGIC", Opcode::Logic, 131, "$"},
    {"ORIGIN", Opcode::Origin, 132, "$"},
    {"EXTERN", Opcode::Extern, 133, "$$"},
    {"ACTIONID", Opcode::Actionid, 134, "$"},
    {"TIMESTAMP", Opcode::Timestamp, 135, "$"},
    {"EMIT", Opcode::Emit, 142, "$$"},
    {"LLOAD", Opcode::Lload, 144, "$&"},
    {"ALOAD", Opcode::Aload, 145, "$$&"},
    {"TLOAD", Opcode::Tload, 146, "$$$"},
    {"XLOAD", Opcode::Xload, 147, "$$$&"},
    {"DISPER", Opcode::Disperse, 155, "$$"},
    {"GATHER", Opcode::Gather, 156, "$$"},
    {"SWEEP", Opcode::Sweep, 157, "$"},
    {"DUMP", Opcode::Dump, 158, "$"},
    {"STORE", Opcode::Store, 159, "$"},
    drop(Opcode::Invocation),
    drop(Opcode::Environment),
    drop(Opcode::Party),
    drop(Opcode::Fuel),
    drop(Opcode::Esave),
    drop(Opcode::Efree),
};

// 0.5.0 binds externs with XBIND and loads their state with XLLOAD and XALOAD; adds CALLER and
// ASSET.
constexpr OpcodeDefinition kChanges050[] = {
    {"CALLX", Opcode::CallX, 14, "$$&$"},
    {"XBIND", Opcode::Xbind, 133, "$$$"},
    {"CALLER", Opcode::Caller, 136, "$"},
    {"XLLOAD", Opcode::Xlload, 147, "$$&"},
    {"XALOAD", Opcode::Xaload, 148, "$$$&"},
    {"ASSET", Opcode::Asset, 160, "$"},
    drop(Opcode::Extern),
    drop(Opcode::Xload),
};

// 0.6.0 binds an extern by four operands.
constexpr OpcodeDefinition kChanges060[] = {
    {"XBIND", Opcode::Xbind, 133, "$$$$"},
};

// 0.8.0 reserves and pays volume in place of VOLAVL, and adds ACRSIGN.
constexpr OpcodeDefinition kChanges080[] = {
    {"VOLCAP", Opcode::Volcap, 28, "$$$"},
    {"VOLRES", Opcode::Volres, 29, "$$$$"},
    {"VOLPAY", Opcode::Volpay, 30, "$$"},
    {"ACRSIGN", Opcode::AcrSign, 137, "$$"},
    drop(Opcode::Volavl),
};

constexpr ByOpcode kOps032 = revise(ByOpcode{}, kChanges032);
constexpr ByOpcode kOps040 = revise(kOps032, kChanges040);
constexpr ByOpcode kOps050 = revise(kOps040, kChanges050);
constexpr ByOpcode kOps060 = revise(kOps050, kChanges060);
constexpr ByOpcode kOps080 = revise(kOps060, kChanges080);
constexpr auto kRows032 = by_byte<present(kOps032)>(kOps032);
constexpr auto kRows040 = by_byte<present(kOps040)>(kOps040);
constexpr auto kRows050 = by_byte<present(kOps050)>(kOps050);
constexpr auto kRows060 = by_byte<present(kOps060)>(kOps060);
constexpr auto kRows080 = by_byte<present(kOps080)>(kOps080);

template <std::size_t N>
constexpr detail::OpcodeTable make_table(Version version,
                                         const std::array<OpcodeDefinition, N>& rows) {
    detail::OpcodeTable table{version, std::span<const OpcodeDefinition>(rows), {}, {}};
    table.by_byte.fill(-1);
    table.by_opcode.fill(-1);
    for (std::size_t i = 0; i < N; ++i) {
        table.by_byte[rows[i].byte] = static_cast<std::int16_t>(i);
        table.by_opcode[static_cast<std::size_t>(rows[i].opcode)] = static_cast<std::int16_t>(i);
    }
    return table;
}

// Rows ascend by byte, no opcode or byte occurs twice, and every operand pattern is one that
// assembly lines print: the encoder leaves out lines that nothing reads on the strength of it.
template <std::size_t N> constexpr bool well_formed(const std::array<OpcodeDefinition, N>& rows) {
    bool seen[kOpcodeCount] = {};
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0 && rows[i - 1].byte >= rows[i].byte)
            return false;
        auto op = static_cast<std::size_t>(rows[i].opcode);
        if (op >= kOpcodeCount || seen[op])
            return false;
        seen[op] = true;
    }
    for (const OpcodeDefinition& row : rows)
        for (char c : row.arg_list)
            if (c != '$' && c != '&' && c != '0')
                return false;
    return true;
}

static_assert(well_formed(kRows032) && std::size(kRows032) == 94);
static_assert(well_formed(kRows040) && std::size(kRows040) == 103);
static_assert(well_formed(kRows050) && std::size(kRows050) == 106);
static_assert(well_formed(kRows060) && std::size(kRows060) == 106);
static_assert(well_formed(kRows080) && std::size(kRows080) == 108);

constexpr detail::OpcodeTable kTable032 = make_table(Version::V0_3_2, kRows032);
constexpr detail::OpcodeTable kTable040 = make_table(Version::V0_4_0, kRows040);
constexpr detail::OpcodeTable kTable050 = make_table(Version::V0_5_0, kRows050);
constexpr detail::OpcodeTable kTable060 = make_table(Version::V0_6_0, kRows060);
constexpr detail::OpcodeTable kTable080 = make_table(Version::V0_8_0, kRows080);

constexpr std::string_view kOpcodeNames[] = {
#define ULVO_OPCODE_NAME(name) #name,
    ULVO_OPCODES(ULVO_OPCODE_NAME)
#undef ULVO_OPCODE_NAME
};
static_assert(std::size(kOpcodeNames) == kOpcodeCount);

} // namespace

std::string_view debug_name(Opcode op) {
    return kOpcodeNames[static_cast<std::size_t>(op)];
}

BytecodeGenerator bytecode_generator(Version version) {
    switch (version) {
    case Version::V0_3_2:
        return BytecodeGenerator(kTable032);
    case Version::V0_4_0:
        return BytecodeGenerator(kTable040);
    case Version::V0_5_0:
        return BytecodeGenerator(kTable050);
    case Version::V0_6_0:
        return BytecodeGenerator(kTable060);
    case Version::V0_8_0:
        break;
    }
    return BytecodeGenerator(kTable080);
}

tl::expected<BytecodeGenerator, UlvoError> new_bytecode_generator(Version version) {
    return bytecode_generator(version);
}

} // namespace ulvo
