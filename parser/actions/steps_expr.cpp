#include "parser/actions/steps_expr.h"

namespace velk::parser::steps {

Outcome s31(C& c) {
    auto [t, k, colon, v] = take<kind::token, kind::expr, kind::token, kind::expr>(c);
    Alt<kind::map_entry_tail> list;
    list.emplace_back(std::move(t.value), std::make_pair(std::move(k.value), std::move(v.value)));
    return flat<kind::map_entry_tail>(c, t.start, v.end, std::move(list));
}
Outcome s32(C& c) {
    auto [l, t, k, colon, v] =
        take<kind::map_entry_tail, kind::token, kind::expr, kind::token, kind::expr>(c);
    l.value.emplace_back(std::move(t.value),
                         std::make_pair(std::move(k.value), std::move(v.value)));
    return flat<kind::map_entry_tail>(c, l.start, v.end, std::move(l.value));
}

Outcome s41(C& c) {
    auto [t, n] = take<kind::token, kind::identifier>(c);
    Alt<kind::located_name_tail> list;
    list.emplace_back(std::move(t.value), SpannedName{n.start, std::move(n.value), n.end});
    return flat<kind::located_name_tail>(c, t.start, n.end, std::move(list));
}
Outcome s42(C& c) {
    auto [l, t, n] = take<kind::located_name_tail, kind::token, kind::identifier>(c);
    l.value.emplace_back(std::move(t.value), SpannedName{n.start, std::move(n.value), n.end});
    return flat<kind::located_name_tail>(c, l.start, n.end, std::move(l.value));
}

// FStringParts.
Outcome s137(C& c) {
    auto [chunk, e] = take<kind::token, kind::expr>(c);
    Alt<kind::expr_chain> list;
    list.push_back(std::move(e.value));
    return flat<kind::expr_chain>(c, chunk.start, e.end, std::move(list));
}
Outcome s138(C& c) {
    auto [l, chunk, e] = take<kind::expr_chain, kind::token, kind::expr>(c);
    l.value.push_back(std::move(e.value));
    return flat<kind::expr_chain>(c, l.start, e.end, std::move(l.value));
}

// MakeArguments.
Outcome s153(C& c) {
    return one_element<kind::arguments, 0, kind::argument>(c);
}
Outcome s154(C& c) {
    Location l = empty_location(c);
    return flat<kind::arguments>(c, l, l, Alt<kind::arguments>{});
}
Outcome s155(C& c) {
    auto [head, arg] = take<kind::argument_head, kind::argument>(c);
    head.value.push_back(std::move(arg.value));
    return retag_first<kind::arguments>(c, arg.end, head.value);
}
Outcome s156(C& c) {
    auto [h] = take<kind::argument_head>(c);
    return retag_first<kind::arguments>(c, h.end, h.value);
}

Outcome s157(C& c) {
    auto [rb, t] = take<kind::token, kind::type>(c);
    return flat<kind::type>(c, rb.start, t.end, std::move(t.value));
}

// Atoms.
Outcome s163(C& c) {
    std::string text = moved_text(top_value<kind::token>(c).text);
    return rewrite_top_text_constant<ast::Constant::Str>(c, std::move(text));
}
Outcome s164(C& c) {
    auto [fs, fe] = take<kind::token, kind::token>(c);
    return node<kind::expr>(c, fs.start, fe.end, fstring(fs.start, fe.end, {}));
}
Outcome s165(C& c) {
    auto [fs, parts, fe] = take<kind::token, kind::expr_chain, kind::token>(c);
    return node<kind::expr>(c, fs.start, fe.end, fstring(fs.start, fe.end, std::move(parts.value)));
}
Outcome s166(C& c) {
    std::string text = moved_text(top_value<kind::token>(c).text);
    return rewrite_top_text_constant<ast::Constant::Number>(c, std::move(text));
}
// Braced literals.
Outcome s179(C& c) {
    auto [name, lc, fields, rc] = take<kind::expr, kind::token, kind::arguments, kind::token>(c);
    return push_result<kind::expr>(
        c, name.start, rc.end,
        a::braced_literal(name.start, rc.end, std::move(name.value), std::move(fields.value)));
}
Outcome s180(C& c) {
    auto [lc, fields, rc] = take<kind::token, kind::arguments, kind::token>(c);
    return push_result<kind::expr>(
        c, lc.start, rc.end,
        a::braced_literal(lc.start, rc.end, std::nullopt, std::move(fields.value)));
}

// Map literals.
Outcome s181(C& c) {
    auto [m, lb, key, rb, value, lc, entries, rc] =
        take<kind::token, kind::token, kind::type, kind::token, kind::type, kind::token,
             kind::map_entries, kind::token>(c);
    return node<kind::expr>(c, m.start, rc.end,
                            a::map_literal(m.start, rc.end, std::move(key.value),
                                           std::move(value.value), std::move(entries.value)));
}
Outcome s182(C& c) {
    auto [m, lb, key, rb, value, lc, rc] = take<kind::token, kind::token, kind::type, kind::token,
                                                kind::type, kind::token, kind::token>(c);
    return node<kind::expr>(
        c, m.start, rc.end,
        a::map_literal(m.start, rc.end, std::move(key.value), std::move(value.value), {}));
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
namespace {

// Postfix chains: captures?, atom, attributes, call arguments?, "?"?.
Outcome chain(C& c, Location start, Location end, std::optional<std::vector<Expr>> outputs,
              Pop<kind::expr>& atom, Pop<kind::expr_chain>& attrs,
              std::optional<std::vector<ast::NamedValue>> args, bool haskey) {
    if (attrs.value.size() > max_nesting) {
        return tl::unexpected(LexicalError::parser_error(nesting_error_text()));
    }
    // One level for each attribute, and one for the "?" around them.
    c.extra = static_cast<std::uint32_t>(attrs.value.size()) + (haskey ? 1 : 0);
    return push_result<kind::expr>(c, start, end,
                                   a::postfix_chain(start, end, std::move(outputs),
                                                    std::move(atom.value), std::move(attrs.value),
                                                    std::move(args), haskey));
}

} // namespace

Outcome s194(C& c) {
    auto [lp, outs, arrow, atom, attrs, lp2, args, rp, q] =
        take<kind::token, kind::expr_list, kind::token, kind::expr, kind::expr_chain, kind::token,
             kind::named_values, kind::token, kind::token>(c);
    return chain(c, lp.start, q.end, std::move(outs.value), atom, attrs, std::move(args.value),
                 true);
}
Outcome s195(C& c) {
    auto [lp, outs, arrow, atom, attrs, q] =
        take<kind::token, kind::expr_list, kind::token, kind::expr, kind::expr_chain, kind::token>(
            c);
    return chain(c, lp.start, q.end, std::move(outs.value), atom, attrs, std::nullopt, true);
}
Outcome s196(C& c) {
    auto [atom, attrs, lp, args, rp, q] = take<kind::expr, kind::expr_chain, kind::token,
                                               kind::named_values, kind::token, kind::token>(c);
    return chain(c, atom.start, q.end, std::nullopt, atom, attrs, std::move(args.value), true);
}
Outcome s197(C& c) {
    auto [atom, attrs, q] = take<kind::expr, kind::expr_chain, kind::token>(c);
    return chain(c, atom.start, q.end, std::nullopt, atom, attrs, std::nullopt, true);
}
Outcome s198(C& c) {
    auto [lp, outs, arrow, atom, attrs, lp2, args, rp] =
        take<kind::token, kind::expr_list, kind::token, kind::expr, kind::expr_chain, kind::token,
             kind::named_values, kind::token>(c);
    return chain(c, lp.start, rp.end, std::move(outs.value), atom, attrs, std::move(args.value),
                 false);
}
Outcome s199(C& c) {
    auto [lp, outs, arrow, atom, attrs] =
        take<kind::token, kind::expr_list, kind::token, kind::expr, kind::expr_chain>(c);
    return chain(c, lp.start, attrs.end, std::move(outs.value), atom, attrs, std::nullopt, false);
}
Outcome s200(C& c) {
    auto [atom, attrs, lp, args, rp] =
        take<kind::expr, kind::expr_chain, kind::token, kind::named_values, kind::token>(c);
    return chain(c, atom.start, rp.end, std::nullopt, atom, attrs, std::move(args.value), false);
}
Outcome s201(C& c) {
    auto [atom, attrs] = take<kind::expr, kind::expr_chain>(c);
    return chain(c, atom.start, attrs.end, std::nullopt, atom, attrs, std::nullopt, false);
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

// FunctionCall.
Outcome s221(C& c) {
    auto [sw, callee, lp, args, rp] =
        take<kind::token, kind::expr, kind::token, kind::named_values, kind::token>(c);
    return node<kind::expr>(
        c, sw.start, rp.end,
        a::call(sw.start, rp.end, std::move(callee.value), {}, std::move(args.value), true));
}
Outcome s222(C& c) {
    auto [callee, lp, args, rp] = take<kind::expr, kind::token, kind::named_values, kind::token>(c);
    return node<kind::expr>(
        c, callee.start, rp.end,
        a::call(callee.start, rp.end, std::move(callee.value), {}, std::move(args.value), false));
}

// CaptureCall.
Outcome s319(C& c) {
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

// Argument.
Outcome s402(C& c) {
    auto [n, colon, e] = take<kind::identifier, kind::token, kind::expr>(c);
    std::string name = std::move(n.value);
    return flat_in_first<kind::argument>(c, e.end, std::move(name), std::move(e.value));
}
Outcome s403(C& c) {
    // The entry becomes the argument in place, spanning the same text.
    Expr held = std::move(top_value<kind::expr>(c));
    c.flat = true;
    // Its empty name made in place: a string's move constructor copies even no text by memcpy.
    return rewrite_top<kind::argument>(c, Made{[] { return std::string(); }}, std::move(held));
}
namespace {

// CaptureNames: each name a Name node spanning its identifier.
Outcome capture_names(C& c, Pop<kind::identifier>& first,
                      std::vector<std::pair<Token, SpannedName>> tail, Location end) {
    std::vector<Expr> names;
    names.reserve(tail.size() + 1);
    names.push_back(name_expr(first.start, first.end, std::move(first.value)));
    for (auto& [t, n] : tail) {
        names.push_back(name_expr(n.start, n.end, std::move(n.text)));
    }
    c.extra = 1; // the names are nodes made of tokens
    return flat<kind::expr_list>(c, first.start, end, std::move(names));
}

} // namespace

Outcome s406(C& c) {
    auto [n, comma] = take<kind::identifier, kind::token>(c);
    return capture_names(c, n, {}, comma.end);
}
Outcome s407(C& c) {
    auto [n, tail, comma] = take<kind::identifier, kind::located_name_tail, kind::token>(c);
    return capture_names(c, n, std::move(tail.value), comma.end);
}
Outcome s408(C& c) {
    auto [n] = take<kind::identifier>(c);
    Location end = n.end;
    return capture_names(c, n, {}, end);
}
Outcome s409(C& c) {
    auto [n, tail] = take<kind::identifier, kind::located_name_tail>(c);
    return capture_names(c, n, std::move(tail.value), tail.end);
}

// ExpressionList: a for loop iterates the first expression only.
Outcome s410(C& c) {
    auto [e, comma] = take<kind::expr, kind::token>(c);
    Location s = e.start;
    return flat<kind::expr>(c, s, comma.end, std::move(e.value));
}
Outcome s411(C& c) {
    auto [e, tail, comma] = take<kind::expr, kind::token_expr_list, kind::token>(c);
    Location s = e.start;
    return flat<kind::expr>(c, s, comma.end, std::move(e.value));
}
Outcome s413(C& c) {
    auto [e, tail] = take<kind::expr, kind::token_expr_list>(c);
    Location s = e.start;
    return flat<kind::expr>(c, s, tail.end, std::move(e.value));
}

namespace {

// MapEntries.
std::vector<std::pair<Expr, Expr>>
entries(Expr k, Expr v, std::vector<std::pair<Token, std::pair<Expr, Expr>>> tail) {
    std::vector<std::pair<Expr, Expr>> out;
    out.reserve(tail.size() + 1);
    out.emplace_back(std::move(k), std::move(v));
    for (auto& [t, kv] : tail) {
        out.push_back(std::move(kv));
    }
    return out;
}

} // namespace

Outcome s451(C& c) {
    auto [k, colon, v, comma] = take<kind::expr, kind::token, kind::expr, kind::token>(c);
    Location s = k.start;
    return flat<kind::map_entries>(c, s, comma.end,
                                   entries(std::move(k.value), std::move(v.value), {}));
}
Outcome s452(C& c) {
    auto [k, colon, v, tail, comma] =
        take<kind::expr, kind::token, kind::expr, kind::map_entry_tail, kind::token>(c);
    Location s = k.start;
    return flat<kind::map_entries>(
        c, s, comma.end, entries(std::move(k.value), std::move(v.value), std::move(tail.value)));
}
Outcome s453(C& c) {
    auto [k, colon, v] = take<kind::expr, kind::token, kind::expr>(c);
    Location s = k.start;
    Location e = v.end;
    return flat<kind::map_entries>(c, s, e, entries(std::move(k.value), std::move(v.value), {}));
}
Outcome s454(C& c) {
    auto [k, colon, v, tail] = take<kind::expr, kind::token, kind::expr, kind::map_entry_tail>(c);
    Location s = k.start;
    return flat<kind::map_entries>(
        c, s, tail.end, entries(std::move(k.value), std::move(v.value), std::move(tail.value)));
}

// CallArguments.
Outcome s455(C& c) {
    auto [arg] = take<kind::argument>(c);
    std::vector<Argument> list;
    list.push_back(std::move(arg.value));
    a::name_arguments(list);
    return flat<kind::named_values>(c, arg.start, arg.end, std::move(list));
}
Outcome s456(C& c) {
    Location l = empty_location(c);
    return flat<kind::named_values>(c, l, l, std::vector<ast::NamedValue>{});
}
Outcome s457(C& c) {
    auto [head, arg] = take<kind::argument_head, kind::argument>(c);
    head.value.push_back(std::move(arg.value));
    a::name_arguments(head.value);
    return retag_first<kind::named_values>(c, arg.end, head.value);
}
Outcome s458(C& c) {
    auto [head] = take<kind::argument_head>(c);
    a::name_arguments(head.value);
    return retag_first<kind::named_values>(c, head.end, head.value);
}

Outcome s459(C& c) {
    auto [bang, e] = take<kind::token, kind::expr>(c);
    const Location start = bang.start;
    const Location end = e.end;
    return expr_node(c, start, end, a::unary_op(ast::Unaryop::Not, std::move(e.value)));
}

// ScopedName.
Outcome s485(C& c) {
    auto [scope, sep, name] = take<kind::identifier, kind::token, kind::identifier>(c);
    const Location start = scope.start;
    const Location end = name.end;
    return expr_node(c, start, end,
                     ExprKind::Name{ast::ScopedIdent{std::move(name.value),
                                                     ast::Scope(std::move(scope.value))}});
}
Outcome s486(C& c) {
    std::string text = moved_text(top_value<kind::identifier>(c));
    return rewrite_top_made<ExprKind::Name>(
        c, Made{[&] {
            return ast::ScopedIdent{moved_text(text), ast::Scope()};
        }});
}
namespace {

// Slice.
Outcome slice(C& c, Location start, Location end, std::optional<Expr> lower,
              std::optional<Expr> upper) {
    ExprKind::Slice s;
    if (lower) {
        s.lower = Box<Expr>(std::move(*lower));
    }
    if (upper) {
        s.upper = Box<Expr>(std::move(*upper));
    }
    return expr_node(c, start, end, std::move(s));
}

} // namespace

Outcome s591(C& c) {
    auto [l, colon, u] = take<kind::expr, kind::token, kind::expr>(c);
    Location s = l.start;
    return slice(c, s, u.end, std::move(l.value), std::move(u.value));
}
Outcome s592(C& c) {
    auto [l, colon] = take<kind::expr, kind::token>(c);
    Location s = l.start;
    return slice(c, s, colon.end, std::move(l.value), std::nullopt);
}
Outcome s593(C& c) {
    auto [colon, u] = take<kind::token, kind::expr>(c);
    return slice(c, colon.start, u.end, std::nullopt, std::move(u.value));
}
Outcome s594(C& c) {
    auto [colon] = take<kind::token>(c);
    return slice(c, colon.start, colon.end, std::nullopt, std::nullopt);
}
Outcome s600(C& c) {
    auto [kw, lp, e, rp] = take<kind::token, kind::token, kind::expr, kind::token>(c);
    return node<kind::expr>(
        c, kw.start, rp.end,
        superglobal(kw.start, rp.end,
                    ast::Superglobal(ast::Superglobal::Actor{Box<Expr>(std::move(e.value))})));
}

Outcome s617(C& c) {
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
    Expr moved = std::move(name);
    return rewrite_top_result<kind::type>(c, a::atomic_type(std::move(moved)));
}
Outcome s647(C& c) {
    auto [m, lb, key, rb, inner] =
        take<kind::token, kind::token, kind::expr, kind::token, kind::type>(c);
    return push_result<kind::type>(
        c, m.start, inner.end, a::bracket_type(true, std::move(key.value), std::move(inner.value)));
}
Outcome s648(C& c) {
    auto [m, lb, rb, inner] = take<kind::token, kind::token, kind::token, kind::type>(c);
    return push_result<kind::type>(c, m.start, inner.end,
                                   a::bracket_type(true, std::nullopt, std::move(inner.value)));
}
Outcome s649(C& c) {
    auto [lb, key, rb, inner] = take<kind::token, kind::expr, kind::token, kind::type>(c);
    return push_result<kind::type>(
        c, lb.start, inner.end,
        a::bracket_type(false, std::move(key.value), std::move(inner.value)));
}
Outcome s650(C& c) {
    auto [lb, rb, inner] = take<kind::token, kind::token, kind::type>(c);
    return push_result<kind::type>(c, lb.start, inner.end,
                                   a::bracket_type(false, std::nullopt, std::move(inner.value)));
}
namespace {

// MakeExpression.
Outcome make(C& c, Location start, Location end, VarType type, std::vector<Argument> args) {
    std::vector<Expr> values;
    values.reserve(args.size());
    for (auto& arg : args) {
        values.push_back(std::move(arg.value));
    }
    return expr_node(c, start, end, ExprKind::Make{std::move(type), std::move(values)});
}

} // namespace

Outcome s653(C& c) {
    auto [kw, lp, t, comma, args, rp] =
        take<kind::token, kind::token, kind::type, kind::token, kind::arguments, kind::token>(c);
    return make(c, kw.start, rp.end, std::move(t.value), std::move(args.value));
}
Outcome s654(C& c) {
    auto [kw, lp, t, rp] = take<kind::token, kind::token, kind::type, kind::token>(c);
    return make(c, kw.start, rp.end, std::move(t.value), {});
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
