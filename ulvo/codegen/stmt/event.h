#pragma once

// Event definitions: the topics and fields an event declares.

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen::event {

// Enters one topic or field of the event; the caller locates the error at the declaration.
tl::expected<void, UlvoError> field_or_topic(Module& module, std::optional<EventId> event,
                                             const std::string& name,
                                             const velk::ast::VarType& declared, bool topic);

} // namespace ulvo::codegen::event

namespace ulvo::codegen::emit {

// Emits the event (an event value, a class value or a string) to the address, the emitting
// logic itself without one.
tl::expected<void, LocatedErrors> codegen(Module& module, FunctionId function,
                                          const ScopedIdent& scope, const velk::ast::Expr& value,
                                          const std::optional<velk::ast::Expr>& address);

} // namespace ulvo::codegen::emit
