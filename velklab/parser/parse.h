#pragma once

// The lab command language's entry: one line to a located command, or one error text.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "velklab/parser/ast.h"

namespace velklab {

/// Lexes the line (logging its tokens) and runs the lab parse machine over it. Errors are
/// "Unrecognized EOF found at ...", "Unrecognized token `...` found at ...:..." with the
/// expected terminals, or a grammar action's refusal as its text alone.
tl::expected<Located<Cmd>, std::string> parse(std::string_view line);

} // namespace velklab
