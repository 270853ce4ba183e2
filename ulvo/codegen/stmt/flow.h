/*
 * Declares the generators for branches and loops. Each evaluates its controlling expression,
 * compiles the nested statement lists into the same function and returns located errors; the owner
 * is handed through to the compilation of those lists.
 */
#pragma once

// if, switch and for: structured control flow lowered to labels and jumps.

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen {

namespace if_codegen {
// An empty orelse means that there is no else branch.
tl::expected<void, LocatedErrors> codegen(Module& module, FunctionId function,
                                          const ScopedIdent& scope, BodyOwner owner,
                                          const velk::ast::Expr& test,
                                          const velk::ast::StmtList& body,
                                          const velk::ast::StmtList& orelse);
} // namespace if_codegen

namespace switch_codegen {
// Case values are tested in order, the first match wins, and a missing default acts as an empty
// one.
tl::expected<void, LocatedErrors> codegen(Module& module, FunctionId function,
                                          const ScopedIdent& scope, BodyOwner owner,
                                          const velk::ast::Expr& value,
                                          const std::vector<velk::ast::SwitchCaseData>& cases,
                                          const std::optional<velk::ast::StmtList>& default_body);
} // namespace switch_codegen

namespace for_codegen {
// The first target names the index, an optional second one the element; neither may be declared
// already.
tl::expected<void, LocatedErrors> codegen(Module& module, FunctionId function,
                                          const ScopedIdent& scope, BodyOwner owner,
                                          const std::vector<std::string>& targets,
                                          const velk::ast::Expr& iter,
                                          const velk::ast::StmtList& body);
} // namespace for_codegen

} // namespace ulvo::codegen
