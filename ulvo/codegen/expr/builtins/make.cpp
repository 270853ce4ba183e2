#include "ulvo/codegen/expr/builtins/make.h"

#include <fmt/format.h>

#include "parser/ast/text.h"

namespace ulvo::codegen::make {

using namespace lowering;
namespace ast = velk::ast;

namespace {

// A register of the declared type bound to a fresh temporary variable.
tl::expected<std::pair<RegisterId, Type>, LocatedErrors> declared_register(Module& module,
                                                                           const ast::VarType& ty) {
    auto var = module.context.variable_from_vartype("", ty);
    if (!var) {
        return fail(var.error());
    }
    Type t = var->value ? var->value->ty() : Type::Null();
    VariableId temp = module.context.variables.create_temp_variable(var->value);
    return std::pair{module.context.create_register(t, temp), t};
}

// The type definition of a type whose classes all exist; a missing class is an error of the
// program, not of the compiler.
tl::expected<TypedefId, LocatedErrors> typedef_of(Module& module, FunctionId function,
                                                  const Type& ty) {
    for (const auto& name : ty.class_deps()) {
        if (auto found = module.context.class_by_name(name); !found) {
            return fail(found.error());
        }
    }
    auto d = module.context.add_typedef(ty, true, function.number());
    if (!d) {
        return fail(d.error());
    }
    return *d;
}

} // namespace

tl::expected<void, LocatedErrors> codegen(Module& module, FunctionId function,
                                          const ExprContext& context, const ast::Expr& make_expr,
                                          const Type& ty, RegisterId r, const Exprs& args) {
    if (ty.is_primitive()) {
        if (auto done = emit(module, function, [&](InstructionBuilder& b) { return b.pmake(r); });
            !done) {
            return done;
        }
        if (args.size() != 1) {
            return {};
        }
        // The value is read as the made type and must have it.
        const Type want[] = {ty};
        auto x = compile_one(module, function, context.scope, args[0], want, ExprFlags{},
                             make_expr.location, context.receiver);
        if (!x) {
            return tl::unexpected(std::move(x.error()));
        }
        auto x_ty = type_of(module, *x);
        if (!x_ty) {
            return tl::unexpected(std::move(x_ty.error()));
        }
        if (auto ok = ty.can_accept(*x_ty); !ok) {
            return fail_at(ok.error(), args[0].location);
        }
        return emit(module, function, [&](InstructionBuilder& b) { return b.copy(r, *x); });
    }
    if (ty.is(Type::Kind::Class)) {
        auto c = module.context.class_by_name(ty.ident());
        if (!c) {
            return fail(c.error());
        }
        RegisterId p = new_register(module, Type::Ptr());
        if (auto done = emit(module, function,
                             [&](InstructionBuilder& b) { return b.class_make(r, p, *c); });
            !done) {
            return done;
        }
        auto cls = module.context.class_(*c);
        if (!cls) {
            return fail(UlvoError::ClassError(fmt::format("class not found {}", c->debug())));
        }
        // Copied: making a field may add type definitions and classes to the module.
        const std::vector<Field> fields = (*cls)->fields;
        for (std::size_t slot = 0; slot < fields.size(); ++slot) {
            const Type& field_ty = fields[slot].ty;
            if (field_ty.is_primitive()) {
                continue;
            }
            RegisterId f = new_register(module, field_ty);
            if (auto done = codegen(module, function, context, make_expr, field_ty, f, args);
                !done) {
                return done;
            }
            const Slot s(static_cast<std::uint8_t>(slot));
            if (auto done = emit(module, function,
                                 [&](InstructionBuilder& b) { return b.setfld(r, s, f); });
                !done) {
                return done;
            }
        }
        return {};
    }
    auto d = typedef_of(module, function, ty);
    if (!d) {
        return tl::unexpected(std::move(d.error()));
    }
    RegisterId p = new_register(module, Type::Ptr());
    auto r_ty = type_of(module, r);
    if (!r_ty) {
        return tl::unexpected(std::move(r_ty.error()));
    }
    if (args.size() == 1 && r_ty->is(Type::Kind::Array) && !r_ty->array_size()) {
        const Type want[] = {Type::U64()};
        auto n = compile_one(module, function, context.scope, args[0], want, ExprFlags{},
                             make_expr.location, context.receiver);
        if (!n) {
            return tl::unexpected(std::move(n.error()));
        }
        return emit(module, function,
                    [&](InstructionBuilder& b) { return b.typedef_vmake(r, p, *n, *d); });
    }
    return emit(module, function, [&](InstructionBuilder& b) { return b.typedef_make(r, p, *d); });
}

tl::expected<Registers, LocatedErrors>
make_expr(Module& module, FunctionId function, const ExprContext& context, const ast::Expr& expr) {
    const auto& node = *expr.node.get<ast::ExprKind::Make>();
    if (!node.var_type) {
        return fail_at(
            UlvoError::InvalidType("make function is missing type as the first argument"),
            expr.location);
    }
    auto declared = declared_register(module, *node.var_type);
    if (!declared) {
        return tl::unexpected(std::move(declared.error()));
    }
    const auto& [r, t] = *declared;
    if (auto done = codegen(module, function, context, expr, t, r, node.arguments); !done) {
        return tl::unexpected(std::move(done.error()));
    }
    return Registers{r};
}

tl::expected<Registers, LocatedErrors> build_expr(Module& module, FunctionId /*function*/,
                                                  const ExprContext& /*context*/,
                                                  const ast::Expr& expr) {
    const auto& node = *expr.node.get<ast::ExprKind::Build>();
    if (node.var_type) {
        auto declared = declared_register(module, *node.var_type);
        if (!declared) {
            return tl::unexpected(std::move(declared.error()));
        }
        return Registers{declared->first};
    }
    if (node.arguments.empty()) {
        return fail_at(
            UlvoError::InvalidType("build function is missing type as the first argument"),
            expr.location);
    }
    const auto* name = node.arguments[0].node.get<ast::ExprKind::Name>();
    if (name == nullptr) {
        return fail_at(UlvoError::InvalidType(
                           fmt::format("build function has invalid type as the first argument: {}",
                                       ast::to_text(node.arguments[0].node))),
                       expr.location);
    }
    if (name->id.scope.value) {
        return fail_at(UlvoError::NotImplemented(
                           fmt::format("namespaces are not supported yet for build statement: {}::",
                                       *name->id.scope.value)),
                       expr.location);
    }
    auto t = Type::try_from(name->id.name);
    if (!t) {
        return fail(t.error());
    }
    return Registers{new_register(module, *t)};
}

tl::expected<Registers, LocatedErrors> dezornize_expr(Module& module, FunctionId function,
                                                      const ExprContext& context,
                                                      const ast::Expr& expr) {
    const auto& node = *expr.node.get<ast::ExprKind::Dezornize>();
    const ast::Expr& argument = *node.argument;
    auto a = compile_one(module, function, context.scope, argument, context.expected, context.flags,
                         expr.location, context.receiver);
    if (!a) {
        return tl::unexpected(std::move(a.error()));
    }
    auto a_ty = type_of(module, *a);
    if (!a_ty) {
        return tl::unexpected(std::move(a_ty.error()));
    }
    if (!a_ty->is(Type::Kind::Bytes)) {
        return fail_at(UlvoError::InvalidType(
                           fmt::format("only Bytes can be dezornized, not {}", a_ty->to_string())),
                       argument.location);
    }
    auto t = Type::try_from(node.var_type);
    if (!t) {
        return fail_at(UlvoError::InvalidType(
                           fmt::format("can't dezornize to type: {}", ast::to_text(node.var_type))),
                       argument.location);
    }
    RegisterId r = new_register(module, *t);
    if (auto code = t->code()) {
        const Version version = module.context.ulvo_version();
        if (version == Version::V0_3_2) {
            return fail_at(UlvoError::VersionError(
                               VersionError::incompatible("dezornizing", version, Version::V0_4_0)),
                           expr.location);
        }
        const Slot b(*code);
        if (auto done =
                emit(module, function, [&](InstructionBuilder& b_) { return b_.pform(r, b, *a); });
            !done) {
            return tl::unexpected(std::move(done.error()));
        }
        return Registers{r};
    }
    RegisterId p;
    if (t->is(Type::Kind::Class)) {
        // The class value is made from the class and filled from the bytes.
        auto c = module.context.class_by_name(t->ident());
        if (!c) {
            return fail_at(c.error(), argument.location);
        }
        p = new_register(module, Type::Ptr());
        if (auto done = emit(module, function,
                             [&](InstructionBuilder& b) { return b.class_make(r, p, *c); });
            !done) {
            return tl::unexpected(std::move(done.error()));
        }
    } else {
        auto d = typedef_of(module, function, *t);
        if (!d) {
            return tl::unexpected(d.error().locate_if_none(argument.location));
        }
        p = new_register(module, Type::Ptr());
        if (auto done = emit(module, function,
                             [&](InstructionBuilder& b) { return b.typedef_make(r, p, *d); });
            !done) {
            return tl::unexpected(std::move(done.error()));
        }
    }
    if (auto done = emit(module, function, [&](InstructionBuilder& b) { return b.form(r, p, *a); });
        !done) {
        return tl::unexpected(std::move(done.error()));
    }
    return Registers{r};
}

} // namespace ulvo::codegen::make
