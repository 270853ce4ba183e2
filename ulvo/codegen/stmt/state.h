#pragma once

// State access: mutate into, mutate and observe blocks, with their loads, write-backs, saves
// and releases.

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen::state {

using StateFields = std::vector<velk::ast::Located<velk::ast::StateField>>;

// Writes each value into its state field and saves it. The values must match the fields one
// for one: a surplus is refused, so that no source goes uncompiled.
tl::expected<void, LocatedErrors> mutate_into(Module& module, FunctionId function,
                                              const ScopedIdent& scope, const StateFields& targets,
                                              const std::vector<velk::ast::Expr>& sources,
                                              const std::optional<velk::ast::Expr>& payer);

tl::expected<void, LocatedErrors>
mutate_open(Module& module, FunctionId function, const ScopedIdent& scope, BodyOwner owner,
            const StateFields& sources, const std::vector<std::string>& targets,
            const std::optional<velk::ast::Expr>& payer, const velk::ast::StmtList& body);

tl::expected<void, LocatedErrors> observe(Module& module, FunctionId function,
                                          const ScopedIdent& scope, BodyOwner owner,
                                          const StateFields& sources,
                                          const std::vector<std::string>& targets,
                                          const velk::ast::StmtList& body);

// Whether a statement nested in the list (not the list itself) sweeps the bare name.
bool nested_sweep(const velk::ast::StmtList& body, const std::string& name);

} // namespace ulvo::codegen::state
