#include "ulvo/runtime/v071/effort/effort.h"

#include <vector>

#include "ulvo/runtime/v071/opcode/opcode.h"

namespace ulvo::runtime::v071 {

namespace {

//                                  null bool bytes string id u64 i64 u256
constexpr EffortTable::Priced kPriced[] = {
    {opcode::ZERO, {0, 0, 0, 0, 1, 0, 0, 1}, {250000, 0}, {25776250, 0}, {1928750, 0}},
    {opcode::COPY, {0, 0, 0, 0, 1, 0, 0, 0}, {12500, 798}, {137327245, 998}, {84494265, 987}},
    {opcode::GETIDX, {1, 0, 0, 0, 1, 1, 1, 1}, {900000, 0}, {67671650, 0}, {33059909, 0}},
    {opcode::SETIDX, {}, {0, 0}, {75647153, 0}, {41175300, 0}},
    {opcode::GETFLD, {}, {375000, 0}, {61706502, 0}, {27432642, 0}},
    {opcode::SETFLD, {}, {387500, 0}, {70741099, 0}, {36145082, 0}},
    {opcode::GENKEY, {}, {0, 0}, {}, {}},
    {opcode::GETKEY, {}, {162500, 0}, {66393446, 0}, {30666794, 0}},
    {opcode::SETKEY, {}, {162500, 0}, {75717467, 0}, {39963677, 0}},
};

constexpr AssetEffortRow kAsset[] = {
    {0x01, 38, {}},
    {0x02, 0, {38437500, 816}},
    {0x03, 26, {}},
    {0x04, 28, {}},
    {0x05, 24, {}},
    {0x06, 27, {}},
    {0x07, 39, {}},
    {0x10, 22, {}},
    {0x11, 26, {}},
    {0x12, 22, {}},
    {0x13, 22, {}},
    {0x14, 21, {}},
    {0x15, 23, {}},
    {0x16, 23, {}},
    {0x17, 22, {}},
    {0x18, 0, {23162500, 802}},
    {0x19, 0, {22787500, 794}},
    {0x1A, 0, {24137500, 2271}},
    {0x1B, 0, {24050000, 2224}},
    {0x1C, 0, {27162500, 797}},
    {0x1D, 0, {26162500, 793}},
    {0x1E, 0, {25650000, 2300}},
    {0x1F, 0, {25537500, 2215}},
};

} // namespace

const EffortTable& effort_table() {
    static const EffortTable table = [] {
        std::vector<EffortTable::Base> base;
        for (const OpcodeMetadata& r : catalogue()) {
            base.push_back({r.code, r.cost});
        }
        return EffortTable(base, kPriced);
    }();
    return table;
}

uint64_t InstructionEffort(uint8_t op, std::span<const datatypes::ValueSize> values) {
    if (values.empty()) {
        return effort_table().base(op);
    }
    const SizedOperand first = sized(values.front());
    return effort_table().cost(op, &first);
}

tl::expected<uint64_t, Error> AssetEffort(uint8_t method, uint64_t size) {
    return asset_effort(kAsset, method, size);
}

} // namespace ulvo::runtime::v071
