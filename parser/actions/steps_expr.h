#pragma once

// The reduce steps of expressions: atoms, operators, calls, postfix chains, names,
// types and argument lists.

#include "parser/actions/step_support.h"

namespace velk::parser::steps {

// The steps named by the grammar file.
Outcome s157(C& c);
Outcome s163(C& c);
Outcome s166(C& c);
Outcome s183(C& c);
Outcome s193(C& c);
Outcome s202(C& c);
Outcome s204(C& c);
Outcome s319(C& c);
Outcome s366(C& c);
Outcome s459(C& c);
Outcome s600(C& c);
Outcome s617(C& c);
Outcome s646(C& c);
Outcome s655(C& c);

// The templated steps and what they call: the table instantiates them, in its own file.
namespace {

// Tails of (separator, expression) pairs, form lines: [tail] separator expression.
template <std::uint32_t Present> Outcome expression_pairs(C& c) {
    auto [l, t, e] = take_form<Present, kind::token_expr_list, kind::token, kind::expr>(c);
    return grown(c, l, e->end, std::move(t->value), std::move(e->value));
}

// Map entry tails, a form line: [tail] "," key ":" value.
template <std::uint32_t Present> Outcome map_entry_tail(C& c) {
    auto [l, t, k, colon, v] =
        take_form<Present, kind::map_entry_tail, kind::token, kind::expr, kind::token, kind::expr>(
            c);
    return grown(c, l, v->end, std::move(t->value),
                 std::make_pair(std::move(k->value), std::move(v->value)));
}

// Capture name tails, a form line: [tail] "," name.
template <std::uint32_t Present> Outcome located_name_tail(C& c) {
    auto [l, t, n] = take_form<Present, kind::located_name_tail, kind::token, kind::identifier>(c);
    return grown(c, l, n->end, std::move(t->value),
                 SpannedName{n->start, std::move(n->value), n->end});
}

// F-string parts, a form line: [parts] chunk expression.
template <std::uint32_t Present> Outcome fstring_parts(C& c) {
    auto [l, chunk, e] = take_form<Present, kind::expr_chain, kind::token, kind::expr>(c);
    return grown(c, l, e->end, std::move(e->value));
}

// AndExpression / OrExpression with a tail.
template <ast::Boolop Op> Outcome bool_chain(C& c) {
    auto [first, tail] = take<kind::expr, kind::token_expr_list>(c);
    return node<kind::expr>(
        c, first.start, tail.end,
        a::bool_op(first.start, tail.end, Op, std::move(first.value), std::move(tail.value)));
}

// Argument lists, a form line: [arguments each with its comma] [argument], a list of kind
// Out; a call's arguments are named.
template <std::size_t Out, bool Named, std::uint32_t Present> Outcome argument_list(C& c) {
    if constexpr (Present == 0) {
        const Location at = empty_location(c);
        return flat<Out>(c, at, at, Alt<Out>{});
    } else {
        auto [head, last] = take_form<Present, kind::argument_head, kind::argument>(c);
        const Location end = taken_end(c);
        Alt<Out> list = head ? std::move(head->value) : Alt<Out>{};
        if (last) {
            list.push_back(std::move(last->value));
        }
        if constexpr (Named) {
            a::name_arguments(list);
        }
        // Made in the first taken entry, whose value has gone into the list.
        return flat_in_first<Out>(c, end, std::move(list));
    }
}
template <std::uint32_t Present> Outcome call_arguments(C& c) {
    return argument_list<kind::named_values, true, Present>(c);
}
template <std::uint32_t Present> Outcome make_arguments(C& c) {
    return argument_list<kind::arguments, false, Present>(c);
}

// Arguments, a form line: [name ":"] value; made in the first taken entry, whose own value is
// moved out first. An unnamed one, the usual case, is its entry rewritten in place, its empty
// name made there: a string's move constructor copies even no text by memcpy.
template <std::uint32_t Present> Outcome argument(C& c) {
    if constexpr (has_symbol<Present>(0)) {
        auto [n, colon, e] = take_form<Present, kind::identifier, kind::token, kind::expr>(c);
        std::string name = std::move(n->value);
        return flat_in_first<kind::argument>(c, e->end, std::move(name), std::move(e->value));
    } else {
        Expr held = std::move(top_value<kind::expr>(c));
        c.flat = true;
        return rewrite_top<kind::argument>(c, Made{[] { return std::string(); }}, std::move(held));
    }
}

// Scoped names, a form line: [scope "::"] name; the texts moved out first, the name made in the
// first taken entry. A name alone, the usual case, is its entry rewritten in place.
template <std::uint32_t Present> Outcome scoped_name(C& c) {
    if constexpr (has_symbol<Present>(0)) {
        auto [scope, sep, name] =
            take_form<Present, kind::identifier, kind::token, kind::identifier>(c);
        const auto [start, end] = taken_span(c);
        return expr_node(c, start, end,
                         ExprKind::Name{ast::ScopedIdent{std::move(name->value),
                                                         ast::Scope(std::move(scope->value))}});
    } else {
        std::string text = moved_text(top_value<kind::identifier>(c));
        return rewrite_top_made<ExprKind::Name>(
            c, Made{[&] {
                return ast::ScopedIdent{moved_text(text), ast::Scope()};
            }});
    }
}

// Braced literals, a form line: [type name] "{" fields "}".
template <std::uint32_t Present> Outcome braced_literal(C& c) {
    auto [name, lc, fields, rc] =
        take_form<Present, kind::expr, kind::token, kind::arguments, kind::token>(c);
    const auto [start, end] = taken_span(c);
    return push_result<kind::expr>(
        c, start, end, a::braced_literal(start, end, moved_value(name), std::move(fields->value)));
}

// Function calls, a form line: ["sweep"] callee "(" arguments ")".
template <std::uint32_t Present> Outcome function_call(C& c) {
    auto [sweep, callee, lp, args, rp] =
        take_form<Present, kind::token, kind::expr, kind::token, kind::named_values, kind::token>(
            c);
    const auto [start, end] = taken_span(c);
    return node<kind::expr>(c, start, end,
                            a::call(start, end, std::move(callee->value), {},
                                    std::move(args->value), sweep.has_value()));
}

// Array literals, a form line: "[" [size] suffix "{" [first [tail] [","]] "}".
template <std::uint32_t Present> Outcome array_literal(C& c) {
    auto [lb, size, suffix, lc, first, tail, comma, rc] =
        take_form<Present, kind::token, kind::expr, kind::type, kind::token, kind::expr,
                  kind::token_expr_list, kind::token, kind::token>(c);
    std::optional<std::vector<Expr>> elements;
    if (first && tail) {
        elements = a::expression_list(std::move(first->value), std::move(tail->value));
    } else if (first) {
        elements = single(std::move(first->value));
    }
    const auto [start, end] = taken_span(c);
    return push_result<kind::expr>(c, start, end,
                                   a::array_literal(start, end, moved_value(size),
                                                    std::move(suffix->value), std::move(elements)));
}

// F-strings, a form line: fstring_start [parts] fstring_end.
template <std::uint32_t Present> Outcome fstring_atom(C& c) {
    auto [fs, parts, fe] = take_form<Present, kind::token, kind::expr_chain, kind::token>(c);
    const auto [start, end] = taken_span(c);
    std::vector<Expr> written;
    if (parts) {
        written = std::move(parts->value);
    }
    return node<kind::expr>(c, start, end, fstring(start, end, std::move(written)));
}

// Map literals, a form line: "Map" "[" key "]" value "{" [entries] "}".
template <std::uint32_t Present> Outcome map_literal(C& c) {
    auto [m, lb, key, rb, value, lc, entries, rc] =
        take_form<Present, kind::token, kind::token, kind::type, kind::token, kind::type,
                  kind::token, kind::map_entries, kind::token>(c);
    const auto [start, end] = taken_span(c);
    Alt<kind::map_entries> written;
    if (entries) {
        written = std::move(entries->value);
    }
    return node<kind::expr>(c, start, end,
                            a::map_literal(start, end, std::move(key->value),
                                           std::move(value->value), std::move(written)));
}

// Postfix chains, a form line: ["(" captures ")<-"] atom attributes ["(" arguments ")"] ["?"].
template <std::uint32_t Present> Outcome postfix_chain(C& c) {
    auto [lp, outs, arrow, atom, attrs, lp2, args, rp, q] =
        take_form<Present, kind::token, kind::expr_list, kind::token, kind::expr, kind::expr_chain,
                  kind::token, kind::named_values, kind::token, kind::token>(c);
    if (attrs->value.size() > max_nesting) {
        return tl::unexpected(LexicalError::parser_error(nesting_error_text()));
    }
    // One level for each attribute, and one for the "?" around them.
    c.extra = static_cast<std::uint32_t>(attrs->value.size()) + (q ? 1 : 0);
    const auto [start, end] = taken_span(c);
    return push_result<kind::expr>(c, start, end,
                                   a::postfix_chain(start, end, moved_value(outs),
                                                    std::move(atom->value), std::move(attrs->value),
                                                    moved_value(args), q.has_value()));
}

// Capture names, a form line: name [tail] [","]; each name a Name node spanning its identifier.
template <std::uint32_t Present> Outcome capture_names(C& c) {
    auto [first, tail, comma] =
        take_form<Present, kind::identifier, kind::located_name_tail, kind::token>(c);
    const auto [start, end] = taken_span(c);
    std::vector<Expr> names;
    names.reserve((tail ? tail->value.size() : 0) + 1);
    names.push_back(name_expr(first->start, first->end, std::move(first->value)));
    if (tail) {
        for (auto& [t, n] : tail->value) {
            names.push_back(name_expr(n.start, n.end, std::move(n.text)));
        }
    }
    c.extra = 1; // the names are nodes made of tokens
    return flat<kind::expr_list>(c, start, end, std::move(names));
}

// The expressions a for loop runs over, a form line: first [tail] [","]. The loop iterates the
// first expression only.
template <std::uint32_t Present> Outcome iterated_expression(C& c) {
    auto [first, tail, comma] =
        take_form<Present, kind::expr, kind::token_expr_list, kind::token>(c);
    const auto [start, end] = taken_span(c);
    return flat<kind::expr>(c, start, end, std::move(first->value));
}

// Map entries, a form line: key ":" value [tail] [","].
template <std::uint32_t Present> Outcome map_entries(C& c) {
    auto [key, colon, value, tail, comma] =
        take_form<Present, kind::expr, kind::token, kind::expr, kind::map_entry_tail, kind::token>(
            c);
    const auto [start, end] = taken_span(c);
    std::vector<std::pair<Expr, Expr>> entries;
    entries.reserve((tail ? tail->value.size() : 0) + 1);
    entries.emplace_back(std::move(key->value), std::move(value->value));
    if (tail) {
        for (auto& [t, entry] : tail->value) {
            entries.push_back(std::move(entry));
        }
    }
    return flat<kind::map_entries>(c, start, end, std::move(entries));
}

// Slices, a form line: [lower] ":" [upper].
template <std::uint32_t Present> Outcome slice(C& c) {
    auto [lower, colon, upper] = take_form<Present, kind::expr, kind::token, kind::expr>(c);
    const auto [start, end] = taken_span(c);
    ExprKind::Slice s;
    if (lower) {
        s.lower = Box<Expr>(std::move(lower->value));
    }
    if (upper) {
        s.upper = Box<Expr>(std::move(upper->value));
    }
    return expr_node(c, start, end, std::move(s));
}

// Bracketed types, a form line: ["Map"] "[" [key] "]" inner.
template <std::uint32_t Present> Outcome bracketed_type(C& c) {
    auto [map, lb, key, rb, inner] =
        take_form<Present, kind::token, kind::token, kind::expr, kind::token, kind::type>(c);
    const auto [start, end] = taken_span(c);
    return push_result<kind::type>(
        c, start, end, a::bracket_type(map.has_value(), moved_value(key), std::move(inner->value)));
}

// Make expressions, a form line: "make" "(" type ["," arguments] ")"; the arguments' values.
template <std::uint32_t Present> Outcome make_expression(C& c) {
    auto [kw, lp, type, comma, args, rp] = take_form<Present, kind::token, kind::token, kind::type,
                                                     kind::token, kind::arguments, kind::token>(c);
    const auto [start, end] = taken_span(c);
    std::vector<Expr> values;
    if (args) {
        values.reserve(args->value.size());
        for (auto& arg : args->value) {
            values.push_back(std::move(arg.value));
        }
    }
    return expr_node(c, start, end, ExprKind::Make{std::move(type->value), std::move(values)});
}

template <bool V> Outcome bool_atom(C& c) {
    top_value<kind::token>(c);
    return rewrite_top_expr(c, ExprKind::Constant{ast::Constant(ast::Constant::Bool{V})});
}

template <typename Group> Outcome group_without_call(C& c) {
    auto [kw] = take<kind::token>(c);
    return node<kind::expr>(c, kw.start, kw.end, Expr(kw.start, kw.end, ExprKind(Group{})));
}

template <typename Group> Outcome group_with_call(C& c) {
    auto [kw, dot, call] = take<kind::token, kind::token, kind::expr>(c);
    return node<kind::expr>(
        c, kw.start, call.end,
        Expr(kw.start, call.end, ExprKind(Group{Box<Expr>(std::move(call.value))})));
}

template <std::size_t K> Outcome binary(C& c) {
    auto [l, op, r] = take<kind::expr, K, kind::expr>(c);
    const Location start = l.start;
    const Location end = r.end;
    if constexpr (K == kind::cmpop) {
        return expr_node(c, start, end,
                         a::compare(std::move(l.value), op.value, std::move(r.value)));
    } else {
        return expr_node(c, start, end,
                         a::bin_op(std::move(l.value), op.value, std::move(r.value)));
    }
}

template <typename Wrap> Outcome capture_group(C& c) {
    auto [lp, outs, arrow, kw, dot, name, lp2, args, rp] =
        take<kind::token, kind::expr_list, kind::token, kind::token, kind::token, kind::identifier,
             kind::token, kind::named_values, kind::token>(c);
    Location s = lp.start;
    Location e = rp.end;
    Expr call = a::call(s, e, name_expr(s, e, std::move(name.value)), std::move(outs.value),
                        std::move(args.value), false);
    c.extra = 1; // the group and its call
    return node<kind::expr>(c, s, e, Expr(s, e, ExprKind(Wrap{Box<Expr>(std::move(call))})));
}

template <typename G> Outcome superglobal_keyword(C& c) {
    top_value<kind::token>(c);
    return rewrite_top_expr(
        c, ExprKind::Constant{ast::Constant(ast::Constant::Superglobal{ast::Superglobal(G{})})});
}

} // namespace

} // namespace velk::parser::steps
