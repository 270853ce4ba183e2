#pragma once

#include <string>

#include "parser/ast/ast.h"

namespace ulvo {

// The display text and the debug form of a syntax-tree expression, as constants and
// superglobals write the expressions they hold.
std::string expr_text(const velk::ast::ExprKind& expr);
std::string expr_debug(const velk::ast::ExprKind& expr);
std::string expr_debug(const velk::ast::Expr& expr);

} // namespace ulvo
