#pragma once

// Effort rows by opcode, as the generations with sized add-ons price instructions: a base
// cost and, for the few opcodes priced by an operand, an add-on by the first counted value's
// primitive or by its kind and size; and the asset operations' costs. 0.7.1's rows are here,
// and 0.8.3's as its changes to them.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/error.h"

namespace ulvo::runtime {

// A fitted line in millionths of a unit: (intercept + slope x size) / 1,000,000, wrapping.
struct SizeEffort {
    uint64_t Intercept = 0;
    uint64_t Slope = 0;
    constexpr uint64_t at(uint64_t size) const { return (Intercept + Slope * size) / 1000000; }
};

// A counted operand value: datatype kind, size, and the primitive when it has one.
struct SizedOperand {
    int64_t kind = 0;
    int64_t size = 0;
    int64_t primitive = 0;
    bool has_primitive = false;
};

// Operand positions (from 0) whose register values enter the cost; -1 for none.
struct EffortPositions {
    int8_t first = -1;
    int8_t second = -1;

    constexpr std::size_t size() const { return first < 0 ? 0 : second < 0 ? 1 : 2; }
    constexpr int8_t operator[](std::size_t i) const { return i == 0 ? first : second; }
};

// One opcode: its mnemonic, its operand pattern ("$" a register, "&" an immediate byte, "X"
// the pointer bytes of LDPTR1 to LDPTR8) and byte count, the operands whose values are
// counted, and its base effort. A row without a mnemonic keeps a base for a code no opcode has.
struct OpcodeMetadata {
    uint8_t code;
    std::string_view str;
    std::string_view pattern;
    uint8_t arg;
    EffortPositions effort;
    uint64_t cost;
};

// 0.7.1's 104 opcodes in code order.
std::span<const OpcodeMetadata> opcode_rows_071();
// 0.8.3's: 0.7.1's with its changes, in code order.
std::span<const OpcodeMetadata> opcode_rows_083();

// The opcodes an operand's value prices (ZERO, COPY, GETIDX, SETIDX, GETFLD, SETFLD, GENKEY,
// GETKEY, SETKEY) in both generations; known at compile time, so a handler of any other opcode
// leaves its whole cost to the base.
inline constexpr uint8_t kPricedOpcodes[] = {33, 36, 82, 83, 84, 85, 87, 88, 89};
constexpr bool priced_opcode(uint8_t op) {
    for (uint8_t p : kPricedOpcodes) {
        if (p == op) {
            return true;
        }
    }
    return false;
}

class EffortTable {
public:
    // The bases of the opcode rows, with the add-ons of the priced ones, which both 0.7.1 and
    // 0.8.3 keep.
    explicit EffortTable(std::span<const OpcodeMetadata> opcodes);

    uint64_t base(uint8_t op) const { return base_[op]; }
    bool priced(uint8_t op) const { return operand_[op] >= 0; }
    // The operand whose value prices the opcode, -1 for one priced by its base alone.
    int8_t priced_operand(uint8_t op) const { return operand_[op]; }
    // The base plus the add-on of the first counted value (no value: the base).
    uint64_t cost(uint8_t op, const SizedOperand* first) const {
        return base_[op] + add_on(op, first);
    }
    // What the first counted value adds to the base (no value or an unpriced opcode: 0).
    uint64_t add_on(uint8_t op, const SizedOperand* first) const;

private:
    struct AddOn {
        std::array<uint64_t, 8> primitive{};
        std::array<SizeEffort, 8> kind{};
    };
    std::array<uint64_t, 256> base_{};
    std::array<int8_t, 256> operand_{};
    std::array<AddOn, 256> add_on_{};
};

// An asset operation's cost: a sized line when it has one, else a fixed cost; and what 0.8.3's
// CALLM adds for the method.
struct AssetEffortRow {
    uint8_t code;
    uint64_t fixed;
    SizeEffort sized;
    uint64_t method;
};
// The cost of an asset operation on `size` bytes; "asset method 0x%02x not found" for a code
// without a row.
tl::expected<uint64_t, Error> asset_effort(uint8_t code, uint64_t size);
// What 0.8.3's CALLM adds for an asset method (13 for codes without a row).
uint64_t asset_method_effort(uint8_t code);

} // namespace ulvo::runtime
