#pragma once

// Helpers of the optimizer tests: code whose registers already have their slots.
#include <cstdint>
#include <optional>
#include <vector>

#include "ulvo/instruction/instruction.h"

namespace ulvo::codegen::test_code {

using K = InstructionKind;
using List = std::vector<Instruction>;

// A register operand already placed in a slot.
inline Register R(std::uint64_t slot) {
    Register r = Register::new_with_var(RegisterId(slot), Type::U64(), std::nullopt);
    r.alloc = slot;
    return r;
}

} // namespace ulvo::codegen::test_code
