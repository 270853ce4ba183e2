#pragma once

// Shared pieces of the expression compiler's cases; not used outside ulvo/codegen/expr/.

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "ulvo/codegen/expr/expr.h"
#include "ulvo/codegen/expr/fail.h"

namespace ulvo::codegen::expr_detail {

using velk::ast::Expr;
using velk::ast::ExprKind;
using velk::ast::Location;

inline LocatedErrors errors(LocatedErrors e) {
    return e;
}
inline LocatedErrors errors(const LocatedError& e) {
    return LocatedErrors(e);
}
inline LocatedErrors errors(const UlvoError& e) {
    return LocatedErrors(e);
}

#define EXPR_CAT2(a, b) a##b
#define EXPR_CAT(a, b) EXPR_CAT2(a, b)
// Binds the value of a fallible call or returns its errors (as LocatedErrors).
#define EXPR_TRY(decl, call)                                                                       \
    auto EXPR_CAT(expr_try_, __LINE__) = (call);                                                   \
    if (!EXPR_CAT(expr_try_, __LINE__)) {                                                          \
        return tl::unexpected(::ulvo::codegen::expr_detail::errors(                                \
            std::move(EXPR_CAT(expr_try_, __LINE__)).error()));                                    \
    }                                                                                              \
    decl = std::move(*EXPR_CAT(expr_try_, __LINE__))
// Returns the errors of a fallible call without value.
#define EXPR_CHECK(call)                                                                           \
    do {                                                                                           \
        auto expr_check_ = (call);                                                                 \
        if (!expr_check_) {                                                                        \
            return tl::unexpected(                                                                 \
                ::ulvo::codegen::expr_detail::errors(std::move(expr_check_).error()));             \
        }                                                                                          \
    } while (false)

// The identifier type of labels, routine pointers, senders and logic identifiers.
inline Type identifier_type() {
    return Type::Identifier();
}

// Source text and debug form of tree nodes, as messages show them.
std::string source_text(const ExprKind& e);
std::string debug_text(const Expr& e);

// A register of type Bool holding the truth of `reg`: itself when it is a Bool, BOOL of it
// when its type is primitive or a class, else nullopt (the caller reports the type).
tl::expected<std::optional<RegisterId>, LocatedErrors> as_bool(const Frame& f, RegisterId reg,
                                                               const Type& ty);

// The Bytes constant of the hex digits after a number literal's first two characters.
tl::expected<Constant, UlvoError> hex_bytes_constant(const std::string& text);
// 0 or 1 of an integer constant (true for 1); none for anything else.
std::optional<bool> small_constant(const Constant& c);
// PMAKE (and INCR) for 0 and 1, else a constant-table load.
ExprResult constant_value(const Frame& f, const Constant& c);

// An event value built from the event's name and its fields: positional ones by slot, named
// ones by entry name (no positional one after a named one).
ValueResult event_value(const Frame& f, const ScopedIdent& name,
                        const std::vector<velk::ast::NamedValue>& fields);

// Checks the outputs listed on a call against the callee's result names; they bind nothing.
// The messages name the callee as an interface call's endpoint or as a function.
tl::expected<void, LocatedErrors> check_outputs(const ExprKind::Call& call, const Location& at,
                                                const std::vector<NamedType>& returns,
                                                bool interface, std::string_view callee);

// The cases of codegen_expr, one per family.
ExprResult boolop(const Expr& e, const ExprKind::BoolOp& n, const Frame& f);
ExprResult binop(const Expr& e, const ExprKind::BinOp& n, const Frame& f);
ExprResult unaryop(const Expr& e, const ExprKind::UnaryOp& n, const Frame& f);
ExprResult compare(const Expr& e, const ExprKind::Compare& n, const Frame& f);

ExprResult name(const Expr& e, const ExprKind::Name& n, const Frame& f);
ExprResult self_obj(const Expr& e, const Frame& f);
ExprResult haskey(const Expr& e, const ExprKind::Haskey& n, const Frame& f);
ExprResult attribute(const Expr& e, const ExprKind::Attribute& n, const Frame& f);
ExprResult subscript(const Expr& e, const ExprKind::Subscript& n, const Frame& f);

ExprResult constant(const Expr& e, const ExprKind::Constant& n, const Frame& f);
ExprResult fstr(const Expr& e, const ExprKind::Fstr& n, const Frame& f);
ExprResult array(const Expr& e, const ExprKind::Array& n, const Frame& f);
ExprResult map(const Expr& e, const ExprKind::Map& n, const Frame& f);
ExprResult struct_(const Expr& e, const ExprKind::Struct& n, const Frame& f);

ExprResult ternary(const Expr& e, const ExprKind::If& n, const Frame& f);

ExprResult call(const Expr& e, const ExprKind::Call& n, const Frame& f);
ExprResult builtins_call(const Expr& e, const ExprKind::Builtins& n, const Frame& f);
ExprResult asset_call(const Expr& e, const ExprKind::AssetCall& n, const Frame& f);
ExprResult environment(const Expr& e, const ExprKind::Environment& n, const Frame& f);
ExprResult invocation(const Expr& e, const ExprKind::Invocation& n, const Frame& f);
// Make, Build and Dezornize.
ExprResult constructor(const Expr& e, const Frame& f);

// A routine call: the callee and the CallArgs register of its results.
tl::expected<std::pair<FunctionId, RegisterId>, LocatedErrors> call_expression(const Expr& e,
                                                                               const Frame& f);

// Interface binding Iface(id[, sender]) and interface call value.endpoint(args).
ExprResult interface_binding(const Expr& e, const ExprKind::Call& n, const std::string& iface,
                             const Frame& f);
ExprResult xcall(const Frame& f, RegisterId value, const ScopedIdent& iface, const Expr& call);

} // namespace ulvo::codegen::expr_detail
