#pragma once

// return, yield, throw and revert.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen {

namespace stmt {
// DISPERSE of a primitive opened by a mutate block into its state register; with the flag of
// a sweep in a nested statement, skipped when the flag reads true.
tl::expected<void, UlvoError> disperse_opened(Module& module, FunctionId function, RegisterId state,
                                              RegisterId opened,
                                              std::optional<RegisterId> swept_flag);
// Leaves state held by blocks: each mutated register (innermost block's first) gets the
// primitives opened from it written back, unless swept, and is saved; each observed one is
// released.
tl::expected<void, UlvoError> leave_state(Module& module, FunctionId function, BlockId innermost,
                                          const std::vector<RegisterId>& mutated,
                                          const std::vector<RegisterId>& observed);
} // namespace stmt

namespace return_codegen {
// Sets the named results, saves what enclosing mutate blocks hold, releases what enclosing
// observe blocks hold, yields and terminates.
tl::expected<void, LocatedErrors>
codegen(Module& module, FunctionId function, const ScopedIdent& scope,
        const std::vector<std::pair<std::string, velk::ast::Expr>>& targetvalues);
} // namespace return_codegen

namespace yield_codegen {
tl::expected<void, LocatedErrors> codegen(Module& module, FunctionId function,
                                          const ScopedIdent& scope, const std::string& target,
                                          const velk::ast::Expr& value);
} // namespace yield_codegen

namespace throw_codegen {
tl::expected<void, LocatedErrors> codegen(Module& module, FunctionId function,
                                          const ScopedIdent& scope,
                                          const velk::ast::Expr& exception);
} // namespace throw_codegen

namespace revert_codegen {
tl::expected<void, LocatedErrors> codegen(Module& module, FunctionId function,
                                          const ScopedIdent& scope,
                                          const velk::ast::Expr& exception);
} // namespace revert_codegen

} // namespace ulvo::codegen
