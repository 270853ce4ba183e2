#pragma once

// The calls of the standard operations every value has: the eleven standard functions and the
// per-type methods of the primitive types, as their tables give them.

#include <optional>
#include <string_view>

#include <tl/expected.hpp>

#include "ulvo/codegen/entities/standard_functions.h"
#include "ulvo/codegen/expr/builtins/lowering.h"

namespace ulvo::codegen::standard {

// One call of a standard function or per-type method; `receiver` is the object of x.f(...).
tl::expected<Registers, LocatedErrors> codegen(Module& module, FunctionId function,
                                               const ScopedIdent& scope,
                                               std::optional<RegisterId> receiver,
                                               std::string_view name, const Exprs& args);

} // namespace ulvo::codegen::standard
