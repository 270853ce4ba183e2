/*
 * Forwards to the syntax tree's own printers, so an expression held in a constant reads as the
 * parser library writes it.
 */
#include "ulvo/types/expr_text.h"

#include "parser/ast/forms.h"
#include "parser/ast/text.h"

namespace ulvo {

std::string expr_text(const velk::ast::ExprKind& expr) {
    return velk::ast::to_text(expr);
}

std::string expr_debug(const velk::ast::ExprKind& expr) {
    return velk::ast::debug(expr);
}

std::string expr_debug(const velk::ast::Expr& expr) {
    return velk::ast::debug(expr);
}

} // namespace ulvo
