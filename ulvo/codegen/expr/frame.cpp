/*
 * Carries the state one expression is compiled against and sends each syntax node to the case that
 * lowers it. codegen_expr checks the node against the engine version, picks the case by node type
 * and returns the registers it gives; codegen_value adds the demand for exactly one. Cases call
 * back into these two for their operands, with Frame copies that change one part, while registers
 * and instructions gather in the shared module. Module and scope are held by reference and the
 * expected types as a span, so what they point to must outlive the frames made from them.
 */
#include <spdlog/spdlog.h>

#include "parser/ast/forms.h"
#include "parser/ast/text.h"
#include "support/log/log.h"
#include "ulvo/codegen/expr/internal.h"

namespace ulvo::codegen {

using namespace expr_detail;

namespace {

const std::shared_ptr<spdlog::logger>& compiler_log() {
    static const auto log = velk::log::logger("ulvo_codegen::compiler");
    return log;
}

} // namespace

tl::expected<const Register*, UlvoError>
detail::ContextRegisters::find_register(RegisterId id) const {
    return table_.find(id);
}

const Register* detail::ContextRegisters::lookup_register(RegisterId id) const {
    return table_.lookup(id);
}

// A call may give no register or several, so both an empty list and a list of two end in the
// error; front() is reached only with exactly one.
ValueResult require_one(const RegisterIdList& list, const velk::ast::Location& at) {
    if (list.size() != 1) {
        return fail_at(
            UlvoError::InvalidFunction("only expressions that return 1 output are allowed"), at);
    }
    return list.front();
}

// The frame stores a reference to the scope, so the root scope is a static; a local one would
// dangle as soon as this returned.
Frame Frame::root(Module& module, FunctionId function) {
    static const ScopedIdent root_scope = ScopedIdent::root();
    return Frame{module, function, root_scope, std::nullopt, {}, {}};
}

Frame Frame::with_scope(const ScopedIdent& s) const {
    return Frame{module, function, s, receiver, expected, flags};
}

Frame Frame::with_receiver(std::optional<RegisterId> r) const {
    return Frame{module, function, scope, r, expected, flags};
}

// The types are not copied: a span over a temporary would dangle once the full expression ends, so
// callers pass a local that lives through the compile.
Frame Frame::with_expected(std::span<const Type> e) const {
    return Frame{module, function, scope, receiver, e, flags};
}

Frame Frame::with_flags(const ExprFlags& fl) const {
    return Frame{module, function, scope, receiver, expected, fl};
}

Frame Frame::plain() const {
    return Frame{module, function, scope, std::nullopt, {}, {}};
}

RegisterId Frame::create_register(const Type& ty) const {
    return module.context.create_register(ty, std::nullopt);
}

// The plain table lookup answers when the register is there; register_ is asked only when it finds
// nothing, for its error. The type comes back as a copy, so a later set_type does not change it.
tl::expected<Type, LocatedErrors> Frame::type_of(RegisterId reg) const {
    if (const Register* held = module.context.registers_table().lookup(reg)) {
        return held->ty;
    }
    auto r = module.context.register_(reg);
    if (!r) {
        return tl::unexpected(LocatedErrors(r.error()));
    }
    return (*r)->ty;
}

// No instruction is emitted: only the recorded type changes, and later type_of calls see the new
// one.
tl::expected<void, LocatedErrors> Frame::set_type(RegisterId reg, const Type& ty) const {
    auto r = module.context.register_mut(reg);
    if (!r) {
        return tl::unexpected(LocatedErrors(r.error()));
    }
    (*r)->ty = ty;
    return {};
}

tl::expected<Function*, LocatedErrors> Frame::function_mut() const {
    auto f = module.context.function_mut(function);
    if (!f) {
        return tl::unexpected(LocatedErrors(f.error()));
    }
    return *f;
}

// Names are compared by position, so named arguments cannot be reordered. With parameters (to,
// amount), a first argument named amount gives "expected argument name to at position 0, called
// with amount". A positional argument is checked only when it is a bare variable, which must bear
// the parameter's name; a literal or a call passes. The loop ends at the shorter list, so a wrong
// number of arguments is not reported here.
tl::expected<void, UlvoError> match_argument_names(std::span<const std::string> params,
                                                   std::span<const velk::ast::NamedValue> args,
                                                   ScopedArgument scoped) {
    std::string messages;
    for (std::size_t i = 0; i < args.size() && i < params.size(); ++i) {
        const auto& arg = args[i];
        if (!arg.name.empty()) {
            if (arg.name != params[i]) {
                messages +=
                    fmt::format("expected argument name {} at position {}, called with {}; ",
                                params[i], i, arg.name);
            }
            continue;
        }
        const auto* n = arg.value.node.get<ExprKind::Name>();
        if (n == nullptr) {
            continue;
        }
        // Returning from here drops the mismatches collected so far: the scope error is reported
        // alone.
        if (n->id.scope.value) {
            if (scoped == ScopedArgument::NotAllowed) {
                return tl::unexpected(UlvoError::InvalidScope(fmt::format(
                    "scope is not allowed when referencing variables: {}", *n->id.scope.value)));
            }
            return tl::unexpected(UlvoError::NotImplemented(
                fmt::format("namespaces are not supported yet: {}::", *n->id.scope.value)));
        }
        if (n->id.name != params[i]) {
            messages += fmt::format("no argument name provided for argument {} at position {}; ",
                                    params[i], i);
        }
    }
    if (!messages.empty()) {
        // Each message ends in "; ", so the last two characters are cut; the string is not empty
        // here, so it holds at least those.
        messages.resize(messages.size() - 2);
        return tl::unexpected(UlvoError::InvalidArgument(std::move(messages)));
    }
    return {};
}

namespace expr_detail {

std::string source_text(const ExprKind& e) {
    return velk::ast::to_text(e);
}

std::string debug_text(const Expr& e) {
    return velk::ast::debug(e);
}

tl::expected<std::optional<RegisterId>, LocatedErrors> as_bool(const Frame& f, RegisterId reg,
                                                               const Type& ty) {
    if (ty == Type::Bool()) {
        return reg;
    }
    // Neither error nor instruction: the empty optional inside a successful result leaves the
    // message to the caller.
    if (!ty.is_primitive() && !ty.is(Type::Kind::Class)) {
        return std::optional<RegisterId>();
    }
    RegisterId b = f.create_register(Type::Bool());
    EXPR_CHECK(f.emit(&InstructionBuilder::bool_, b, reg));
    return b;
}

} // namespace expr_detail

ExprResult codegen_expr(const velk::ast::Expr& expr, const Frame& frame) {
    const auto& log = compiler_log();
    // The debug text of a whole tree is costly to build, so it is made only when trace is on.
    if (log->should_log(spdlog::level::trace)) {
        log->trace("codegen_expr({})", debug_text(expr));
    }
    // The version check runs before any case, so a node the engine version does not accept emits
    // nothing itself.
    if (auto bad = expr.node.valid_version(frame.version())) {
        return tl::unexpected(LocatedErrors::from_error(*bad));
    }
    return velk::ast::visit(
        [&](const auto& n) -> ExprResult {
            using N = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<N, ExprKind::BoolOp>) {
                return boolop(expr, n, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::BinOp>) {
                return binop(expr, n, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::UnaryOp>) {
                return unaryop(expr, n, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::Compare>) {
                return compare(expr, n, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::Attribute>) {
                return attribute(expr, n, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::Subscript>) {
                return subscript(expr, n, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::Name>) {
                return name(expr, n, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::Slice>) {
                return fail_at(
                    UlvoError::InvalidType("slice can't be used as expression outside of [index]"),
                    expr.location);
            } else if constexpr (std::is_same_v<N, ExprKind::SelfObj>) {
                return self_obj(expr, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::Haskey>) {
                return haskey(expr, n, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::Array>) {
                return array(expr, n, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::Map>) {
                return map(expr, n, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::Constant>) {
                return constant(expr, n, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::Struct>) {
                return struct_(expr, n, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::Fstr>) {
                return fstr(expr, n, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::Make> ||
                                 std::is_same_v<N, ExprKind::Build> ||
                                 std::is_same_v<N, ExprKind::Dezornize>) {
                return constructor(expr, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::If>) {
                return ternary(expr, n, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::Call>) {
                return call(expr, n, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::Builtins>) {
                return builtins_call(expr, n, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::Environment>) {
                return environment(expr, n, frame);
            } else if constexpr (std::is_same_v<N, ExprKind::Invocation>) {
                return invocation(expr, n, frame);
            } else {
                // A node type missing from the chain stops the build here instead of being
                // compiled as an asset call.
                static_assert(std::is_same_v<N, ExprKind::AssetCall>);
                return asset_call(expr, n, frame);
            }
        },
        expr.node);
}

ExprResult codegen_expr(const velk::ast::Expr& expr, Module& module, FunctionId function,
                        const ScopedIdent& scope, std::optional<RegisterId> receiver,
                        std::span<const Type> expected, const ExprFlags& flags) {
    return codegen_expr(expr, Frame{module, function, scope, receiver, expected, flags});
}

ValueResult codegen_value(const velk::ast::Expr& expr, const Frame& frame,
                          const velk::ast::Location& at) {
    // The location `at` serves only the wrong-count error; errors from compiling the expression
    // keep their own.
    EXPR_TRY(auto list, codegen_expr(expr, frame));
    return require_one(list, at);
}

} // namespace ulvo::codegen
