#pragma once

// What the statement compilers ask of the expression compiler and the module context, in the
// forms they use it: one value of an expression, register types, blocks.

#include <optional>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/expr/expr.h"
#include "ulvo/codegen/expr/fail.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen::stmt {

// The class scope of a body: the class's name in a class method, the root elsewhere.
ScopedIdent scope_of(const Module& module, BodyOwner owner);

// The one register of an expression compiled with no receiver and the given expected types;
// `for_write` makes missing map keys.
tl::expected<RegisterId, LocatedErrors>
value_of(Module& module, FunctionId function, const ScopedIdent& scope, const velk::ast::Expr& expr,
         const std::vector<Type>& expected = {}, bool for_write = false);
// The same with the expression's flags given whole.
tl::expected<RegisterId, LocatedErrors>
value_of(Module& module, FunctionId function, const ScopedIdent& scope, const velk::ast::Expr& expr,
         const std::vector<Type>& expected, const ExprFlags& flags);

// A copy of the register's type; RegisterNotFound unlocated.
tl::expected<Type, LocatedErrors> type_of(const Module& module, RegisterId reg);
tl::expected<const Register*, LocatedErrors> register_of(const Module& module, RegisterId reg);

// A new block nested in the function's innermost one.
tl::expected<BlockId, LocatedErrors> open_block(Module& module, FunctionId function);
// Closes the function's innermost block.
tl::expected<void, LocatedErrors> close_block(Module& module, FunctionId function);

// A register of the identifier type for jump targets and addresses.
RegisterId pointer_register(Module& module);

// Appends through a builder that lives only for this call: the register table refuses new
// registers while a builder shares it.
template <class... P, class... A>
tl::expected<void, UlvoError> ins(Module& module, FunctionId function,
                                  tl::expected<void, UlvoError> (InstructionBuilder::*op)(P...),
                                  A&&... args) {
    auto b = module.context.ins(function);
    if (!b) {
        return tl::unexpected(b.error());
    }
    return ((*b).*op)(std::forward<A>(args)...);
}

} // namespace ulvo::codegen::stmt
