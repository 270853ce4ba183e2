#pragma once

// Assignments: storing a value into the place a target names, and the statements that do it.

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen::assign {

// Stores the value into the target: a variable, an element of a string, array or map at any
// depth, or a field of a class value; elements changed on the way are written back.
tl::expected<void, LocatedErrors> generate_assign(Module& module, FunctionId function,
                                                  const ScopedIdent& scope,
                                                  const velk::ast::Expr& target,
                                                  std::optional<VariableId> var, RegisterId value,
                                                  const Type& target_type, AssignKind mode);

// Writes a register changed in place back into the registers it was read from.
tl::expected<void, UlvoError> update_parent_values(Module& module, FunctionId function,
                                                   RegisterId changed);

tl::expected<void, LocatedErrors> ensure_not_swept(Module& module, FunctionId function,
                                                   std::optional<VariableId> var,
                                                   const velk::ast::Location& where);

tl::expected<std::string, UlvoError> name_from_expression(const velk::ast::ExprKind& expr);
tl::expected<std::uint64_t, UlvoError> level_from_expression(const velk::ast::ExprKind& expr);

tl::expected<void, LocatedErrors>
assign(Module& module, FunctionId function, const ScopedIdent& scope,
       const std::vector<velk::ast::Expr>& targets, const std::vector<velk::ast::Expr>& values,
       std::optional<RegisterId> receiver, AssignKind mode, bool is_generate);

tl::expected<void, LocatedErrors> aug_assign(Module& module, FunctionId function,
                                             const ScopedIdent& scope,
                                             const velk::ast::Expr& target, velk::ast::Operator op,
                                             const velk::ast::Expr& value,
                                             std::optional<RegisterId> receiver, bool is_generate);

tl::expected<void, LocatedErrors> incr(Module& module, FunctionId function,
                                       const ScopedIdent& scope, const velk::ast::Expr& target,
                                       bool increment, bool is_generate);

} // namespace ulvo::codegen::assign
