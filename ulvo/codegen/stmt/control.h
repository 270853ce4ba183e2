#pragma once

// break and continue: a jump to the label of the nearest enclosing loop block.

#include <tl/expected.hpp>

#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen::control {

enum class Kind : std::uint8_t { Break, Continue };

// NotInBlock "break" or "continue" outside any loop block; FunctionNotFound for a bad index.
tl::expected<void, UlvoError> codegen(Module& module, FunctionId function, Kind kind);

} // namespace ulvo::codegen::control
