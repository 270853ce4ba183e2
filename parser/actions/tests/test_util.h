#pragma once

// Helpers for the grammar tests: parsing with a readable failure, and a compact prefix
// form of expressions so that tree shapes read at a glance.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "parser/actions/grammar.h"
#include "parser/ast/ast.h"

namespace velk::parser::testing {

inline ast::VelkFile parse_ok(std::string_view text) {
    auto f = parse(text);
    if (!f) {
        ADD_FAILURE() << "parse failed: " << f.error().message() << "\nsource:\n" << text;
        return ast::VelkFile{};
    }
    return std::move(*f);
}

inline std::string parse_error(std::string_view text) {
    auto f = parse(text);
    if (f) {
        ADD_FAILURE() << "parse succeeded unexpectedly:\n" << text;
        return {};
    }
    return f.error().message();
}

inline ast::Expr expr_ok(std::string_view text) {
    auto e = parse_expr(text);
    if (!e) {
        ADD_FAILURE() << "parse_expr failed: " << e.error().message() << " for " << text;
        return ast::Expr(ast::Location{}, ast::Location{}, ast::ExprKind::from("<error>"));
    }
    return std::move(*e);
}

/// The only statement of a file made of the header and `body`.
inline ast::Stmt only_statement(std::string_view body) {
    ast::VelkFile f = parse_ok("velk m\n" + std::string(body));
    if (f.body.size() != 1) {
        ADD_FAILURE() << "expected one statement, got " << f.body.size();
        return ast::Stmt(ast::Location{}, ast::Location{}, ast::StmtKind(ast::StmtKind::Pass{}));
    }
    return std::move(f.body.front());
}

/// Prefix form: names and literals as written, operators as (op a b), other nodes as
/// (Kind parts...).
std::string shape(const ast::Expr& e);
std::string shape(const ast::VarType& t);

inline std::string span(const ast::Location& a, const ast::Location& b) {
    return std::to_string(a.row) + ":" + std::to_string(a.column) + "-" + std::to_string(b.row) +
           ":" + std::to_string(b.column);
}
template <typename T> std::string span(const ast::Located<T>& l) {
    return span(l.location, l.end_location);
}

} // namespace velk::parser::testing
