#pragma once

// The byte form of a parsed file, the input of the package fingerprint, in pieces.

#include <cstdint>
#include <functional>
#include <span>

#include "parser/ast/ast.h"

namespace velk::ast {

/// The bytes of `VelkFile::to_bytes`, handed to `sink` piece by piece as they are produced, so
/// that a digest needs no copy of the whole form.
void write_bytes(const VelkFile& file,
                 const std::function<void(std::span<const std::uint8_t>)>& sink);

} // namespace velk::ast
