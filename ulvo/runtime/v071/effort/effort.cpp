/*
 * Answers effort queries from the compile-time table and the shared asset pricing.
 */
#include "ulvo/runtime/v071/effort/effort.h"

#include "ulvo/runtime/v071/opcode/opcode.h"

namespace ulvo::runtime::v071 {

const EffortTable& effort_table() {
    return kEffort;
}

uint64_t InstructionEffort(uint8_t op, std::span<const datatypes::ValueSize> values) {
    // Calling front() on an empty span is undefined, so an instruction without values takes the
    // base cost here.
    if (values.empty()) {
        return effort_table().base(op);
    }
    const SizedOperand first = sized(values.front());
    return effort_table().cost(op, &first);
}

tl::expected<uint64_t, Error> AssetEffort(uint8_t method, uint64_t size) {
    return asset_effort(method, size);
}

} // namespace ulvo::runtime::v071
