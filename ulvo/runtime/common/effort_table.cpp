/*
 * Prices asset operations from one constant table and hands out views of the opcode rows. Both
 * asset functions scan for the code, but an unknown one is an error for the operation's cost and a
 * default for the method's. Nothing here changes at run time, so calls may come in any order.
 */
#include "ulvo/runtime/common/effort_table.h"

#include <algorithm>

namespace ulvo::runtime {

namespace {

// A fixed cost of 0 marks a row priced by its sized line.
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

tl::expected<uint64_t, Error> asset_effort(uint8_t code, uint64_t size) {
    const AssetEffortRow* r = asset_row(code);
    if (r == nullptr) {
        return tl::unexpected(Error::format("asset method 0x%02x not found", code));
    }
    // The intercept alone picks the line, so a sized row needs a nonzero one. Code 0x02 at size
    // 1000 gives (38437500 + 816000) / 1000000 = 39, the fraction dropped.
    return r->sized.Intercept != 0 ? r->sized.at(size) : r->fixed;
}

uint64_t asset_method_effort(uint8_t code) {
    const AssetEffortRow* r = asset_row(code);
    // A code the table does not list costs what most methods do.
    return r == nullptr ? 13 : r->method;
}

} // namespace ulvo::runtime
