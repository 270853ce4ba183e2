/*
 * Turns definition productions into statements, and statement lists into block bodies. A step pops
 * its symbols in grammar order, moves their values into the result and pushes one symbol, whose
 * kind must match the production's nonterminal or run_reduce_step stops on a mismatch.
 */
#include "parser/actions/steps_defs.h"

namespace velk::parser::steps {

// A statement counts one level above its deepest symbol: a body at level 3 gives 4.
Outcome s347(C& c) {
    auto [kw, name, colon, body] = take<kind::token, kind::identifier, kind::token, kind::stmts>(c);
    return node<kind::stmt>(
        c, kw.start, body.end,
        a::event_definition(kw.start, body.end, std::move(name.value), std::move(body.value)));
}

Outcome s371(C& c) {
    auto [kw, name, type] = take<kind::token, kind::identifier, kind::type>(c);
    return stmt_node(c, kw.start, type.end,
                     StmtKind::Field{std::move(name.value), std::move(type.value)});
}

Outcome s419(C& c) {
    auto [kw, colon, body] = take<kind::token, kind::token, kind::stmts>(c);
    // The action can refuse the body; the error then goes back with no symbol pushed.
    return push_result<kind::stmt>(c, kw.start, body.end,
                                   a::imports_block(kw.start, body.end, std::move(body.value)));
}
Outcome s420(C& c) {
    auto [kw, name, colon, body] = take<kind::token, kind::identifier, kind::token, kind::stmts>(c);
    return push_result<kind::stmt>(
        c, kw.start, body.end,
        a::interface_definition(kw.start, body.end, std::move(name.value), std::move(body.value)));
}

Outcome s482(C& c) {
    // Nothing is popped, so no symbol supplies a span; one location serves as start and end.
    Location l = empty_location(c);
    return flat<kind::stmts>(c, l, l, StmtList{});
}
Outcome s483(C& c) {
    auto [lists] = take<kind::stmt_lists>(c);
    // Flat, so a list at level 3 stays at 3.
    return flat<kind::stmts>(c, lists.start, lists.end, std::move(lists.value));
}

Outcome s579(C& c) {
    auto [kw, scope, colon, body] =
        take<kind::token, kind::state_scope, kind::token, kind::stmts>(c);
    return stmt_node(c, kw.start, body.end, StmtKind::StateDef{scope.value, std::move(body.value)});
}

Outcome s623(C& c) {
    auto [kw, name, type] = take<kind::token, kind::identifier, kind::type>(c);
    return stmt_node(c, kw.start, type.end,
                     StmtKind::Topic{std::move(name.value), std::move(type.value)});
}

Outcome s656(C& c) {
    auto [n, t] = take<kind::identifier, kind::type>(c);
    // No keyword leads this form, so the span starts at the name.
    Location s = n.start;
    return stmt_node(c, s, t.end, StmtKind::StateVarDef{std::move(n.value), std::move(t.value)});
}

} // namespace velk::parser::steps
