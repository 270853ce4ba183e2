#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/errors/ulvo_error.h"
#include "ulvo/instruction/codegen_instruction.h"
#include "ulvo/version/version.h"

// Routine code between its three forms (bytes, hex text, assembly lines) and op/args records.
namespace ulvo {

/// One assembly line of a generation as a record.
tl::expected<codegen::Instruction, UlvoError> from_asm(std::string_view line, Version version);

/// Hex text (no prefix, either case) of `source` code as records numbered for `target`.
tl::expected<std::vector<codegen::Instruction>, UlvoError> from_hex(std::string_view text,
                                                                    Version source, Version target);

/// Bytecode of `source` as records numbered for `target`.
tl::expected<std::vector<codegen::Instruction>, UlvoError>
from_bins(std::span<const std::uint8_t> bytes, Version source, Version target);

/// One assembly line per record.
tl::expected<std::vector<std::string>, UlvoError>
into_asm(std::span<const codegen::Instruction> records, Version version);

} // namespace ulvo
