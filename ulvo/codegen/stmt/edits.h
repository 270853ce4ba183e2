/*
 * Declares the code generators for four statements that change a collection, each a codegen
 * function in a namespace of its own, so a caller picks one by qualifying the name. They work on
 * the given function of the module and report failures as located errors. popend alone hands
 * registers back, because its result can feed an expression.
 */
#pragma once

// Collection edits: append, popend, remove and sweep.

#include <optional>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/expr/expr.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen {

namespace append {
// Collection and element both come in as syntax, not as registers, so evaluating them is part of
// the call.
tl::expected<void, LocatedErrors> codegen(Module& module, FunctionId function,
                                          const ScopedIdent& scope, const velk::ast::Expr& array,
                                          const velk::ast::Expr& element, bool disperse);
} // namespace append

namespace popend {
// The popped element when the result is used, nothing otherwise.
tl::expected<RegisterIdList, LocatedErrors> codegen(Module& module, FunctionId function,
                                                    const ScopedIdent& scope,
                                                    std::optional<RegisterId> receiver,
                                                    const std::vector<velk::ast::NamedValue>& args,
                                                    bool sweep, bool result_used);
} // namespace popend

namespace remove {
// The map and its key come in unevaluated too.
tl::expected<void, LocatedErrors> codegen(Module& module, FunctionId function,
                                          const ScopedIdent& scope, const velk::ast::Expr& map,
                                          const velk::ast::Expr& key, bool sweep);
} // namespace remove

namespace sweep {
tl::expected<void, LocatedErrors> codegen(Module& module, FunctionId function,
                                          const ScopedIdent& scope, const velk::ast::Expr& expr);
} // namespace sweep

} // namespace ulvo::codegen
