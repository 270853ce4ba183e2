#pragma once

// return, yield, throw and revert.

#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen {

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
