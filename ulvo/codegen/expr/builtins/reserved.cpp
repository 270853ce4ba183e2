#include "ulvo/codegen/expr/builtins/reserved.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parser/ast/text.h"
#include "support/log/log.h"
#include "ulvo/types/expr_text.h"

namespace ulvo::codegen::reserved {

using namespace lowering;
namespace ast = velk::ast;

namespace {

constexpr std::string_view kLogTarget = "ulvo_codegen::compiler";

UlvoError not_hooked(ReservedFunction f) {
    return UlvoError::NotImplemented(std::string(to_string(f)));
}

tl::expected<RegisterId, LocatedErrors> value_of(const CallContext& c, const ast::Expr& e,
                                                 const ast::Location& at) {
    // The argument's value is used even when the call's own value is discarded.
    ExprFlags flags = c.flags;
    flags.value_discarded = false;
    return compile_one(c.module, c.function, c.scope, e, c.expected, flags, at, c.receiver);
}

// One instruction from the argument into a fresh register of the result type.
template <class Emit>
tl::expected<Registers, LocatedErrors> unary(const CallContext& c, const ast::Expr& arg,
                                             const ast::Location& at, const Type& result,
                                             Emit emit_one) {
    auto v = value_of(c, arg, at);
    if (!v) {
        return tl::unexpected(std::move(v.error()));
    }
    RegisterId r = new_register(c.module, result);
    if (auto done =
            emit(c.module, c.function, [&](InstructionBuilder& b) { return emit_one(b, r, *v); });
        !done) {
        return tl::unexpected(std::move(done.error()));
    }
    return Registers{r};
}

tl::expected<Registers, LocatedErrors> merge(const CallContext& c, const ast::Expr& call,
                                             const std::vector<ast::NamedValue>& args) {
    auto first = value_of(c, args[0].value, call.location);
    if (!first) {
        return tl::unexpected(std::move(first.error()));
    }
    auto first_ty = type_of(c.module, *first);
    if (!first_ty) {
        return tl::unexpected(std::move(first_ty.error()));
    }
    if (!first_ty->is(Type::Kind::Array) || first_ty->array_size()) {
        return fail_at(
            UlvoError::InvalidType(fmt::format(
                "the first argument of merge needs to be array, not '{}'", first_ty->to_string())),
            call.location);
    }
    const ast::Expr& second_expr = args[1].value;
    auto second = value_of(c, second_expr, second_expr.location);
    if (!second) {
        return tl::unexpected(std::move(second.error()));
    }
    auto log = velk::log::logger(kLogTarget);
    if (log->should_log(spdlog::level::trace)) {
        log->trace("Merging expressions '{}':'{}' with {}", args[1].name, expr_debug(second_expr),
                   second->debug());
    }
    auto second_ty = type_of(c.module, *second);
    if (!second_ty) {
        return tl::unexpected(std::move(second_ty.error()));
    }
    if (!second_ty->is(Type::Kind::Array)) {
        return fail_at(
            UlvoError::InvalidType(fmt::format("can't merge type '{}' to array '{}'",
                                               second_ty->to_string(), first_ty->to_string())),
            second_expr.location);
    }
    const Type& elem = second_ty->element_type();
    if (!elem.is(Type::Kind::Null) && !(elem == first_ty->element_type())) {
        return fail_at(UlvoError::InvalidType(
                           fmt::format("can't merge array of type '{}' to array of type '{}'",
                                       elem.to_string(), first_ty->element_type().to_string())),
                       second_expr.location);
    }
    RegisterId r = new_register(c.module, *first_ty);
    if (auto done = emit(c.module, c.function,
                         [&](InstructionBuilder& b) { return b.merge(r, *first, *second); });
        !done) {
        return tl::unexpected(std::move(done.error()));
    }
    return Registers{r};
}

} // namespace

Delegates& delegates() {
    static Delegates hooks = [] {
        Delegates d;
        d.range = [](const CallContext& c, const std::vector<ast::NamedValue>& args,
                     const ast::Expr& call) {
            const Frame f{c.module, c.function, c.scope, c.receiver, c.expected, c.flags};
            return range_codegen(f, args, call);
        };
        return d;
    }();
    return hooks;
}

tl::expected<Registers, LocatedErrors> codegen(ReservedFunction f, const ast::Expr& call,
                                               const CallContext& context) {
    const auto& node = *call.node.get<ast::ExprKind::Call>();
    const auto& given = node.args;
    const std::size_t n = row(f).count;
    const std::size_t least = row(f).optional_from;
    if (given.size() < least || given.size() > n) {
        return fail_at(UlvoError::InvalidArgument(fmt::format(
                           "{} takes {} argument{}", to_string(f), least, least == 1 ? "" : "s")),
                       call.location);
    }
    const Delegates& hooks = delegates();
    switch (f) {
    case ReservedFunction::Fuel: {
        RegisterId r =
            new_register(context.module, return_types(f, context.module.context.ulvo_version())[0]);
        if (auto done = emit(context.module, context.function,
                             [&](InstructionBuilder& b) { return b.fuel(r); });
            !done) {
            return tl::unexpected(std::move(done.error()));
        }
        return Registers{r};
    }
    case ReservedFunction::Typeof: {
        const ast::ExprKind& arg = given[0].value.node;
        if (arg.is<ast::ExprKind::Call>()) {
            return fail_at(
                UlvoError::InvalidType(fmt::format(
                    "typeof can't be called with function as an argument: {}", ast::to_text(arg))),
                call.location);
        }
        if (const auto* attr = arg.get<ast::ExprKind::Attribute>();
            attr != nullptr && attr->attr->node.is<ast::ExprKind::Call>()) {
            return fail_at(
                UlvoError::InvalidType(fmt::format(
                    "typeof can't be called with method as an argument: {}", ast::to_text(arg))),
                call.location);
        }
        return unary(
            context, given[0].value, call.location, Type::String(),
            [](InstructionBuilder& b, RegisterId r, RegisterId v) { return b.typeof_(r, v); });
    }
    case ReservedFunction::Merge:
        return merge(context, call, given);
    case ReservedFunction::Zornize:
        return unary(
            context, given[0].value, call.location, Type::Bytes(),
            [](InstructionBuilder& b, RegisterId r, RegisterId v) { return b.serial(r, v); });
    case ReservedFunction::Range:
        if (!hooks.range) {
            return fail_at(not_hooked(f), call.location);
        }
        return hooks.range(context, given, call).map_error([&](LocatedErrors e) {
            return e.locate_if_none(call.location);
        });
    case ReservedFunction::Append:
        if (!hooks.append) {
            return fail_at(not_hooked(f), call.location);
        }
        return hooks.append(context, given[0].value, given[1].value, node.is_dispersible);
    case ReservedFunction::Popend:
        if (!hooks.popend) {
            return fail_at(not_hooked(f), call.location);
        }
        return hooks.popend(context, given, node.is_sweepable, !context.flags.value_discarded)
            .map_error([&](LocatedErrors e) { return e.locate_if_none(call.location); });
    case ReservedFunction::Remove:
        if (!hooks.remove) {
            return fail_at(not_hooked(f), call.location);
        }
        return hooks.remove(context, given[0].value, given[1].value, node.is_sweepable);
    case ReservedFunction::Sweep:
        if (!hooks.sweep) {
            return fail_at(not_hooked(f), call.location);
        }
        return hooks.sweep(context, given[0].value);
    }
    return fail_at(not_hooked(f), call.location);
}

} // namespace ulvo::codegen::reserved
