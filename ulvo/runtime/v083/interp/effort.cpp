/*
 * Builds the opcode catalogue once, on the first call, from the rows that have a mnemonic, and
 * answers effort queries from the constant kEffort table and the shared asset functions of the
 * common runtime.
 */
#include "ulvo/runtime/v083/interp/effort.h"

#include "ulvo/runtime/common/effort_table.h"

namespace ulvo::runtime::v083 {

const OpcodeTable& opcodes() {
    static const OpcodeTable t = [] {
        OpcodeTable o;
        for (const OpcodeMetadata& r : opcode_rows_083()) {
            // Rows with an empty mnemonic define nothing, so their codes stay out of the
            // catalogue.
            if (!r.str.empty()) {
                o.define(r.code, r.str, r.arg);
            }
        }
        return o;
    }();
    return t;
}

int priced_position(uint8_t op) {
    return kEffort.priced_operand(op);
}

uint64_t base_effort(uint8_t op) {
    return kEffort.base(op);
}

tl::expected<uint64_t, Error> AssetEffort(uint8_t method, uint64_t size) {
    return asset_effort(method, size);
}

uint64_t asset_method_effort(uint8_t method) {
    return runtime::asset_method_effort(method);
}

} // namespace ulvo::runtime::v083
