#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/errors/ulvo_error.h"
#include "ulvo/instruction/instruction.h"

// The optimizer works on a function's instructions after register allocation: registers are
// known only by their slot number, and label pointers hold instruction positions. Every pass
// takes a list and returns a new one.
namespace ulvo::codegen {

/// Two instruction positions, start never after end.
struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

/// One value of a register: where it is written (or first named) and last read, with the
/// instruction that opened it.
struct ScopeEntry {
    Range range;
    Instruction instruction;
};

/// Slot number to its values in order of opening.
using ScopeTable = std::map<std::uint64_t, std::vector<ScopeEntry>>;

/// The slots an instruction reads: every register operand except those it only writes.
RegisterSlots read_registers(const Instruction& instruction);

/// Gives registers whose live ranges do not overlap one number, numbered densely from 0.
/// RegisterOverflow "{} registers" when more than 256 remain.
tl::expected<std::vector<Instruction>, UlvoError>
reuse_registers(std::span<const Instruction> instructions);

/// The values of every register of a list without labels; NotImplemented for a list with one.
tl::expected<ScopeTable, UlvoError> register_scopes(std::span<const Instruction> instructions);

/// Whether the instruction writes both registers.
bool is_shared_destination(const Instruction& instruction, std::uint64_t a, std::uint64_t b);

/// Makes the producers of copied values write straight into the copy's target.
std::vector<Instruction> replace_copied_destinations(std::span<const Instruction> instructions);

/// Deletes self-copies and self-swaps, in-place NOT pairs and unread pure values, and
/// corrects the jump targets the deletions moved.
std::vector<Instruction> remove_disposable_instructions(std::span<const Instruction> instructions);

/// Deletes, in a list without labels, every instruction without side effects whose written
/// values are all unread, until none is left.
std::vector<Instruction> remove_unused_registers(std::span<const Instruction> instructions);

/// The number of distinct register slots the list names.
std::size_t count_registers(std::span<const Instruction> instructions);

} // namespace ulvo::codegen
