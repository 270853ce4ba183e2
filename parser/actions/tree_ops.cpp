/*
 * Forwards to the syntax tree's own functions; only the splitting of attribute chains adds a step,
 * turning boxed parts into a plain list.
 */
#include "parser/actions/tree_ops.h"

#include "parser/ast/forms.h"
#include "parser/ast/queries.h"
#include "parser/ast/text.h"

namespace velk::parser::actions {

std::string expr_display(const ast::ExprKind& expr) {
    return ast::to_text(expr);
}

std::string expr_debug(const ast::Expr& expr) {
    return ast::debug(expr);
}

std::vector<ast::Expr> attribute_parts(const ast::Expr& expr) {
    std::vector<ast::Box<ast::Expr>> boxed = ast::attrs_to_vec(expr);
    std::vector<ast::Expr> parts;
    parts.reserve(boxed.size());
    for (auto& b : boxed) {
        // The boxes are local to this call, so their nodes can be moved out; order is kept.
        parts.push_back(std::move(*b));
    }
    return parts;
}

ast::Expr fit_constant_to_type(const ast::Expr& expr, const ast::VarType& type) {
    return ast::set_constant_type(expr, type);
}

} // namespace velk::parser::actions
