#include "ulvo/runtime/common/effort_table.h"

#include <algorithm>

namespace ulvo::runtime {

namespace {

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
    for (const OpcodeMetadata& r : opcodes) {
        const auto* m = std::find(std::begin(kPricedMnemonics), std::end(kPricedMnemonics), r.str);
        if (r.str.empty() || m == std::end(kPricedMnemonics)) {
            continue;
        }
        const Priced& p = kPriced[m - std::begin(kPricedMnemonics)];
        operand_[r.code] = r.effort.first;
        AddOn& a = add_on_[r.code];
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
