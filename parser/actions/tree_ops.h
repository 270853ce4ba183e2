#pragma once

// The syntax-tree services the grammar actions lean on, behind one small header so the
// actions read the same whichever component provides them.

#include <string>
#include <vector>

#include "parser/ast/ast.h"

namespace velk::parser::actions {

// Source-like text of an expression (error texts of the checks).
std::string expr_display(const ast::ExprKind& expr);
// Structural text of a located expression.
std::string expr_debug(const ast::Expr& expr);
// The parts of an attribute chain in source order, nested chains flattened; any other
// expression is its own single part. Parts are copies with their spans.
std::vector<ast::Expr> attribute_parts(const ast::Expr& expr);
// An expression fitted to a declared type: numbers to bytes, untyped arrays and unnamed
// structs given the type's name, size and element type.
ast::Expr fit_constant_to_type(const ast::Expr& expr, const ast::VarType& type);

} // namespace velk::parser::actions
