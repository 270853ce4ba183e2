#include "ulvo/codegen/expr/builtins/builtins.h"

#include <fmt/format.h>

#include "ulvo/codegen/expr/builtins/assets.h"
#include "ulvo/codegen/expr/builtins/digest.h"
#include "ulvo/codegen/expr/builtins/interaction.h"
#include "ulvo/codegen/expr/builtins/make.h"
#include "ulvo/codegen/expr/builtins/reserved.h"
#include "ulvo/codegen/expr/builtins/standard.h"
#include "ulvo/codegen/expr/builtins/typeconv.h"

namespace ulvo::codegen {

namespace builtins {

namespace {

namespace ast = velk::ast;

Exprs values_of(std::span<const ast::NamedValue> args) {
    Exprs out;
    out.reserve(args.size());
    for (const auto& a : args) {
        out.push_back(a.value);
    }
    return out;
}

Exprs copied(std::span<const ast::Expr> exprs) {
    return Exprs(exprs.begin(), exprs.end());
}

std::vector<ast::NamedValue> named(std::span<const ast::NamedValue> args) {
    return {args.begin(), args.end()};
}

ExprResult one(tl::expected<RegisterId, LocatedErrors> r) {
    if (!r) {
        return tl::unexpected(std::move(r.error()));
    }
    return one_register(*r);
}

// The count and names of a call's arguments against a family's parameter names; the errors
// are located at `at`. `count_text` takes the name, the expected and the given count.
tl::expected<void, LocatedErrors> check_arguments(const Request& q,
                                                  const std::vector<std::string>& params,
                                                  std::string_view count_text,
                                                  ScopedArgument scoped, const ast::Location& at) {
    if (q.args.size() != params.size()) {
        return fail_at(UlvoError::InvalidArgument(fmt::format(fmt::runtime(count_text), q.name,
                                                              params.size(), q.args.size())),
                       at);
    }
    if (auto ok = match_argument_names(params, q.args, scoped); !ok) {
        return fail_at(ok.error(), at);
    }
    return {};
}

// A standard function or per-type method called on an object, as a method call inside an
// expression or as a statement; nullopt when the name is neither.
Result standard_method(const Frame& f, const Request& q, ScopedArgument scoped,
                       const ast::Location& at) {
    auto ty = f.type_of(*q.object);
    if (!ty) {
        return tl::unexpected(std::move(ty.error()));
    }
    if (!standard::standard_function_id_by_dunder(q.name) &&
        !standard::is_stdlib_function(*ty, q.name)) {
        return std::nullopt;
    }
    auto params = standard::arg_names(*ty, q.name);
    if (!params) {
        return fail(params.error());
    }
    if (auto ok = check_arguments(
            q, *params, "standard function {} requires {} arguments, called with {}", scoped, at);
        !ok) {
        return tl::unexpected(std::move(ok.error()));
    }
    return standard::codegen(f.module, f.function, f.scope, q.object, q.name, values_of(q.args));
}

// A method the compiler defines on a type (the actor identifier's methods).
Result type_method(const Frame& f, const Request& q) {
    auto ty = f.type_of(*q.object);
    if (!ty) {
        return tl::unexpected(std::move(ty.error()));
    }
    auto def = type_methods::defined_method(*ty, q.name);
    if (!def) {
        return std::nullopt;
    }
    const ast::Location& at = q.expr.location;
    if (!q.outputs.empty()) {
        if (q.outputs.size() != def->returns.size()) {
            return fail_at(UlvoError::InvalidArgument(
                               fmt::format("'{}' returns {} value(s), but {} were captured", q.name,
                                           def->returns.size(), q.outputs.size())),
                           at);
        }
        for (std::size_t k = 0; k < q.outputs.size(); ++k) {
            const auto* n = q.outputs[k].node.get<ast::ExprKind::Name>();
            if (n == nullptr) {
                return fail_at(UlvoError::InvalidArgument(fmt::format(
                                   "return capture for '{}' must be a simple name", q.name)),
                               at);
            }
            if (n->id.name != def->returns[k].first) {
                return fail_at(
                    UlvoError::InvalidArgument(fmt::format("expected return name '{}', found '{}'",
                                                           def->returns[k].first, n->id.name)),
                    at);
            }
        }
    }
    RegisterIdList regs{*q.object};
    const Frame args_frame = f.with_expected({});
    for (std::size_t i = 0; i < q.args.size(); ++i) {
        const auto& a = q.args[i];
        if (i < def->args.size() && !a.name.empty() && a.name != def->args[i].first) {
            return fail_at(UlvoError::InvalidArgument(
                               fmt::format("expected argument name '{}' at position {}, called "
                                           "with '{}'",
                                           def->args[i].first, i, a.name)),
                           at);
        }
        auto got = codegen_expr(a.value, args_frame);
        if (!got) {
            return tl::unexpected(std::move(got.error()));
        }
        regs.insert(regs.end(), got->begin(), got->end());
    }
    return def->codegen(f.module, f.function, regs).map_error([&](LocatedErrors e) {
        return e.locate_if_none(at);
    });
}

// A call by plain name: a standard function (by dunder on an object), else a conversion.
Result function_call(const Frame& f, const Request& q) {
    const bool known = q.object ? standard::standard_function_id_by_dunder(q.name).has_value()
                                : standard::standard_function_id_by_name(q.name).has_value();
    if (known) {
        return standard::codegen(f.module, f.function, f.scope, q.object, q.name, values_of(q.args))
            .map_error([&](LocatedErrors e) { return e.locate_if_none(q.expr.location); });
    }
    if (!typeconv::is_typeconv_function(q.name)) {
        return std::nullopt;
    }
    // Conversions that may go without an argument take the first of several.
    const bool bare = typeconv::is_allowed_without_arguements(q.name);
    if (!bare && q.args.size() != 1) {
        return fail_at(UlvoError::InvalidArgument(fmt::format(
                           "type conversion functions take 1 argument, {} given", q.args.size())),
                       q.expr.location);
    }
    const ast::Expr* argument = q.args.empty() ? nullptr : &q.args.front().value;
    return one(typeconv::codegen(f.module, f.function, f.scope, q.name, argument));
}

Result reserved_call(const Frame& f, const Request& q) {
    auto which = reserved::from_string(q.name);
    if (!which) {
        return std::nullopt;
    }
    const reserved::CallContext context{f.module,   f.function, f.scope,
                                        f.receiver, f.expected, f.flags};
    return reserved::codegen(*which, q.expr, context);
}

// A call of a family whose parameter names the call must match: the count and the names are
// checked at the call, then `lower` compiles the argument values and the outputs.
template <class Lower>
Result checked_call(const Request& q,
                    const tl::expected<std::vector<std::string>, UlvoError>& params,
                    std::string_view count_text, Lower&& lower) {
    if (!params) {
        return fail(params.error());
    }
    if (auto ok =
            check_arguments(q, *params, count_text, ScopedArgument::NotAllowed, q.expr.location);
        !ok) {
        return tl::unexpected(std::move(ok.error()));
    }
    return lower(values_of(q.args), copied(q.outputs));
}

Result digest_call(const Frame& f, const Request& q) {
    if (!is_builtin_function(q.name)) {
        return std::nullopt;
    }
    return checked_call(
        q, arg_names(q.name), "builtin function {} requires {} arguments, called with {}",
        [&](const Exprs& args, const Exprs& outputs) {
            return builtins::codegen(f.module, f.function, f.scope, q.name, args, outputs);
        });
}

Result asset_call(const Frame& f, const Request& q) {
    const Version version = f.version();
    if (!assets::is_asset_method(q.name, version)) {
        return std::nullopt;
    }
    return checked_call(q, assets::arg_names(q.name, version),
                        "asset method {} requires {} arguments, called with {}",
                        [&](const Exprs& args, const Exprs& outputs) {
                            return assets::codegen(f.module, f.function, f.scope, q.name, args,
                                                   outputs);
                        });
}

} // namespace

std::optional<std::string> standard_dunder(std::string_view name) {
    if (!standard::standard_function_id_by_name(name)) {
        return std::nullopt;
    }
    return fmt::format("__{}__", name);
}

Result lower(const Frame& frame, const Request& request) {
    const Frame& f = frame;
    const Request& q = request;
    switch (q.site) {
    case Site::Function:
        return function_call(f, q);
    case Site::Reserved:
        return reserved_call(f, q);
    case Site::TypeMethod:
        if (auto r = standard_method(f, q, ScopedArgument::NotAllowed, q.expr.location)) {
            return r;
        }
        return type_method(f, q);
    case Site::MethodStatement:
        return standard_method(f, q, ScopedArgument::NotSupported, q.func->location);
    case Site::Builtins:
        return digest_call(f, q);
    case Site::AssetCall:
        return asset_call(f, q);
    case Site::Environment:
        return environment::codegen(f.module, f.function, f.scope, q.name, named(q.args),
                                    copied(q.outputs));
    case Site::Invocation:
        if (q.call == nullptr) {
            return invocation::codegen(f.module, f.function, f.scope, std::nullopt, {}, {});
        }
        return invocation::codegen(f.module, f.function, f.scope, q.name, named(q.args),
                                   copied(q.outputs));
    case Site::Make:
    case Site::Build:
    case Site::Dezornize: {
        const make::ExprContext context{f.scope, f.receiver, f.expected, f.flags};
        if (q.site == Site::Make) {
            return make::make_expr(f.module, f.function, context, q.expr);
        }
        if (q.site == Site::Build) {
            return make::build_expr(f.module, f.function, context, q.expr);
        }
        return make::dezornize_expr(f.module, f.function, context, q.expr);
    }
    case Site::Convert:
        return one(typeconv::codegen_convert(f.module, f.function, f.scope, q.name, *q.object));
    }
    return std::nullopt;
}

} // namespace builtins
} // namespace ulvo::codegen
