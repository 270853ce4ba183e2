#pragma once

// Effort rows by opcode, as the generations with sized add-ons price instructions: a base
// cost and, for the few opcodes priced by an operand, an add-on by the first counted value's
// primitive or by its kind and size; and the asset operations' costs. 0.7.1's rows are here,
// and 0.8.3's as its changes to them.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/error.h"

namespace ulvo::runtime {

// A fitted line in millionths of a unit: (intercept + slope x size) / 1,000,000, wrapping.
struct SizeEffort {
    uint64_t Intercept = 0;
    uint64_t Slope = 0;
    constexpr uint64_t at(uint64_t size) const { return (Intercept + Slope * size) / 1000000; }
};

// A counted operand value: datatype kind, size, and the primitive when it has one.
struct SizedOperand {
    int64_t kind = 0;
    int64_t size = 0;
    int64_t primitive = 0;
    bool has_primitive = false;
};

// Operand positions (from 0) whose register values enter the cost; -1 for none.
struct EffortPositions {
    int8_t first = -1;
    int8_t second = -1;

    constexpr std::size_t size() const { return first < 0 ? 0 : second < 0 ? 1 : 2; }
    constexpr int8_t operator[](std::size_t i) const { return i == 0 ? first : second; }
};

// One opcode: its mnemonic, its operand pattern ("$" a register, "&" an immediate byte, "X"
// the pointer bytes of LDPTR1 to LDPTR8) and byte count, the operands whose values are
// counted, and its base effort. A row without a mnemonic keeps a base for a code no opcode has.
struct OpcodeMetadata {
    uint8_t code;
    std::string_view str;
    std::string_view pattern;
    uint8_t arg;
    EffortPositions effort;
    uint64_t cost;
};

inline constexpr OpcodeMetadata kRows071[] = {
    {0, "TERM", "", 0, {}, 1},
    {1, "DEST", "", 0, {}, 1},
    {2, "JUMP", "$", 1, {}, 4},
    {3, "JUMPI", "$$", 2, {}, 7},
    {4, "OBTAIN", "$&", 2, {0}, 7},
    {5, "YIELD", "$&", 2, {0}, 7},
    {6, "THROW", "$", 1, {0}, 61},
    {7, "REVERT", "$", 1, {0}, 61},
    {10, "CARGS", "$", 1, {}, 6},
    {11, "CALLB", "$$$", 3, {}, 37},
    {12, "CALLC", "$$$", 3, {}, 45},
    {13, "CALLM", "$$&$", 4, {}, 46},
    {14, "CALLX", "$$&$", 4, {}, 234},
    {16, "LDPTR0", "$", 1, {}, 5},
    {17, "LDPTR1", "$X", 2, {}, 6},
    {18, "LDPTR2", "$X", 3, {}, 7},
    {19, "LDPTR3", "$X", 4, {}, 9},
    {20, "LDPTR4", "$X", 5, {}, 11},
    {21, "LDPTR5", "$X", 6, {}, 12},
    {22, "LDPTR6", "$X", 7, {}, 13},
    {23, "LDPTR7", "$X", 8, {}, 8},
    {24, "LDPTR8", "$X", 9, {}, 16},
    {26, "EFFCAP", "$", 1, {}, 5},
    {27, "EFFAVL", "$", 1, {}, 5},
    {28, "VOLCAP", "$", 1, {}, 5},
    {29, "VOLAVL", "$", 1, {}, 6},
    {32, "ISNULL", "$$", 2, {1}, 7},
    {33, "ZERO", "$", 1, {0}, 6},
    {34, "CLEAR", "$", 1, {0}, 5},
    {35, "SAME", "$$$", 3, {1, 2}, 10},
    {36, "COPY", "$$", 2, {1}, 7},
    {37, "SWAP", "$$", 2, {}, 7},
    {38, "TYPE", "$$", 2, {}, 7},
    {39, "FORM", "$$$", 3, {}, 13},
    {40, "PFORM", "$&$", 3, {}, 13},
    {41, "MAKE", "$$", 2, {}, 6},
    {42, "PMAKE", "$&", 2, {}, 5},
    {43, "LMAKE", "$$", 2, {}, 11},
    {44, "VMAKE", "$$$", 3, {}, 10},
    {46, "EVMAKE", "$$$", 3, {}, 83},
    {48, "SIZE", "$$", 2, {1}, 7},
    {49, "GROW", "$", 1, {0}, 8},
    {50, "SHRINK", "$", 1, {0}, 7},
    {51, "SLICE", "$$$$", 4, {1}, 6},
    {52, "APPEND", "$$", 2, {0, 1}, 10},
    {53, "MERGE", "$$$", 3, {1, 2}, 18},
    {54, "ENCODE", "$$", 2, {1}, 16},
    {55, "HASHED", "$$", 2, {1}, 11},
    {64, "BUILD", "$$", 2, {0}, 43},
    {65, "EXCEPT", "$$", 2, {1}, 47},
    {66, "EVENT", "$$", 2, {1}, 69},
    {67, "JOIN", "$$$", 3, {1, 2}, 56},
    {68, "LT", "$$$", 3, {1, 2}, 54},
    {69, "GT", "$$$", 3, {1, 2}, 54},
    {70, "EQ", "$$$", 3, {1, 2}, 54},
    {71, "BOOL", "$$", 2, {1}, 7},
    {72, "STR", "$$", 2, {1}, 7},
    {73, "ID", "$$", 2, {1}, 7},
    {74, "LEN", "$$", 2, {1}, 46},
    {80, "GETSELF", "$", 1, {0}, 6},
    {81, "SETSELF", "$", 1, {0}, 5},
    {82, "GETIDX", "$$$", 3, {0}, 9},
    {83, "SETIDX", "$$$", 3, {2}, 11},
    {84, "GETFLD", "$$&", 3, {0}, 15},
    {85, "SETFLD", "$&$", 3, {2}, 16},
    {86, "HASKEY", "$$$", 3, {2}, 23},
    {87, "GENKEY", "$$$", 3, {2}, 24},
    {88, "GETKEY", "$$$", 3, {0, 2}, 25},
    {89, "SETKEY", "$$$", 3, {1, 2}, 26},
    {90, "DELKEY", "$$", 2, {1}, 31},
    {96, "AND", "$$$", 3, {1, 2}, 11},
    {97, "OR", "$$$", 3, {1, 2}, 11},
    {98, "NOT", "$$", 2, {1}, 7},
    {99, "BXOR", "$$$", 3, {1, 2}, 10},
    {100, "BAND", "$$$", 3, {1, 2}, 10},
    {101, "BOR", "$$$", 3, {1, 2}, 10},
    {102, "BNOT", "$$", 2, {1}, 7},
    {112, "INCR", "$", 1, {0}, 6},
    {113, "DECR", "$", 1, {0}, 6},
    {114, "ADD", "$$$", 3, {1, 2}, 10},
    {115, "SUB", "$$$", 3, {1, 2}, 10},
    {116, "MUL", "$$$", 3, {1, 2}, 10},
    {117, "DIV", "$$$", 3, {1, 2}, 10},
    {118, "MOD", "$$$", 3, {1, 2}, 10},
    {128, "ACNPARAM", "$$", 2, {1}, 10},
    {129, "ACRPARAM", "$$$", 3, {2}, 7},
    {130, "ACREXIST", "$$", 2, {1}, 5},
    {131, "LOGIC", "$", 1, {}, 7},
    {132, "ORIGIN", "$", 1, {}, 4},
    {133, "XBIND", "$$$$", 4, {}, 18},
    {134, "ACTIONID", "$", 1, {}, 4},
    {135, "TIMESTAMP", "$", 1, {}, 5},
    {136, "CALLER", "$", 1, {}, 4},
    {142, "EMIT", "$$", 2, {}, 14},
    {144, "LLOAD", "$&", 2, {}, 9},
    {145, "ALOAD", "$$&", 3, {}, 25},
    {147, "XLLOAD", "$$&", 3, {}, 31},
    {148, "XALOAD", "$$$&", 4, {}, 32},
    {155, "DISPER", "$$", 2, {1}, 11},
    {156, "GATHER", "$$", 2, {0}, 10},
    {157, "SWEEP", "$", 1, {}, 9},
    {158, "DUMP", "$", 1, {}, 12},
    {159, "STORE", "$", 1, {}, 28},
    {160, "ASSET", "$", 1, {}, 6},
};

static_assert(std::size(kRows071) == 104);

// 0.8.3 reserves and pays volume in place of VOLAVL, prices VOLCAP anew, adds ACRSIGN, and
// keeps a base for 146.
inline constexpr OpcodeMetadata kChanges083[] = {
    {28, "VOLCAP", "$$$", 3, {}, 30}, {29, "VOLRES", "$$$$", 4, {}, 30},
    {30, "VOLPAY", "$$", 2, {}, 6},   {137, "ACRSIGN", "$$", 2, {}, 6},
    {146, "", "", 0, {}, 9},
};

// How many rows the changes leave: a change of a code the rows have takes its place.
template <std::size_t N, std::size_t M>
constexpr std::size_t revised_size(const OpcodeMetadata (&rows)[N],
                                   const OpcodeMetadata (&changes)[M]) {
    std::size_t n = N;
    for (const OpcodeMetadata& c : changes) {
        bool found = false;
        for (const OpcodeMetadata& r : rows) {
            found = found || r.code == c.code;
        }
        n += found ? 0 : 1;
    }
    return n;
}

// The rows with each change put in place by code, in code order; both lists ascend by code.
template <std::size_t K, std::size_t N, std::size_t M>
constexpr std::array<OpcodeMetadata, K> revise(const OpcodeMetadata (&rows)[N],
                                               const OpcodeMetadata (&changes)[M]) {
    std::array<OpcodeMetadata, K> out{};
    std::size_t n = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    while (n < K && (i < N || j < M)) {
        if (j == M || (i < N && rows[i].code < changes[j].code)) {
            out[n++] = rows[i++];
        } else {
            if (i < N && rows[i].code == changes[j].code) {
                ++i;
            }
            out[n++] = changes[j++];
        }
    }
    return out;
}

inline constexpr auto kRows083 = revise<revised_size(kRows071, kChanges083)>(kRows071, kChanges083);
static_assert(kRows083.size() == 107);

// 0.7.1's 104 opcodes in code order.
std::span<const OpcodeMetadata> opcode_rows_071();
// 0.8.3's: 0.7.1's with its changes, in code order.
std::span<const OpcodeMetadata> opcode_rows_083();

// The opcodes an operand's value prices, in both generations; known at compile time, so a
// handler of any other opcode leaves its whole cost to the base.
inline constexpr std::string_view kPricedMnemonics[] = {
    "ZERO", "COPY", "GETIDX", "SETIDX", "GETFLD", "SETFLD", "GENKEY", "GETKEY", "SETKEY"};
inline constexpr std::array<bool, 256> kPricedOpcodes = [] {
    std::array<bool, 256> t{};
    for (const OpcodeMetadata& r : kRows071) {
        for (std::string_view m : kPricedMnemonics) {
            t[r.code] = t[r.code] || r.str == m;
        }
    }
    return t;
}();
constexpr bool priced_opcode(uint8_t op) {
    return kPricedOpcodes[op];
}

namespace effort_detail {

constexpr int64_t kPrimitiveKind = 0, kBytes = 2, kString = 3;

// The add-ons of an opcode priced by an operand, those of kPricedMnemonics in its order: by
// primitive number 0 (null) to 7 (u256), and the curves of kind 0 (bytes and strings), 1
// (arrays) and 3 (mappings).
struct Priced {
    std::array<uint64_t, 8> primitive;
    SizeEffort scalar;
    SizeEffort array;
    SizeEffort mapping;
};

// By primitive: null, bool, bytes, string, id, u64, i64, u256.
constexpr Priced kPriced[] = {
    {{0, 0, 0, 0, 1, 0, 0, 1}, {250000, 0}, {25776250, 0}, {1928750, 0}},        // ZERO
    {{0, 0, 0, 0, 1, 0, 0, 0}, {12500, 798}, {137327245, 998}, {84494265, 987}}, // COPY
    {{1, 0, 0, 0, 1, 1, 1, 1}, {900000, 0}, {67671650, 0}, {33059909, 0}},       // GETIDX
    {{}, {0, 0}, {75647153, 0}, {41175300, 0}},                                  // SETIDX
    {{}, {375000, 0}, {61706502, 0}, {27432642, 0}},                             // GETFLD
    {{}, {387500, 0}, {70741099, 0}, {36145082, 0}},                             // SETFLD
    {{}, {0, 0}, {}, {}},                                                        // GENKEY
    {{}, {162500, 0}, {66393446, 0}, {30666794, 0}},                             // GETKEY
    {{}, {162500, 0}, {75717467, 0}, {39963677, 0}},                             // SETKEY
};

static_assert(std::size(kPriced) == std::size(kPricedMnemonics));

} // namespace effort_detail

class EffortTable {
public:
    // The bases of the opcode rows, with the add-ons of the priced ones, which both 0.7.1 and
    // 0.8.3 keep.
    constexpr explicit EffortTable(std::span<const OpcodeMetadata> opcodes) {
        operand_.fill(-1);
        for (const OpcodeMetadata& r : opcodes) {
            base_[r.code] = r.cost;
        }
        for (const OpcodeMetadata& r : opcodes) {
            const auto* m =
                std::find(std::begin(kPricedMnemonics), std::end(kPricedMnemonics), r.str);
            if (r.str.empty() || m == std::end(kPricedMnemonics)) {
                continue;
            }
            const effort_detail::Priced& p =
                effort_detail::kPriced[m - std::begin(kPricedMnemonics)];
            operand_[r.code] = r.effort.first;
            AddOn& a = add_on_[r.code];
            a.primitive = p.primitive;
            a.kind[0] = p.scalar;
            a.kind[1] = p.array;
            a.kind[3] = p.mapping;
        }
    }

    constexpr uint64_t base(uint8_t op) const { return base_[op]; }
    constexpr bool priced(uint8_t op) const { return operand_[op] >= 0; }
    // The operand whose value prices the opcode, -1 for one priced by its base alone.
    constexpr int8_t priced_operand(uint8_t op) const { return operand_[op]; }
    // The base plus the add-on of the first counted value (no value: the base).
    constexpr uint64_t cost(uint8_t op, const SizedOperand* first) const {
        return base_[op] + add_on(op, first);
    }
    // What the first counted value adds to the base (no value or an unpriced opcode: 0).
    constexpr uint64_t add_on(uint8_t op, const SizedOperand* first) const {
        if (!priced(op) || first == nullptr) {
            return 0;
        }
        const AddOn& r = add_on_[op];
        const SizedOperand& s = *first;
        if (s.kind == effort_detail::kPrimitiveKind && s.has_primitive &&
            s.primitive != effort_detail::kBytes && s.primitive != effort_detail::kString) {
            // cargs and ptr have no entry and add nothing.
            return s.primitive >= 0 && s.primitive < 8
                       ? r.primitive[static_cast<std::size_t>(s.primitive)]
                       : 0;
        }
        if (s.kind < 0 || s.kind >= 8) {
            return 0;
        }
        return r.kind[static_cast<std::size_t>(s.kind)].at(static_cast<uint64_t>(s.size));
    }

private:
    struct AddOn {
        std::array<uint64_t, 8> primitive{};
        std::array<SizeEffort, 8> kind{};
    };
    std::array<uint64_t, 256> base_{};
    std::array<int8_t, 256> operand_{};
    std::array<AddOn, 256> add_on_{};
};

// An asset operation's cost: a sized line when it has one, else a fixed cost; and what 0.8.3's
// CALLM adds for the method.
struct AssetEffortRow {
    uint8_t code;
    uint64_t fixed;
    SizeEffort sized;
    uint64_t method;
};
// The cost of an asset operation on `size` bytes; "asset method 0x%02x not found" for a code
// without a row.
tl::expected<uint64_t, Error> asset_effort(uint8_t code, uint64_t size);
// What 0.8.3's CALLM adds for an asset method (13 for codes without a row).
uint64_t asset_method_effort(uint8_t code);

} // namespace ulvo::runtime
