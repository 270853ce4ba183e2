#pragma once

// The 0.7.1 effort tables: each opcode's base cost with the sized add-ons of the nine opcodes
// priced by an operand, and the costs of the asset operations.

#include <cstdint>
#include <span>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/effort_table.h"
#include "ulvo/runtime/v071/datatypes/datatypes.h"

namespace ulvo::runtime::v071 {

using runtime::SizeEffort;

// The table, a constant: built by the compiler, read by the interpreter without a guard check.
inline constexpr EffortTable kEffort{kRows071};
const EffortTable& effort_table();

// The cost of an instruction whose counted operand values have these sizes; only the first
// value adds to the base, as the tables price one value per opcode. Never fails.
uint64_t InstructionEffort(uint8_t op, std::span<const datatypes::ValueSize> values = {});
constexpr SizedOperand sized(const datatypes::ValueSize& v) {
    return {static_cast<int64_t>(v.kind), v.size, static_cast<int64_t>(v.primitive),
            v.has_primitive};
}
// The same for one counted value, which a constant record makes a constant.
constexpr uint64_t InstructionEffortOf(uint8_t op, const datatypes::ValueSize& first) {
    const SizedOperand s = sized(first);
    return kEffort.cost(op, &s);
}

// The cost of an asset operation on `size` bytes; "asset method 0x%02x not found" otherwise.
tl::expected<uint64_t, Error> AssetEffort(uint8_t method, uint64_t size);

} // namespace ulvo::runtime::v071
