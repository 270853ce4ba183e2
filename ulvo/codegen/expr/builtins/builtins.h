#pragma once

// The meeting point of the expression compiler and the built-in call families: standard
// functions and per-type methods, hash and signature built-ins, invocation and environment
// functions, type conversions and type methods, asset methods, make/build/dezornize and the
// reserved functions. The expression compiler checks the shape of the call (a call node, a
// plain name, no scope) and hands every candidate here; the families decide, from their
// tables, whether the name is theirs.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "parser/ast/ast.h"
#include "ulvo/codegen/expr/expr.h"

namespace ulvo::codegen::builtins {

// Where the expression compiler asks.
enum class Site : std::uint8_t {
    // A call `f(args)` by an unscoped name, before events, reserved names, interfaces and
    // routines are tried: standard functions (by dunder name when `object` is set, else by
    // name) and type conversions, with their argument-count checks.
    Function,
    // A call whose name no standard function, conversion or event claimed: the reserved
    // functions.
    Reserved,
    // `value.m(args)` inside an expression, `value` of a built-in type (not a class or an
    // interface): standard functions by dunder or of the object's type, then type methods,
    // with their argument-count and name checks. Not a built-in: the caller fails with
    // "{} is not defined for type {}".
    TypeMethod,
    // `value.m(args)` as a statement: standard methods only (the caller tries interface
    // endpoints and class methods next). Errors of the checks are located at the method name.
    MethodStatement,
    // A `Builtins` expression: hash and signature built-ins, with the count and name checks.
    Builtins,
    // An `AssetCall` expression in an asset logic: asset methods of the engine version, with
    // the count and name checks.
    AssetCall,
    // `environment.f(args)`.
    Environment,
    // `invocation.f(args)`, or the bare `invocation` (empty name, no call).
    Invocation,
    // The constructor expressions; `expr` is the Make, Build or Dezornize node.
    Make,
    Build,
    Dezornize,
    // A value already in `object` converted to the type named by `name` ("I64", "U256", ...).
    Convert,
};

// One candidate built-in call. Arguments and outputs are not compiled yet.
struct Request {
    Site site;
    // The expression being compiled (the Call, Builtins, AssetCall, Environment, Invocation,
    // Attribute, Make, Build or Dezornize node); errors the Parts locate "at the call" use it.
    const velk::ast::Expr& expr;
    // The call node, when the site has one.
    const velk::ast::ExprKind::Call* call = nullptr;
    // The located called name (the call's `func`), when the site has one.
    const velk::ast::Expr* func = nullptr;
    // The called name without scope; empty for the constructors and the bare invocation.
    std::string_view name = {};
    // The object of a method-style call, already compiled; the value to convert for Convert.
    std::optional<RegisterId> object = {};
    std::span<const velk::ast::NamedValue> args = {};
    std::span<const velk::ast::Expr> outputs = {};
};

// Not a built-in of the site: nullopt. Otherwise the call's registers, or its errors.
using Result = std::optional<ExprResult>;

// The dunder name of the standard function that source calls by `name` ("len" gives
// "__len__"); none for other names. A routine call by such a name looks for the class's
// dunder method.
std::optional<std::string> standard_dunder(std::string_view name);

// Lowers the request when it names a built-in of its site. `frame` is the caller's frame:
// scope, receiver, expected types and flags of the enclosing expression.
Result lower(const Frame& frame, const Request& request);

} // namespace ulvo::codegen::builtins
