/*
 * Turns the symbols on top of the parser's stack into one expression or type symbol per reduction.
 * Steps for a single symbol read it through top_value and rewrite its entry in place; the others
 * take their symbols in written order and build a result that spans from the first to the last.
 * Nothing is kept between steps: all input and output goes through the context c.
 */
#include "parser/actions/steps_expr.h"

namespace velk::parser::steps {

Outcome s157(C& c) {
    // The token only moves the start of the span; the type's value passes on without a new node.
    auto [rb, t] = take<kind::token, kind::type>(c);
    return flat<kind::type>(c, rb.start, t.end, std::move(t.value));
}

// Atoms.
Outcome s163(C& c) {
    // The text leaves the entry before the rewrite replaces the token that holds it.
    std::string text = moved_text(top_value<kind::token>(c).text);
    return rewrite_top_text_constant<ast::Constant::Str>(c, std::move(text));
}
Outcome s166(C& c) {
    std::string text = moved_text(top_value<kind::token>(c).text);
    return rewrite_top_text_constant<ast::Constant::Number>(c, std::move(text));
}
Outcome s183(C& c) {
    top_value<kind::token>(c);
    return rewrite_top_expr(c, ExprKind::SelfObj{});
}

// NameOrSubscript := IdentifierName SubscriptChain.
Outcome s193(C& c) {
    auto [n, chain] = take<kind::identifier, kind::expr_chain>(c);
    const Location start = n.start;
    const Location end = chain.end;
    return expr_node(c, start, end,
                     ExprKind::Subscript{std::move(n.value), std::move(chain.value)});
}
Outcome s202(C& c) {
    auto [atom, q] = take<kind::expr, kind::token>(c);
    const Location start = atom.start;
    const Location end = q.end;
    return expr_node(c, start, end, ExprKind::Haskey{Box<Expr>(std::move(atom.value))});
}
// "(" FullExpression ")": the inner node unchanged, the symbol spanning the parentheses.
Outcome s204(C& c) {
    auto [lp, e, rp] = take<kind::token, kind::expr, kind::token>(c);
    return flat<kind::expr>(c, lp.start, rp.end, std::move(e.value));
}

// CaptureCall.
Outcome s319(C& c) {
    // The captures come first in the source, but a::call takes the callee before them. The final
    // false is the flag that function_call sets from its optional leading "sweep", which this form
    // does not have.
    auto [lp, outs, arrow, callee, lp2, args, rp] =
        take<kind::token, kind::expr_list, kind::token, kind::expr, kind::token, kind::named_values,
             kind::token>(c);
    return node<kind::expr>(c, lp.start, rp.end,
                            a::call(lp.start, rp.end, std::move(callee.value),
                                    std::move(outs.value), std::move(args.value), false));
}

// Unary := UnaryOperator Unary.
Outcome s366(C& c) {
    auto [op, e] = take<kind::unaryop, kind::expr>(c);
    const Location start = op.start;
    const Location end = e.end;
    return expr_node(c, start, end, a::unary_op(op.value, std::move(e.value)));
}

Outcome s459(C& c) {
    auto [bang, e] = take<kind::token, kind::expr>(c);
    const Location start = bang.start;
    const Location end = e.end;
    // The operator is fixed here because the symbol is a plain token; s366 reads it from a unaryop
    // symbol instead.
    return expr_node(c, start, end, a::unary_op(ast::Unaryop::Not, std::move(e.value)));
}

Outcome s600(C& c) {
    auto [kw, lp, e, rp] = take<kind::token, kind::token, kind::expr, kind::token>(c);
    return node<kind::expr>(
        c, kw.start, rp.end,
        superglobal(kw.start, rp.end,
                    ast::Superglobal(ast::Superglobal::Actor{Box<Expr>(std::move(e.value))})));
}

Outcome s617(C& c) {
    // The test stands in the middle: in (a if b else c), t is a, test is b and f is c, and the If
    // node takes them in that order, not test first. Unlike s204, the node itself spans the
    // parentheses.
    auto [lp, t, kw_if, test, kw_else, f, rp] =
        take<kind::token, kind::expr, kind::token, kind::expr, kind::token, kind::expr,
             kind::token>(c);
    const Location start = lp.start;
    const Location end = rp.end;
    return expr_node(c, start, end,
                     ExprKind::If{Box<Expr>(std::move(t.value)), Box<Expr>(std::move(test.value)),
                                  Box<Expr>(std::move(f.value))});
}

// TypeName.
Outcome s646(C& c) {
    Expr& name = top_value<kind::expr>(c);
    if (auto* n = name.node.get<ExprKind::Name>()) {
        // The usual case, without the moves of the whole expression: the name is moved into
        // the type before the entry's expression goes.
        return rewrite_top<kind::type>(c, VarType::Atomic{std::move(n->id)});
    }
    // name refers into the entry that is about to be rewritten, so the expression moves to a local
    // first. Expressions other than a plain Name come here, and a::atomic_type decides what type
    // they give.
    Expr moved = std::move(name);
    return rewrite_top_result<kind::type>(c, a::atomic_type(std::move(moved)));
}
Outcome s655(C& c) {
    auto [kw, lp, t, comma, e, rp] =
        take<kind::token, kind::token, kind::type, kind::token, kind::expr, kind::token>(c);
    const Location start = kw.start;
    const Location end = rp.end;
    return expr_node(c, start, end,
                     ExprKind::Dezornize{std::move(t.value), Box<Expr>(std::move(e.value))});
}

} // namespace velk::parser::steps
