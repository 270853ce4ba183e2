#pragma once

// The reduce steps of statements: simple statements, state access, flow, if, for,
// try and switch, and statement lists.

#include "parser/actions/step_support.h"

namespace velk::parser::steps {

// The steps named by the grammar file.
Outcome statement_line(C& c);
Outcome blank_line(C& c);
Outcome first_statement_line(C& c);
Outcome gather_statement_line(C& c);
Outcome s223(C& c);
Outcome s381(C& c);
Outcome s383(C& c);
Outcome s565(C& c);
Outcome s597(C& c);
Outcome s601(C& c);
Outcome s607(C& c);
Outcome s608(C& c);
Outcome s609(C& c);
Outcome s610(C& c);

// The templated steps and what they call: the table instantiates them, in its own file.
namespace {

// Postfix tails, a form line: [tail] "," postfix.
template <std::uint32_t Present> Outcome postfix_tail(C& c) {
    auto [l, t, e] = take_form<Present, kind::postfix_tail, kind::token, kind::expr>(c);
    return grown(c, l, e->end, std::move(t->value),
                 SpannedExpr{e->start, std::move(e->value), e->end});
}

// Named value tails, a form line: [tail] "," name ":" value.
template <std::uint32_t Present> Outcome named_value_tail(C& c) {
    auto [l, t, n, colon, e] = take_form<Present, kind::named_value_tail, kind::token,
                                         kind::identifier, kind::token, kind::expr>(c);
    return grown(c, l, e->end, std::move(t->value),
                 std::make_pair(std::move(n->value), std::move(e->value)));
}

// Else-if chains, a form line: [chain] "else" "if" condition ":" body.
template <std::uint32_t Present> Outcome else_if_chain(C& c) {
    auto [l, el, iff, cond, colon, body] =
        take_form<Present, kind::else_if_chain, kind::token, kind::token, kind::expr, kind::token,
                  kind::stmts>(c);
    return grown(c, l, body->end,
                 ElseIfEntry{el->start, std::move(el->value), std::move(iff->value),
                             std::move(cond->value), std::move(colon->value),
                             std::move(body->value)});
}

// Aliased import lines, a form line: name literal, the literal one of string,
// fstring_start [parts] fstring_end, int, "true" and "false".
template <std::uint32_t Present> Outcome tagged_literal(C& c) {
    auto [name, str, fs, parts, fe, num, yes, no] =
        take_form<Present, kind::identifier, kind::token, kind::token, kind::expr_chain,
                  kind::token, kind::token, kind::token, kind::token>(c);
    const auto [start, end] = taken_span(c);
    return push_result<kind::stmt>(
        c, start, end,
        a::aliased_import(start, end, std::move(name->value),
                          written_literal(str, fs, parts, fe, num, yes, no)));
}

// Append statements, a form line: ["disperse"] "append" "(" arguments ")"; the statement and
// its call, two levels.
template <std::uint32_t Present> Outcome append_statement(C& c) {
    auto [disperse, kw, lp, args, rp] =
        take_form<Present, kind::token, kind::token, kind::token, kind::named_values, kind::token>(
            c);
    const auto [start, end] = taken_span(c);
    c.extra = 1;
    return node<kind::stmt>(
        c, start, end,
        a::append_statement(start, end, disperse.has_value(), std::move(args->value)));
}

// State access: the names taken from the fields, for the code of a block or (observe) for
// none.
inline Outcome state_access(C& c, bool mutate, Location start, Location end, std::vector<Expr> left,
                            std::vector<Located<ast::StateField>> fields, std::optional<Expr> payer,
                            StmtList body) {
    auto names = a::local_names(std::move(left));
    if (!names) [[unlikely]] {
        return refused(names.error());
    }
    if (mutate) {
        return node<kind::stmt>(c, start, end,
                                Stmt(start, end,
                                     StmtKind::MutateOpen{std::move(fields), std::move(*names),
                                                          std::move(payer), std::move(body)}));
    }
    return node<kind::stmt>(
        c, start, end,
        Stmt(start, end, StmtKind::Observe{std::move(fields), std::move(*names), std::move(body)}));
}

// If statements, a form line: "if" test ":" body [else-if chain] ["else" ":" body].
template <std::uint32_t Present> Outcome if_statement(C& c) {
    auto [kw, test, colon, body, chain, el, else_colon, orelse] =
        take_form<Present, kind::token, kind::expr, kind::token, kind::stmts, kind::else_if_chain,
                  kind::token, kind::token, kind::stmts>(c);
    const auto [start, end] = taken_span(c);
    std::vector<ElseIfEntry> chained;
    if (chain) {
        chained = std::move(chain->value);
    }
    c.extra = static_cast<std::uint32_t>(chained.size());
    if (chained.size() > max_nesting) {
        return tl::unexpected(LexicalError::parser_error(nesting_error_text()));
    }
    return node<kind::stmt>(c, start, end,
                            a::if_statement(start, end, std::move(test->value),
                                            std::move(body->value), std::move(chained),
                                            moved_value(orelse)));
}

// For loops, a form line: "for" name [tail] "in" iterated ":" body.
template <std::uint32_t Present> Outcome for_statement(C& c) {
    auto [kw, name, tail, in, iter, colon, body] =
        take_form<Present, kind::token, kind::identifier, kind::name_tail, kind::token, kind::expr,
                  kind::token, kind::stmts>(c);
    const auto [start, end] = taken_span(c);
    std::vector<std::string> targets;
    if (tail) {
        targets.reserve(tail->value.size() + 1);
    }
    targets.push_back(std::move(name->value));
    if (tail) {
        for (auto& [t, n] : tail->value) {
            targets.push_back(std::move(n));
        }
    }
    return stmt_node(
        c, start, end,
        StmtKind::For{std::move(targets), std::move(iter->value), std::move(body->value)});
}

// Catch clauses, a form line: "catch" [exception] ":" body.
template <std::uint32_t Present> Outcome catch_clause(C& c) {
    auto [kw, e, colon, body] =
        take_form<Present, kind::token, kind::expr, kind::token, kind::stmts>(c);
    const auto [start, end] = taken_span(c);
    return flat<kind::catch_clause>(
        c, start, end,
        Located<ast::CatchHandlerData>(
            start, end, ast::CatchHandlerData{moved_value(e), std::move(body->value)}));
}

// Try statements, a form line: "try" ":" body [catches] ["finally" ":" body].
template <std::uint32_t Present> Outcome try_statement(C& c) {
    auto [kw, colon, body, catches, fin, fin_colon, fin_body] =
        take_form<Present, kind::token, kind::token, kind::stmts, kind::catch_clauses, kind::token,
                  kind::token, kind::stmts>(c);
    const auto [start, end] = taken_span(c);
    StmtKind::Try t;
    t.body = std::move(body->value);
    if (catches) {
        t.catch_ = std::move(catches->value);
    }
    if (fin_body) {
        t.finally = std::move(fin_body->value);
    }
    return stmt_node(c, start, end, std::move(t));
}

// One side of an assignment, disperse or gather as a list: an expression and its tail, if
// written.
inline std::vector<Expr> side_list(std::optional<Pop<kind::expr>>& first,
                                   std::optional<Pop<kind::token_expr_list>>& tail) {
    if (!tail) {
        return single(std::move(first->value));
    }
    return a::expression_list(std::move(first->value), std::move(tail->value));
}

// Switch cases, a form line: ("case" value [tail] | "default") ":" body.
template <std::uint32_t Present> Outcome switch_case(C& c) {
    auto [kw, first, tail, dflt, colon, body] =
        take_form<Present, kind::token, kind::expr, kind::token_expr_list, kind::token, kind::token,
                  kind::stmts>(c);
    const auto [start, end] = taken_span(c);
    std::vector<Expr> values;
    if (first) {
        values = side_list(first, tail);
    }
    return flat<kind::switch_case>(
        c, start, end,
        ast::SwitchCaseData{dflt.has_value(), std::move(values), std::move(body->value)});
}

// Initializers, a form line: "=" value [tail]. The values are made in the first taken entry,
// the "=".
template <std::uint32_t Present> Outcome initializer(C& c) {
    auto [eq, first, tail] = take_form<Present, kind::token, kind::expr, kind::token_expr_list>(c);
    const Location end = taken_end(c);
    return flat_in_first<kind::expr_list>(c, end, side_list(first, tail));
}

// Expression statements, a form line: ["generate"] targets [tail] [values], an assignment;
// without values, the expression statement of its one target.
template <std::uint32_t Present> Outcome expression_statement(C& c) {
    auto [gen, first, tail, values] =
        take_form<Present, kind::token, kind::expr, kind::token_expr_list, kind::expr_list>(c);
    const auto [start, end] = taken_span(c);
    if constexpr (!has_symbol<Present>(2) && !has_symbol<Present>(3)) {
        // One expression and no values: the statement, without a list made for it.
        return stmt_node(c, start, end, StmtKind::Expr{std::move(first->value)});
    } else if constexpr (has_symbol<Present>(3)) {
        // Built in its entry, as the action would build it.
        return stmt_node(
            c, start, end,
            StmtKind::Assign{side_list(first, tail), std::move(values->value), gen.has_value()});
    } else {
        return push_result<kind::stmt>(
            c, start, end,
            a::assignment(start, end, gen.has_value(), side_list(first, tail), std::nullopt));
    }
}

// Declaration statements, a form line: ["generate"] storage declaration.
template <std::uint32_t Present> Outcome variable_statement(C& c) {
    auto [gen, storage, decl] =
        take_form<Present, kind::token, kind::storage_class, kind::var_decl>(c);
    const auto [start, end] = taken_span(c);
    c.extra = 1; // paired values make a group of declarations
    return node<kind::stmt>(
        c, start, end,
        a::variable_statement(start, end, gen.has_value(), storage->value, std::move(decl->value)));
}

// Compound assignments, a form line: ["generate"] target operator value.
template <std::uint32_t Present> Outcome augmented_assignment(C& c) {
    auto [gen, target, op, value] =
        take_form<Present, kind::token, kind::expr, kind::operator_, kind::expr>(c);
    const auto [start, end] = taken_span(c);
    return stmt_node(c, start, end,
                     StmtKind::AugAssign{std::move(target->value), op->value,
                                         std::move(value->value), gen.has_value()});
}

// Increments and decrements, a form line: ["generate"] target ("++" | "--").
template <std::uint32_t Present> Outcome step_statement(C& c) {
    auto [gen, target, incr, decr] =
        take_form<Present, kind::token, kind::expr, kind::token, kind::token>(c);
    const auto [start, end] = taken_span(c);
    using Kind = std::conditional_t<has_symbol<Present>(2), StmtKind::Incr, StmtKind::Decr>;
    return node<kind::stmt>(
        c, start, end, Stmt(start, end, StmtKind(Kind{std::move(target->value), gen.has_value()})));
}

// Emit statements, a form line: "emit" value ["->" address].
template <std::uint32_t Present> Outcome emit_statement(C& c) {
    auto [kw, value, arrow, address] =
        take_form<Present, kind::token, kind::expr, kind::token, kind::expr>(c);
    const auto [start, end] = taken_span(c);
    return stmt_node(c, start, end, StmtKind::Emit{std::move(value->value), moved_value(address)});
}

// Named return values in parentheses, a form line: "(" name ":" value [tail] ")".
template <std::uint32_t Present> Outcome return_values(C& c) {
    auto [lp, name, colon, value, tail, rp] =
        take_form<Present, kind::token, kind::identifier, kind::token, kind::expr,
                  kind::named_value_tail, kind::token>(c);
    const auto [start, end] = taken_span(c);
    Alt<kind::return_values> list;
    if (tail) {
        list.reserve(tail->value.size() + 1);
    }
    list.emplace_back(std::move(name->value), std::move(value->value));
    if (tail) {
        for (auto& [t, pair] : tail->value) {
            list.push_back(std::move(pair));
        }
    }
    return flat<kind::return_values>(c, start, end, std::move(list));
}

template <typename Kind> Outcome lone_keyword(C& c) {
    auto [kw] = take<kind::token>(c);
    return node<kind::stmt>(c, kw.start, kw.end, Stmt(kw.start, kw.end, StmtKind(Kind{})));
}

template <typename Kind> Outcome keyword_call(C& c) {
    auto [kw, e] = take<kind::token, kind::expr>(c);
    return node<kind::stmt>(c, kw.start, e.end,
                            Stmt(kw.start, e.end, StmtKind(Kind{std::move(e.value)})));
}

// The fields a state access names, a form line: field [tail].
template <std::uint32_t Present> Outcome access_targets(C& c) {
    auto [first, tail] = take_form<Present, kind::expr, kind::postfix_tail>(c);
    const auto [start, end] = taken_span(c);
    std::vector<SpannedExpr> items;
    if (tail) {
        items.reserve(tail->value.size() + 1);
    }
    items.push_back(SpannedExpr{first->start, std::move(first->value), first->end});
    if (tail) {
        for (auto& [t, item] : tail->value) {
            items.push_back(std::move(item));
        }
    }
    return flat_result<kind::access_targets>(c, start, end, a::state_fields(std::move(items)));
}

// State access blocks, a form line: ("mutate" | "observe") names [tail] [","] "<-" fields
// ["payer" who] ":" body, only mutate naming a payer.
template <std::uint32_t Present> Outcome access_block(C& c) {
    auto [mutate, observe, first, tail, comma, arrow, fields, payer, who, colon, body] =
        take_form<Present, kind::token, kind::token, kind::expr, kind::token_expr_list, kind::token,
                  kind::token, kind::access_targets, kind::token, kind::expr, kind::token,
                  kind::stmts>(c);
    const auto [start, end] = taken_span(c);
    return state_access(c, mutate.has_value(), start, end, side_list(first, tail),
                        std::move(fields->value), moved_value(who), std::move(body->value));
}

// One-line mutate, a form line: "mutate" sources [tail] [","] "->" fields ["payer" who].
template <std::uint32_t Present> Outcome mutate_line(C& c) {
    auto [kw, first, tail, comma, arrow, fields, payer, who] =
        take_form<Present, kind::token, kind::expr, kind::token_expr_list, kind::token, kind::token,
                  kind::access_targets, kind::token, kind::expr>(c);
    const auto [start, end] = taken_span(c);
    return stmt_node(
        c, start, end,
        StmtKind::MutateInto{std::move(fields->value), side_list(first, tail), moved_value(who)});
}

// One-line observe, a form line: "observe" names [tail] [","] "<-" fields.
template <std::uint32_t Present> Outcome observe_line(C& c) {
    auto [kw, first, tail, comma, arrow, fields] =
        take_form<Present, kind::token, kind::expr, kind::token_expr_list, kind::token, kind::token,
                  kind::access_targets>(c);
    const auto [start, end] = taken_span(c);
    return state_access(c, false, start, end, side_list(first, tail), std::move(fields->value),
                        std::nullopt, {});
}

// Disperse and gather, a form line: keyword, left side, arrow, right side, each side an
// expression with an optional tail and an optional comma after them. The arrow points from
// the sources to the targets.
template <std::uint32_t Present> Outcome disperse_gather(C& c) {
    auto [disperse, gather, first, tail, comma, to_right, to_left, rfirst, rtail, rcomma] =
        take_form<Present, kind::token, kind::token, kind::expr, kind::token_expr_list, kind::token,
                  kind::token, kind::token, kind::expr, kind::token_expr_list, kind::token>(c);
    const auto [start, end] = taken_span(c);
    std::vector<Expr> left = side_list(first, tail);
    std::vector<Expr> right = side_list(rfirst, rtail);
    std::vector<Expr>& targets = to_left ? left : right;
    std::vector<Expr>& sources = to_left ? right : left;
    StmtKind kind_ = gather ? StmtKind(StmtKind::Gather{std::move(targets), std::move(sources)})
                            : StmtKind(StmtKind::Disperse{std::move(targets), std::move(sources)});
    return node<kind::stmt>(c, start, end, Stmt(start, end, std::move(kind_)));
}

} // namespace

} // namespace velk::parser::steps
