#pragma once

// Effort rows by opcode, as the generations with sized add-ons price instructions: a base
// cost and, for the few opcodes priced by an operand, an add-on by the first counted value's
// primitive or by its kind and size; and the asset operations' costs.

#include <array>
#include <cstdint>
#include <span>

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

class EffortTable {
public:
    struct Base {
        uint8_t op;
        uint64_t cost;
    };
    // Add-ons of an opcode priced by an operand: by primitive number 0 (null) to 7 (u256),
    // and the curves of kind 0 (bytes and strings), 1 (arrays) and 3 (mappings).
    struct Priced {
        uint8_t op;
        std::array<uint64_t, 8> primitive;
        SizeEffort scalar;
        SizeEffort array;
        SizeEffort mapping;
    };
    EffortTable(std::span<const Base> base, std::span<const Priced> priced);

    uint64_t base(uint8_t op) const { return rows_[op].base; }
    bool priced(uint8_t op) const { return rows_[op].priced; }
    // The base plus the add-on of the first counted value (no value: the base).
    uint64_t cost(uint8_t op, const SizedOperand* first) const;

private:
    struct Row {
        uint64_t base = 0;
        bool priced = false;
        std::array<uint64_t, 8> primitive{};
        std::array<SizeEffort, 8> kind{};
    };
    std::array<Row, 256> rows_{};
};

// An asset operation's cost: a sized line when it has one, else a fixed cost.
struct AssetEffortRow {
    uint8_t code;
    uint64_t fixed;
    SizeEffort sized;
};
// "asset method 0x%02x not found" for a code without a row.
tl::expected<uint64_t, Error> asset_effort(std::span<const AssetEffortRow> rows, uint8_t code,
                                           uint64_t size);

} // namespace ulvo::runtime
