#pragma once

// make (a fresh value of a written type), build (a register of a type) and dezornize (a value
// decoded from bytes).

#include <optional>
#include <span>

#include <tl/expected.hpp>

#include "ulvo/codegen/expr/builtins/lowering.h"

namespace ulvo::codegen::make {

// The context of the expression being compiled, as codegen_expr received it.
struct ExprContext {
    const ScopedIdent& scope;
    std::optional<RegisterId> receiver;
    std::span<const Type> expected;
    const ExprFlags& flags;
};

// Makes `r`, of type `ty`, a fresh value: a primitive from its single argument when there is
// one (which must have the type), a class with its non-primitive fields made in turn, any
// other type from its type definition.
tl::expected<void, LocatedErrors> codegen(Module& module, FunctionId function,
                                          const ExprContext& context,
                                          const velk::ast::Expr& make_expr, const Type& ty,
                                          RegisterId r, const Exprs& args);

tl::expected<Registers, LocatedErrors> make_expr(Module& module, FunctionId function,
                                                 const ExprContext& context,
                                                 const velk::ast::Expr& expr);
tl::expected<Registers, LocatedErrors> build_expr(Module& module, FunctionId function,
                                                  const ExprContext& context,
                                                  const velk::ast::Expr& expr);
tl::expected<Registers, LocatedErrors> dezornize_expr(Module& module, FunctionId function,
                                                      const ExprContext& context,
                                                      const velk::ast::Expr& expr);

} // namespace ulvo::codegen::make
