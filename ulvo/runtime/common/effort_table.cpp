#include "ulvo/runtime/common/effort_table.h"

namespace ulvo::runtime {

namespace {

constexpr int64_t kPrimitiveKind = 0, kBytes = 2, kString = 3;

constexpr OpcodeMetadata kRows071[] = {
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
constexpr OpcodeMetadata kChanges083[] = {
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

constexpr auto kRows083 = revise<revised_size(kRows071, kChanges083)>(kRows071, kChanges083);
static_assert(kRows083.size() == 107);

// The opcodes the add-ons price.
constexpr uint8_t ZERO = 33, COPY = 36, GETIDX = 82, SETIDX = 83, GETFLD = 84, SETFLD = 85,
                  GENKEY = 87, GETKEY = 88, SETKEY = 89;

// The add-ons of an opcode priced by an operand: by primitive number 0 (null) to 7 (u256),
// and the curves of kind 0 (bytes and strings), 1 (arrays) and 3 (mappings).
struct Priced {
    uint8_t op;
    std::array<uint64_t, 8> primitive;
    SizeEffort scalar;
    SizeEffort array;
    SizeEffort mapping;
};

//                         null bool bytes string id u64 i64 u256
constexpr Priced kPriced[] = {
    {ZERO, {0, 0, 0, 0, 1, 0, 0, 1}, {250000, 0}, {25776250, 0}, {1928750, 0}},
    {COPY, {0, 0, 0, 0, 1, 0, 0, 0}, {12500, 798}, {137327245, 998}, {84494265, 987}},
    {GETIDX, {1, 0, 0, 0, 1, 1, 1, 1}, {900000, 0}, {67671650, 0}, {33059909, 0}},
    {SETIDX, {}, {0, 0}, {75647153, 0}, {41175300, 0}},
    {GETFLD, {}, {375000, 0}, {61706502, 0}, {27432642, 0}},
    {SETFLD, {}, {387500, 0}, {70741099, 0}, {36145082, 0}},
    {GENKEY, {}, {0, 0}, {}, {}},
    {GETKEY, {}, {162500, 0}, {66393446, 0}, {30666794, 0}},
    {SETKEY, {}, {162500, 0}, {75717467, 0}, {39963677, 0}},
};

constexpr bool priced_in_order() {
    std::size_t i = 0;
    for (const Priced& p : kPriced) {
        if (p.op != kPricedOpcodes[i++]) {
            return false;
        }
    }
    return i == std::size(kPricedOpcodes);
}
static_assert(priced_in_order());

constexpr AssetEffortRow kAsset[] = {
    {0x01, 38, {}, 13},
    {0x02, 0, {38437500, 816}, 19},
    {0x03, 26, {}, 13},
    {0x04, 28, {}, 13},
    {0x05, 24, {}, 13},
    {0x06, 27, {}, 13},
    {0x07, 39, {}, 13},
    {0x10, 22, {}, 13},
    {0x11, 26, {}, 13},
    {0x12, 22, {}, 13},
    {0x13, 22, {}, 13},
    {0x14, 21, {}, 13},
    {0x15, 23, {}, 13},
    {0x16, 23, {}, 13},
    {0x17, 22, {}, 13},
    {0x18, 0, {23162500, 802}, 12},
    {0x19, 0, {22787500, 794}, 12},
    {0x1A, 0, {24137500, 2271}, 13},
    {0x1B, 0, {24050000, 2224}, 13},
    {0x1C, 0, {27162500, 797}, 12},
    {0x1D, 0, {26162500, 793}, 12},
    {0x1E, 0, {25650000, 2300}, 13},
    {0x1F, 0, {25537500, 2215}, 13},
};

const AssetEffortRow* asset_row(uint8_t code) {
    for (const AssetEffortRow& r : kAsset) {
        if (r.code == code) {
            return &r;
        }
    }
    return nullptr;
}

} // namespace

std::span<const OpcodeMetadata> opcode_rows_071() {
    return kRows071;
}

std::span<const OpcodeMetadata> opcode_rows_083() {
    return kRows083;
}

EffortTable::EffortTable(std::span<const OpcodeMetadata> opcodes) {
    operand_.fill(-1);
    for (const OpcodeMetadata& r : opcodes) {
        base_[r.code] = r.cost;
    }
    for (const Priced& p : kPriced) {
        for (const OpcodeMetadata& r : opcodes) {
            if (r.code == p.op) {
                operand_[p.op] = r.effort.first;
            }
        }
        AddOn& a = add_on_[p.op];
        a.primitive = p.primitive;
        a.kind[0] = p.scalar;
        a.kind[1] = p.array;
        a.kind[3] = p.mapping;
    }
}

uint64_t EffortTable::add_on(uint8_t op, const SizedOperand* first) const {
    if (!priced(op) || first == nullptr) {
        return 0;
    }
    const AddOn& r = add_on_[op];
    const SizedOperand& s = *first;
    if (s.kind == kPrimitiveKind && s.has_primitive && s.primitive != kBytes &&
        s.primitive != kString) {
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

tl::expected<uint64_t, Error> asset_effort(uint8_t code, uint64_t size) {
    const AssetEffortRow* r = asset_row(code);
    if (r == nullptr) {
        return tl::unexpected(Error::format("asset method 0x%02x not found", code));
    }
    return r->sized.Intercept != 0 ? r->sized.at(size) : r->fixed;
}

uint64_t asset_method_effort(uint8_t code) {
    const AssetEffortRow* r = asset_row(code);
    // A code the table does not list costs what most methods do.
    return r == nullptr ? 13 : r->method;
}

} // namespace ulvo::runtime
