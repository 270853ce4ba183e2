/*
 * Wraps calls into the expression compiler and the module context so that statement code gets back
 * either one register, type or block, or located errors. Context calls report plain errors, which
 * are lifted on the way out, while errors of the expression compiler pass through as they are.
 */
#include "ulvo/codegen/stmt/lower.h"

#include "ulvo/codegen/expr/expr.h"

namespace ulvo::codegen::stmt {

ScopedIdent scope_of(const Module& module, BodyOwner owner) {
    if (owner.kind == BodyOwner::Kind::Class) {
        // An id the context doesn't know is no error here: the lookup falls through to the root
        // scope, as for a body outside a class.
        if (auto cls = module.context.class_(ClassId(owner.id))) {
            return ScopedIdent::from((*cls)->name);
        }
    }
    return ScopedIdent::root();
}

tl::expected<RegisterId, LocatedErrors>
value_of(Module& module, FunctionId function, const ScopedIdent& scope, const velk::ast::Expr& expr,
         const std::vector<Type>& expected, bool for_write) {
    ExprFlags flags;
    flags.for_write = for_write;
    return value_of(module, function, scope, expr, expected, flags);
}

tl::expected<RegisterId, LocatedErrors>
value_of(Module& module, FunctionId function, const ScopedIdent& scope, const velk::ast::Expr& expr,
         const std::vector<Type>& expected, const ExprFlags& flags) {
    auto values = codegen_expr(expr, module, function, scope, std::nullopt, expected, flags);
    if (!values) {
        return tl::unexpected(std::move(values.error()));
    }
    // The count is checked with the expression's own location, so one that gives no value or
    // several fails where it is written.
    return require_one(*values, expr.location);
}

tl::expected<const Register*, LocatedErrors> register_of(const Module& module, RegisterId reg) {
    return lift(module.context.register_(reg));
}

tl::expected<Type, LocatedErrors> type_of(const Module& module, RegisterId reg) {
    return register_of(module, reg).map([](const Register* r) { return r->ty; });
}

tl::expected<BlockId, LocatedErrors> open_block(Module& module, FunctionId function) {
    return lift(module.context.create_block(function));
}

tl::expected<void, LocatedErrors> close_block(Module& module, FunctionId function) {
    return lift(module.drop_last_block(function));
}

RegisterId pointer_register(Module& module) {
    return module.context.create_register(Type::Identifier(), std::nullopt);
}

} // namespace ulvo::codegen::stmt
