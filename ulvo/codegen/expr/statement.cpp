// Expression statements: calls, method calls on a value, and make on a variable.

#include <spdlog/spdlog.h>

#include "parser/ast/text.h"
#include "support/log/log.h"
#include "ulvo/codegen/expr/builtins/builtins.h"
#include "ulvo/codegen/expr/internal.h"

namespace ulvo::codegen::expr {

using namespace expr_detail;

namespace {

// The logger is looked up on the first call and kept in a static, so the returned reference stays
// valid for later calls.
const std::shared_ptr<spdlog::logger>& statement_log() {
    static const auto log = velk::log::logger("ulvo_codegen::compiler::expr");
    return log;
}

// Tries three meanings of the method name in a fixed order: a builtin, then an endpoint if the
// value is an interface, then a method if it is a class. The first that applies decides, so a name
// taken by a builtin never reaches the other two. Results are dropped, as this is a statement.
tl::expected<void, LocatedErrors> method_call(const Frame& f, const Expr& e, RegisterId value,
                                              const ExprKind::Call& c) {
    const Expr& func = *c.func;
    // The method has to be a plain name; any other callee expression is rejected with its source
    // text.
    const auto* fname = func.node.get<ExprKind::Name>();
    if (fname == nullptr) {
        return fail_at(UlvoError::InvalidFunction(source_text(func.node)), func.location);
    }
    if (fname->id.scope.value) {
        return fail_at(UlvoError::NotImplemented(fmt::format(
                           "namespaces are not supported yet: {}::", *fname->id.scope.value)),
                       func.location);
    }
    const std::string& method = fname->id.name;
    EXPR_TRY(Type t, f.type_of(value));
    builtins::Request request{.site = builtins::Site::MethodStatement,
                              .expr = e,
                              .call = &c,
                              .func = &func,
                              .name = method,
                              .object = value,
                              .args = c.args,
                              .outputs = c.outputs};
    // A filled optional means that a builtin took the call, even if it failed. Its error is then
    // returned and the name is not tried again as an endpoint or class method.
    if (auto r = builtins::lower(f, request)) {
        EXPR_CHECK(std::move(*r));
        return {};
    }
    if (t.is(Type::Kind::Interface)) {
        // The interface call wants the call node located as written.
        Expr call_expr(e.location, e.end_location, ExprKind(c));
        // call_expr is a local copy of the node and is gone at the end of this branch, so copied
        // is held until the call has been compiled.
        Module::CopiedTree copied(f.module);
        EXPR_CHECK(xcall(f, value, t.ident(), call_expr));
        return {};
    }
    if (t.is(Type::Kind::Class)) {
        Expr call_expr(e.location, e.end_location, ExprKind(c));
        Module::CopiedTree copied(f.module);
        // The class name becomes the scope in which the method is looked up, and value is passed
        // along as the receiver the method works on.
        auto called = call_expression(call_expr, f.with_scope(t.ident()).with_receiver(value));
        if (!called) {
            // Whatever went wrong in the call, be it the lookup or one of the arguments, is
            // wrapped in this one message and placed at the method name.
            return fail_at(UlvoError::ClassError(fmt::format("{} is not defined for type {}: {}",
                                                             method, t, called.error())),
                           func.location);
        }
        return {};
    }
    return fail_at(UlvoError::ClassError(fmt::format("{} is not defined for type {}", method, t)),
                   func.location);
}

// Makes a new value in the variable's existing register, so code that already refers to that
// register sees it. The instruction depends on the type: pmake for primitives, class_make for
// classes and typedef_make for the rest. A single argument, if given, is then copied over the new
// value.
tl::expected<void, LocatedErrors> make_on_variable(const Frame& f, const Expr& value_expr,
                                                   RegisterId value, const ExprKind::Make& make) {
    // The variable already has its type, so a type in the make is refused even if it is the same
    // one.
    if (make.var_type) {
        return fail_at(UlvoError::InvalidType(
                           fmt::format("make method on a variable can't include the type: {}",
                                       velk::ast::to_text(*make.var_type))),
                       value_expr.location);
    }
    if (make.arguments.size() > 1) {
        return fail_at(
            UlvoError::InvalidArgument("make method on a variable can only have one value"),
            value_expr.location);
    }
    EXPR_TRY(Type t, f.type_of(value));
    Context& ctx = f.context();
    if (t.is_primitive()) {
        EXPR_CHECK(f.emit(&InstructionBuilder::pmake, value));
    } else if (t.is(Type::Kind::Class)) {
        EXPR_TRY(ClassId cls, ctx.class_by_name(t.ident()));
        RegisterId p = f.create_register(Type::Ptr());
        EXPR_CHECK(f.emit(&InstructionBuilder::class_make, value, p, cls));
    } else {
        // Types that are neither primitive nor class have to be registered first, because
        // typedef_make refers to them by id.
        EXPR_TRY(TypedefId d, ctx.add_typedef(t, true, f.function.number()));
        RegisterId p = f.create_register(Type::Ptr());
        EXPR_CHECK(f.emit(&InstructionBuilder::typedef_make, value, p, d));
    }
    if (make.arguments.size() == 1) {
        // Copying into value, rather than using init in its place, keeps the variable bound to the
        // same register.
        EXPR_TRY(RegisterId init, codegen_value(make.arguments.front(), f.plain()));
        EXPR_CHECK(f.emit(&InstructionBuilder::copy, value, init));
    }
    return {};
}

} // namespace

// Accepts three forms: a call, a method call on a value, and a make on a value. The last two
// arrive as an Attribute whose right side is the Call or Make node. Other expressions are logged
// and rejected, and no registers are returned in any case.
tl::expected<void, LocatedErrors> codegen(Module& module, FunctionId function,
                                          const ScopedIdent& scope, const ExprFlags& flags,
                                          const velk::ast::Expr& expr) {
    const Frame f{module, function, scope, std::nullopt, {}, flags};
    if (expr.node.is<ExprKind::Call>() || expr.node.is<ExprKind::AssetCall>()) {
        // The flags start from their defaults and not from the caller's, with value_discarded
        // added to tell the call that nobody reads its results.
        ExprFlags discard;
        discard.value_discarded = true;
        EXPR_CHECK(codegen_expr(expr, f.with_flags(discard)));
        return {};
    }
    if (const auto* a = expr.node.get<ExprKind::Attribute>()) {
        // The left side is compiled before the right side is looked at, since both helpers need
        // the register of the object.
        EXPR_TRY(RegisterId value, codegen_value(*a->value, f));
        const Expr& attr = *a->attr;
        if (const auto* c = attr.node.get<ExprKind::Call>()) {
            return method_call(f, attr, value, *c);
        }
        if (const auto* m = attr.node.get<ExprKind::Make>()) {
            return make_on_variable(f, *a->value, value, *m);
        }
        std::string text = source_text(attr.node);
        statement_log()->error("Method not implemented for variable: {}", text);
        return fail_at(UlvoError::InvalidFunction(
                           fmt::format("Method not implemented for variable: {}", text)),
                       attr.location);
    }
    std::string text = source_text(expr.node);
    statement_log()->error("expression not implemented: {}", text);
    return fail_at(UlvoError::InvalidFunction(fmt::format("expression not implemented: {}", text)),
                   expr.location);
}

} // namespace ulvo::codegen::expr
