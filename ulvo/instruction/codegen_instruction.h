#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ulvo::codegen {

/// One encoded instruction: the generation's opcode byte and the operand bytes.
struct Instruction {
    std::uint8_t op = 0;
    std::vector<std::uint8_t> args;

    /// `op` is the first byte, `args` the rest; an empty sequence is an internal fault.
    static Instruction from_bytes(std::span<const std::uint8_t> bytes);

    /// Instruction { op: 2, args: [1] }
    std::string debug() const;

    friend bool operator==(const Instruction&, const Instruction&) = default;
};

} // namespace ulvo::codegen
