#pragma once

// Local variable declarations.

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen::var {

using Names = std::vector<std::string>;

// The checks of a new name: not visible yet, a manifest, no constant of the package of that
// name, and (`bare`) not the module's name.
tl::expected<void, UlvoError> check_name(Module& module, FunctionId function,
                                         const std::string& name, bool bare);

// Declares the names without a value; a given register is bound to each.
tl::expected<void, UlvoError> var(Module& module, FunctionId function, const Names& names,
                                  std::optional<RegisterId> reg,
                                  std::optional<StorageContext> storage);

// Declares the names with the zero value of the type.
tl::expected<void, UlvoError> var_def(Module& module, FunctionId function, const Names& names,
                                      const velk::ast::VarType& declared,
                                      std::optional<StorageContext> storage);

// Declares the names with a value: one shared, or one output each.
tl::expected<void, LocatedErrors>
var_assign(Module& module, FunctionId function, const ScopedIdent& scope, const Names& names,
           const std::optional<velk::ast::VarType>& declared, const velk::ast::Expr& value,
           std::optional<StorageContext> storage, bool is_generate);

// The names of a group of declarations of one statement (a, b = 1, 2), all checked before
// any value is compiled.
tl::expected<void, LocatedErrors> check_group(Module& module, FunctionId function,
                                              const std::vector<velk::ast::Stmt>& declarations);

} // namespace ulvo::codegen::var
