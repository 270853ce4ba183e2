#pragma once

#include <vector>

#include "parser/ast/ast.h"

namespace velk::ast {

// The parts of an attribute chain such as a.b.c in source order, each a copy with its span.
std::vector<Box<Expr>> attrs_to_vec(const Expr& expr);

// Fits a constant value to its declared type (hex bytes, named structs, sized arrays); the
// result keeps the value's span.
Expr set_constant_type(const Expr& value, const VarType& declared);

} // namespace velk::ast
