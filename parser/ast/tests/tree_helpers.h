#pragma once

// Small builders for syntax-tree fixtures.

#include "parser/ast/ast.h"

namespace velk::ast::testing {

inline Location loc(std::uint32_t r, std::uint32_t c) {
    return Location(r, c);
}

inline Expr at(std::uint32_t r, std::uint32_t c, std::uint32_t r2, std::uint32_t c2, ExprKind k) {
    return Expr(Location(r, c), Location(r2, c2), std::move(k));
}
inline Expr here(ExprKind k) {
    return Expr(Location(), Location(), std::move(k));
}

inline ExprKind name(std::string n) {
    return ExprKind::from(n);
}
inline ExprKind num(std::string n) {
    return ExprKind::Constant{Constant(Constant::Number{n})};
}
inline ExprKind str(std::string s) {
    return ExprKind::Constant{Constant(Constant::Str{s})};
}
inline ExprKind boolean(bool b) {
    return ExprKind::Constant{Constant(Constant::Bool{b})};
}
inline ExprKind sender() {
    return ExprKind::Constant{Constant(Constant::Superglobal{Superglobal(Superglobal::Sender{})})};
}
inline ExprKind logic() {
    return ExprKind::Constant{Constant(Constant::Superglobal{Superglobal(Superglobal::Logic{})})};
}
inline ExprKind call(ExprKind func, std::vector<NamedValue> args = {},
                     std::vector<Expr> outputs = {}) {
    return ExprKind::Call{here(std::move(func)), std::move(outputs), std::move(args), false, false};
}
inline NamedValue arg(std::string n, ExprKind v) {
    return NamedValue{std::move(n), here(std::move(v))};
}

inline VarType atomic(std::string n) {
    return VarType::Atomic{ScopedIdent::from(n)};
}

inline Stmt stmt(std::uint32_t r, std::uint32_t c, std::uint32_t r2, std::uint32_t c2, StmtKind k) {
    return Stmt(Location(r, c), Location(r2, c2), std::move(k));
}

inline Stmt here(StmtKind k) {
    return Stmt(Location(), Location(), std::move(k));
}

} // namespace velk::ast::testing
