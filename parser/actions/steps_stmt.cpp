/*
 * Builds statements from the taken symbols and gathers them into blocks. Each line becomes an
 * optional statement, the first line starts a list, later lines extend it, and s597 passes the
 * finished list on as a body. The name and value pairs made by s608, s609 and s610 end up in the
 * yield and return statements of s383 and s381.
 */
#include "parser/actions/steps_stmt.h"

namespace velk::parser::steps {

// A statement line carries its statement, a blank line none; the lines go straight onto the
// statements gathered before them.
Outcome statement_line(C& c) {
    Stmt& s = top_value<kind::stmt>(c);
    // The statement moves to a local because s refers into the entry being rewritten. The line
    // adds no node of its own, hence c.flat.
    Stmt held = std::move(s);
    c.flat = true;
    return rewrite_top<kind::statement_line>(c, std::move(held));
}
Outcome blank_line(C& c) {
    top_value<kind::token>(c);
    c.flat = true;
    return rewrite_top<kind::statement_line>(c, std::nullopt);
}
Outcome first_statement_line(C& c) {
    std::optional<Stmt>& line = top_value<kind::statement_line>(c);
    StmtList list;
    // A blank first line still starts the list, just with nothing in it.
    if (line) {
        list.push_back(std::move(*line));
    }
    c.flat = true;
    return rewrite_top<kind::stmt_lists>(c, std::move(list));
}
Outcome gather_statement_line(C& c) {
    auto [lists, line] = take<kind::stmt_lists, kind::statement_line>(c);
    // For the lines blank, A, blank, B the list has 0, 1, 1 and 2 statements in turn. The span
    // grows to line.end even when the line adds nothing.
    if (line.value) {
        lists.value.push_back(std::move(*line.value));
    }
    return flat<kind::stmt_lists>(c, lists.start, line.end, std::move(lists.value));
}

// SwitchBody.
Outcome s223(C& c) {
    auto [nl, in, cases, de] = take<kind::token, kind::token, kind::switch_cases, kind::token>(c);
    return flat<kind::switch_body>(c, nl.start, de.end, std::move(cases.value));
}

Outcome s381(C& c) {
    auto [kw, values] = take<kind::token, kind::return_values>(c);
    return stmt_node(c, kw.start, values.end, StmtKind::Return{std::move(values.value)});
}
Outcome s383(C& c) {
    auto [kw, y] = take<kind::token, kind::yield_value>(c);
    return stmt_node(c, kw.start, y.end,
                     StmtKind::Yield{std::move(y.value.first), std::move(y.value.second)});
}

// A statement's line: the statement, its entry reaching over the newline.
Outcome s565(C& c) {
    auto [s, nl] = take<kind::stmt, kind::token>(c);
    // Copied before the pop removes the newline's entry. The statement's entry is then on top and
    // only its end changes: if the statement ends at 12 and the newline at 13, the entry ends at
    // 13. The step has done its own popping, so c.taken is reset to leave no entries marked as
    // taken.
    const Location end = nl.end;
    c.symbols.pop_back();
    c.symbols.back().end = end;
    c.taken = StepContext::none;
    c.flat = true;
    return {};
}

Outcome s597(C& c) {
    auto [nl, in, lists, de] = take<kind::token, kind::token, kind::stmt_lists, kind::token>(c);
    return flat<kind::stmts>(c, nl.start, de.end, std::move(lists.value));
}
Outcome s601(C& c) {
    auto [kw, lp, e, rp] = take<kind::token, kind::token, kind::expr, kind::token>(c);
    return stmt_node(c, kw.start, rp.end, StmtKind::Sweep{std::move(e.value)});
}

Outcome s607(C& c) {
    auto [kw, e, colon, body] = take<kind::token, kind::expr, kind::token, kind::switch_body>(c);
    // a::switch_statement gives a result rather than a plain statement, so it goes through
    // push_result and not node.
    return push_result<kind::stmt>(
        c, kw.start, body.end,
        a::switch_statement(kw.start, body.end, std::move(e.value), std::move(body.value)));
}

// YieldValue and ReturnValues.
Outcome s608(C& c) {
    auto [n, e] = take<kind::identifier, kind::expr>(c);
    Location s = n.start;
    Location end = e.end;
    return flat<kind::yield_value>(c, s, end,
                                   std::make_pair(std::move(n.value), std::move(e.value)));
}
Outcome s609(C& c) {
    auto [lb, n, colon, e, rb] =
        take<kind::token, kind::identifier, kind::token, kind::expr, kind::token>(c);
    // The same pair as in s608, with the span widened to the outer tokens, so s383 handles both
    // forms alike.
    return flat<kind::yield_value>(c, lb.start, rb.end,
                                   std::make_pair(std::move(n.value), std::move(e.value)));
}
Outcome s610(C& c) {
    auto [n, e] = take<kind::identifier, kind::expr>(c);
    Location s = n.start;
    Location end = e.end;
    // A list of one, the same kind that return_values builds for the parenthesized form, so s381
    // need not tell one value from several.
    Alt<kind::return_values> list;
    list.emplace_back(std::move(n.value), std::move(e.value));
    return flat<kind::return_values>(c, s, end, std::move(list));
}

} // namespace velk::parser::steps
