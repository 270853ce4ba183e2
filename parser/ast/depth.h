#pragma once

#include <cstddef>

#include "parser/ast/ast.h"

namespace velk::ast {

// Deepest nesting of statements, expressions and types, counted without recursion. Trees from
// the parser are refused past a limit, so that the recursive forms and copies stay within the
// call stack.
std::size_t nesting_depth(const VelkFile& file);
std::size_t nesting_depth(const Expr& expr);

} // namespace velk::ast
