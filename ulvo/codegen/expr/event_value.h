#pragma once

// The event value that an event name called like a function, or written as a struct literal,
// builds; compiled by the event compiler.

#include <optional>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/module/module.h"
#include "ulvo/errors/located_error.h"

namespace ulvo::codegen::event {

tl::expected<RegisterId, LocatedErrors> codegen(Module& module, FunctionId function,
                                                const ScopedIdent& scope,
                                                std::optional<RegisterId> receiver,
                                                const ScopedIdent& name,
                                                const std::vector<velk::ast::NamedValue>& args);

} // namespace ulvo::codegen::event
