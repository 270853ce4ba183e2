#include "ulvo/runtime/v083/interp/effort.h"

#include <array>

namespace ulvo::runtime::v083 {

const OpcodeTable& opcodes() {
    static const OpcodeTable table{
        {0, "TERM", 0},        {1, "DEST", 0},       {2, "JUMP", 1},       {3, "JUMPI", 2},
        {4, "OBTAIN", 2},      {5, "YIELD", 2},      {6, "THROW", 1},      {7, "REVERT", 1},
        {10, "CARGS", 1},      {11, "CALLB", 3},     {12, "CALLC", 3},     {13, "CALLM", 4},
        {14, "CALLX", 4},      {16, "LDPTR0", 1},    {17, "LDPTR1", 2},    {18, "LDPTR2", 3},
        {19, "LDPTR3", 4},     {20, "LDPTR4", 5},    {21, "LDPTR5", 6},    {22, "LDPTR6", 7},
        {23, "LDPTR7", 8},     {24, "LDPTR8", 9},    {26, "EFFCAP", 1},    {27, "EFFAVL", 1},
        {28, "VOLCAP", 3},     {29, "VOLRES", 4},    {30, "VOLPAY", 2},    {32, "ISNULL", 2},
        {33, "ZERO", 1},       {34, "CLEAR", 1},     {35, "SAME", 3},      {36, "COPY", 2},
        {37, "SWAP", 2},       {38, "TYPE", 2},      {39, "FORM", 3},      {40, "PFORM", 3},
        {41, "MAKE", 2},       {42, "PMAKE", 2},     {43, "LMAKE", 2},     {44, "VMAKE", 3},
        {46, "EVMAKE", 3},     {48, "SIZE", 2},      {49, "GROW", 1},      {50, "SHRINK", 1},
        {51, "SLICE", 4},      {52, "APPEND", 2},    {53, "MERGE", 3},     {54, "ENCODE", 2},
        {55, "HASHED", 2},     {64, "BUILD", 2},     {65, "EXCEPT", 2},    {66, "EVENT", 2},
        {67, "JOIN", 3},       {68, "LT", 3},        {69, "GT", 3},        {70, "EQ", 3},
        {71, "BOOL", 2},       {72, "STR", 2},       {73, "ID", 2},        {74, "LEN", 2},
        {80, "GETSELF", 1},    {81, "SETSELF", 1},   {82, "GETIDX", 3},    {83, "SETIDX", 3},
        {84, "GETFLD", 3},     {85, "SETFLD", 3},    {86, "HASKEY", 3},    {87, "GENKEY", 3},
        {88, "GETKEY", 3},     {89, "SETKEY", 3},    {90, "DELKEY", 2},    {96, "AND", 3},
        {97, "OR", 3},         {98, "NOT", 2},       {99, "BXOR", 3},      {100, "BAND", 3},
        {101, "BOR", 3},       {102, "BNOT", 2},     {112, "INCR", 1},     {113, "DECR", 1},
        {114, "ADD", 3},       {115, "SUB", 3},      {116, "MUL", 3},      {117, "DIV", 3},
        {118, "MOD", 3},       {128, "ACNPARAM", 2}, {129, "ACRPARAM", 3}, {130, "ACREXIST", 2},
        {131, "LOGIC", 1},     {132, "ORIGIN", 1},   {133, "XBIND", 4},    {134, "ACTIONID", 1},
        {135, "TIMESTAMP", 1}, {136, "CALLER", 1},   {137, "ACRSIGN", 2},  {142, "EMIT", 2},
        {144, "LLOAD", 2},     {145, "ALOAD", 3},    {147, "XLLOAD", 3},   {148, "XALOAD", 4},
        {155, "DISPER", 2},    {156, "GATHER", 2},   {157, "SWEEP", 1},    {158, "DUMP", 1},
        {159, "STORE", 1},     {160, "ASSET", 1},
    };
    return table;
}

namespace {

using datatypes::Kind;
using datatypes::Primitive;

struct Row {
    uint64_t base = 0;
    int position = -1;
    // By primitive number 0 (null) to 7 (u256), for fixed-size primitives.
    std::array<uint64_t, 8> primitive{};
    // By datatype kind 0 to 7.
    std::array<SizeEffort, 8> kind{};
};

constexpr std::pair<uint8_t, uint64_t> kBase[] = {
    {0, 1},    {1, 1},    {2, 4},    {3, 7},    {4, 7},    {5, 7},    {6, 61},   {7, 61},
    {10, 6},   {11, 37},  {12, 45},  {13, 46},  {14, 234}, {16, 5},   {17, 6},   {18, 7},
    {19, 9},   {20, 11},  {21, 12},  {22, 13},  {23, 8},   {24, 16},  {26, 5},   {27, 5},
    {28, 30},  {29, 30},  {30, 6},   {32, 7},   {33, 6},   {34, 5},   {35, 10},  {36, 7},
    {37, 7},   {38, 7},   {39, 13},  {40, 13},  {41, 6},   {42, 5},   {43, 11},  {44, 10},
    {46, 83},  {48, 7},   {49, 8},   {50, 7},   {51, 6},   {52, 10},  {53, 18},  {54, 16},
    {55, 11},  {64, 43},  {65, 47},  {66, 69},  {67, 56},  {68, 54},  {69, 54},  {70, 54},
    {71, 7},   {72, 7},   {73, 7},   {74, 46},  {80, 6},   {81, 5},   {82, 9},   {83, 11},
    {84, 15},  {85, 16},  {86, 23},  {87, 24},  {88, 25},  {89, 26},  {90, 31},  {96, 11},
    {97, 11},  {98, 7},   {99, 10},  {100, 10}, {101, 10}, {102, 7},  {112, 6},  {113, 6},
    {114, 10}, {115, 10}, {116, 10}, {117, 10}, {118, 10}, {128, 10}, {129, 7},  {130, 5},
    {131, 7},  {132, 4},  {133, 18}, {134, 4},  {135, 5},  {136, 4},  {137, 6},  {142, 14},
    {144, 9},  {145, 25}, {146, 9},  {147, 31}, {148, 32}, {155, 11}, {156, 10}, {157, 9},
    {158, 12}, {159, 28}, {160, 6},
};

constexpr void priced(std::array<Row, 256>& t, uint8_t op, int pos, std::array<uint64_t, 8> prim,
                      SizeEffort primitive, SizeEffort array, SizeEffort mapping) {
    Row& r = t[op];
    r.position = pos;
    r.primitive = prim;
    r.kind[static_cast<int>(Kind::Primitive)] = primitive;
    r.kind[static_cast<int>(Kind::Array)] = array;
    r.kind[static_cast<int>(Kind::Mapping)] = mapping;
}

constexpr std::array<Row, 256> kRows = [] {
    std::array<Row, 256> t{};
    for (auto [op, base] : kBase) {
        t[op].base = base;
    }
    //              null bool bytes string id u64 i64 u256
    priced(t, 33, 0, {0, 0, 0, 0, 1, 0, 0, 1}, {250000, 0}, {25776250, 0}, {1928750, 0});
    priced(t, 36, 1, {0, 0, 0, 0, 1, 0, 0, 0}, {12500, 798}, {137327245, 998}, {84494265, 987});
    priced(t, 82, 0, {1, 0, 0, 0, 1, 1, 1, 1}, {900000, 0}, {67671650, 0}, {33059909, 0});
    priced(t, 83, 2, {}, {0, 0}, {75647153, 0}, {41175300, 0});
    priced(t, 84, 0, {}, {375000, 0}, {61706502, 0}, {27432642, 0});
    priced(t, 85, 2, {}, {387500, 0}, {70741099, 0}, {36145082, 0});
    priced(t, 87, 2, {}, {0, 0}, {}, {});
    priced(t, 88, 0, {}, {162500, 0}, {66393446, 0}, {30666794, 0});
    priced(t, 89, 1, {}, {162500, 0}, {75717467, 0}, {39963677, 0});
    return t;
}();

const std::array<Row, 256>& rows() {
    return kRows;
}

struct AssetRow {
    uint8_t code;
    uint64_t fixed;
    SizeEffort sized;
    uint64_t method;
};
constexpr AssetRow kAsset[] = {
    {1, 38, {}, 13},
    {2, 0, {38437500, 816}, 19},
    {3, 26, {}, 13},
    {4, 28, {}, 13},
    {5, 24, {}, 13},
    {6, 27, {}, 13},
    {7, 39, {}, 13},
    {16, 22, {}, 13},
    {17, 26, {}, 13},
    {18, 22, {}, 13},
    {19, 22, {}, 13},
    {20, 21, {}, 13},
    {21, 23, {}, 13},
    {22, 23, {}, 13},
    {23, 22, {}, 13},
    {24, 0, {23162500, 802}, 12},
    {25, 0, {22787500, 794}, 12},
    {26, 0, {24137500, 2271}, 13},
    {27, 0, {24050000, 2224}, 13},
    {28, 0, {27162500, 797}, 12},
    {29, 0, {26162500, 793}, 12},
    {30, 0, {25650000, 2300}, 13},
    {31, 0, {25537500, 2215}, 13},
};

const AssetRow* asset_row(uint8_t code) {
    for (const AssetRow& r : kAsset) {
        if (r.code == code) {
            return &r;
        }
    }
    return nullptr;
}

} // namespace

int priced_position(uint8_t op) {
    return rows()[op].position;
}

uint64_t base_effort(uint8_t op) {
    return rows()[op].base;
}

constinit const std::array<PricedBase, 256> kPricedBase = [] {
    std::array<PricedBase, 256> t{};
    for (std::size_t op = 0; op < t.size(); ++op) {
        t[op] = {kRows[op].position, kRows[op].base};
    }
    return t;
}();

uint64_t InstructionEffort(uint8_t op, std::span<const datatypes::ValueSize> sizes) {
    const Row& r = rows()[op];
    uint64_t total = r.base;
    if (r.position < 0 || sizes.empty()) {
        return total;
    }
    const datatypes::ValueSize& s = sizes.front();
    const auto prim = static_cast<int64_t>(s.primitive);
    if (s.kind == Kind::Primitive && s.has_primitive && s.primitive != Primitive::Bytes &&
        s.primitive != Primitive::String) {
        if (prim >= 0 && prim < 8) {
            total += r.primitive[static_cast<std::size_t>(prim)];
        }
        return total;
    }
    const auto k = static_cast<int64_t>(s.kind);
    if (k >= 0 && k < 8) {
        total += r.kind[static_cast<std::size_t>(k)].at(static_cast<uint64_t>(s.size));
    }
    return total;
}

tl::expected<uint64_t, Error> AssetEffort(uint8_t method, uint64_t size) {
    const AssetRow* r = asset_row(method);
    if (r == nullptr) {
        return tl::unexpected(Error::format("asset method 0x%02x not found", method));
    }
    if (r->sized.Intercept != 0) {
        return (r->sized.Intercept + r->sized.Slope * size) / 1000000;
    }
    return r->fixed;
}

uint64_t asset_method_effort(uint8_t method) {
    const AssetRow* r = asset_row(method);
    // A code the table does not list costs what most methods do.
    return r == nullptr ? 13 : r->method;
}

} // namespace ulvo::runtime::v083
