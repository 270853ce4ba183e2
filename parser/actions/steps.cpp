#include "parser/actions/steps.h"

#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>

#include "parser/actions/actions.h"
#include "support/fatal.h"

namespace velk::parser {

namespace {

namespace a = actions;
using ast::Box;
using ast::ExprKind;
using ast::LexicalError;
using ast::StmtKind;
using ast::VarType;

using C = StepContext;
using Outcome = StepOutcome;

template <std::size_t K> using Alt = std::variant_alternative_t<K, Value>;
// A symbol a step takes: its span and its value, which stays in its entry until the step
// pushes, so that a value is moved once, straight to where the step puts it.
template <std::size_t K> struct Pop {
    Location start;
    Alt<K>& value;
    Location end;
};

// Takes the production's symbols with their kind checks (top first) and hands them back in
// right-hand-side order. Their entries are dropped when the step pushes its symbol or fails.
template <std::size_t... Ks> std::tuple<Pop<Ks>...> take(C& c) {
    constexpr std::size_t n = sizeof...(Ks);
    Symbols& s = c.symbols;
    if constexpr (n >= 2) {
        check_symbol_count(s, n);
    }
    if (s.size() < n) {
        symbol_type_mismatch();
    }
    constexpr std::array<std::size_t, n> kinds{Ks...};
    const std::size_t base = s.size() - n;
    for (std::size_t i = n; i-- > 0;) {
        if (s[base + i].value.index() != kinds[i]) {
            s.erase(s.begin() + static_cast<std::ptrdiff_t>(base + i), s.end());
            symbol_type_mismatch();
        }
    }
    c.taken = base;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::tuple<Pop<Ks>...>{
            Pop<Ks>{s[base + I].start, *std::get_if<Ks>(&s[base + I].value), s[base + I].end}...};
    }
    (std::make_index_sequence<n>{});
}

void drop_taken(C& c) {
    c.symbols.erase(c.symbols.begin() + static_cast<std::ptrdiff_t>(c.taken), c.symbols.end());
    c.taken = StepContext::none;
}

Location empty_location(const C& c) {
    return empty_span_location(c.symbols, c.lookahead_start);
}

// Pushes a symbol that builds a node over its input.
template <std::size_t K, typename T> Outcome node(C& c, Location start, Location end, T&& v) {
    Symbols& s = c.symbols;
    if (c.taken != StepContext::none) {
        const std::less<const void*> before;
        const void* at = std::addressof(v);
        if (!before(at, s.data()) && before(at, s.data() + s.size())) {
            // A value still in a taken entry is moved out before the entries go.
            Alt<K> held(std::forward<T>(v));
            drop_taken(c);
            return node<K>(c, start, end, std::move(held));
        }
        drop_taken(c);
    }
    // Built in place: the value is moved once, into its entry.
    s.emplace_back(std::in_place_index<K>, start, end, std::forward<T>(v));
    return {};
}

// Pushes a symbol that carries its input on without nesting it (pass-throughs, lists, and
// records such as a parameter or a switch case, which are no tree node of their own).
template <std::size_t K, typename T> Outcome flat(C& c, Location start, Location end, T&& v) {
    c.flat = true;
    return node<K>(c, start, end, std::forward<T>(v));
}

template <std::size_t K, typename T>
Outcome push_result(C& c, Location start, Location end, a::Result<T>&& r) {
    if (!r) {
        return tl::unexpected(std::move(r.error()));
    }
    return node<K>(c, start, end, std::move(*r));
}

// The same for a value that is no tree node of its own (a record or a list of them).
template <std::size_t K, typename T>
Outcome flat_result(C& c, Location start, Location end, a::Result<T>&& r) {
    if (!r) {
        return tl::unexpected(std::move(r.error()));
    }
    return flat<K>(c, start, end, std::move(*r));
}

// A single-symbol production that carries its symbol on, value and span: the entry stays
// where it is, checked as a pop would check it.
template <std::size_t K> Outcome forward(C& c) {
    Symbols& s = c.symbols;
    if (s.empty()) {
        symbol_type_mismatch();
    }
    if (s.back().value.index() != K) {
        s.pop_back();
        symbol_type_mismatch();
    }
    c.flat = true;
    return {};
}

// A one-symbol production whose new symbol spans its input rewrites the entry in place: the
// value of kind In is moved out (checked as a pop would check it) and the new one built in.
template <std::size_t In> Alt<In>& top_value(C& c) {
    Symbols& s = c.symbols;
    if (s.empty()) {
        symbol_type_mismatch();
    }
    auto* v = std::get_if<In>(&s.back().value);
    if (v == nullptr) {
        s.pop_back();
        symbol_type_mismatch();
    }
    return *v;
}
template <std::size_t K, typename... Args> Outcome rewrite_top(C& c, Args&&... args) {
    c.symbols.back().value.template emplace<K>(std::forward<Args>(args)...);
    return {};
}
template <std::size_t K, typename T> Outcome rewrite_top_result(C& c, a::Result<T>&& r) {
    if (!r) {
        c.symbols.pop_back();
        return tl::unexpected(std::move(r.error()));
    }
    return rewrite_top<K>(c, std::move(*r));
}
// An expression node spanning the entry.
template <typename Node> Outcome rewrite_top_expr(C& c, Node&& node) {
    auto& e = c.symbols.back();
    return rewrite_top<kind::expr>(c, e.start, e.end, ExprKind(std::forward<Node>(node)));
}

// An expression node spanning the entry, made in place and handed back for its text: the
// entry's old value must have been moved out first.
template <typename Node, typename... Args> Node& rewrite_top_node(C& c, Args&&... args) {
    auto& e = c.symbols.back();
    auto& slot =
        e.value.template emplace<kind::expr>(e.start, e.end, ExprKind(ExprKind::SelfObj{}));
    return slot.node.value.template emplace<Node>(std::forward<Args>(args)...);
}
// A constant holding a text (a string or a number).
template <typename Text> Outcome rewrite_top_text_constant(C& c, std::string&& text) {
    auto& k = rewrite_top_node<ExprKind::Constant>(c, ast::Constant(Text{}));
    std::get<Text>(k.value.value).value = std::move(text);
    return {};
}

// A one-element list from the symbol at position I of the production.
template <std::size_t Out, std::size_t I, std::size_t... Ks> Outcome one_element(C& c) {
    auto t = take<Ks...>(c);
    auto& first = std::get<0>(t);
    auto& last = std::get<sizeof...(Ks) - 1>(t);
    Alt<Out> list;
    list.push_back(std::move(std::get<I>(t).value));
    return flat<Out>(c, first.start, last.end, std::move(list));
}

// Appends the symbol at position I to the list popped first.
template <std::size_t I, std::size_t List, std::size_t... Ks> Outcome append(C& c) {
    auto t = take<List, Ks...>(c);
    auto& list = std::get<0>(t);
    auto& last = std::get<sizeof...(Ks)>(t);
    list.value.push_back(std::move(std::get<I>(t).value));
    return flat<List>(c, list.start, last.end, std::move(list.value));
}

// Statement lists are only ever joined, so each new list's statements go straight onto the
// last one gathered.
Outcome gather_statements(C& c) {
    auto [lists, more] = take<kind::stmt_lists, kind::stmts>(c);
    if (lists.value.empty()) {
        lists.value.push_back(std::move(more.value));
    } else {
        StmtList& into = lists.value.back();
        into.insert(into.end(), std::make_move_iterator(more.value.begin()),
                    std::make_move_iterator(more.value.end()));
    }
    return flat<kind::stmt_lists>(c, lists.start, more.end, std::move(lists.value));
}

// A keyword that stands for a fixed value.
template <std::size_t K, auto V> Outcome keyword(C& c) {
    top_value<kind::token>(c);
    return rewrite_top<K>(c, V);
}

// ---- literals -----------------------------------------------------------------------------

template <typename P> Expr string_literal(P& t) {
    return Expr(t.start, t.end,
                ExprKind::Constant{ast::Constant(ast::Constant::Str{std::move(t.value.text)})});
}

template <typename P> Expr number_literal(P& t) {
    return Expr(t.start, t.end,
                ExprKind::Constant{ast::Constant(ast::Constant::Number{std::move(t.value.text)})});
}

template <typename P> Expr bool_literal(P& t, bool value) {
    return Expr(t.start, t.end, ExprKind::Constant{ast::Constant(ast::Constant::Bool{value})});
}

Expr fstring(Location start, Location end, std::vector<Expr> parts) {
    return Expr(start, end, ExprKind::Fstr{std::move(parts)});
}

Expr superglobal(Location start, Location end, ast::Superglobal g) {
    return Expr(start, end,
                ExprKind::Constant{ast::Constant(ast::Constant::Superglobal{std::move(g)})});
}

Expr name_expr(Location start, Location end, std::string text) {
    return Expr(start, end, ExprKind::Name{ast::ScopedIdent{std::move(text), ast::Scope()}});
}

// The literal at the end of a constant line or definition, by its form:
// string, fstring_start fstring_end, fstring_start parts fstring_end, int, "true", "false".
enum class Lit { Str, EmptyF, PartsF, Int, True, False };

// ---- the steps ----------------------------------------------------------------------------

// Tails of (separator, item) pairs.
template <std::size_t Out> Outcome pair_tail_first(C& c) {
    auto [t, e] = take<kind::token, kind::expr>(c);
    Alt<Out> list;
    list.emplace_back(std::move(t.value), std::move(e.value));
    return flat<Out>(c, t.start, e.end, std::move(list));
}
template <std::size_t Out> Outcome pair_tail_next(C& c) {
    auto [l, t, e] = take<Out, kind::token, kind::expr>(c);
    l.value.emplace_back(std::move(t.value), std::move(e.value));
    return flat<Out>(c, l.start, e.end, std::move(l.value));
}

Outcome s26(C& c) {
    auto [t, e] = take<kind::token, kind::expr>(c);
    Alt<kind::postfix_tail> list;
    list.emplace_back(std::move(t.value), SpannedExpr{e.start, std::move(e.value), e.end});
    return flat<kind::postfix_tail>(c, t.start, e.end, std::move(list));
}
Outcome s27(C& c) {
    auto [l, t, e] = take<kind::postfix_tail, kind::token, kind::expr>(c);
    l.value.emplace_back(std::move(t.value), SpannedExpr{e.start, std::move(e.value), e.end});
    return flat<kind::postfix_tail>(c, l.start, e.end, std::move(l.value));
}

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

Outcome s36(C& c) {
    auto [t, n, colon, e] = take<kind::token, kind::identifier, kind::token, kind::expr>(c);
    Alt<kind::named_value_tail> list;
    list.emplace_back(std::move(t.value), std::make_pair(std::move(n.value), std::move(e.value)));
    return flat<kind::named_value_tail>(c, t.start, e.end, std::move(list));
}
Outcome s37(C& c) {
    auto [l, t, n, colon, e] =
        take<kind::named_value_tail, kind::token, kind::identifier, kind::token, kind::expr>(c);
    l.value.emplace_back(std::move(t.value),
                         std::make_pair(std::move(n.value), std::move(e.value)));
    return flat<kind::named_value_tail>(c, l.start, e.end, std::move(l.value));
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

Outcome s49(C& c) {
    auto [t, n] = take<kind::token, kind::identifier>(c);
    Alt<kind::name_tail> list;
    list.emplace_back(std::move(t.value), std::move(n.value));
    return flat<kind::name_tail>(c, t.start, n.end, std::move(list));
}
Outcome s50(C& c) {
    auto [l, t, n] = take<kind::name_tail, kind::token, kind::identifier>(c);
    l.value.emplace_back(std::move(t.value), std::move(n.value));
    return flat<kind::name_tail>(c, l.start, n.end, std::move(l.value));
}

// ElseIfChain.
Outcome s121(C& c) {
    auto [el, iff, cond, colon, body] =
        take<kind::token, kind::token, kind::expr, kind::token, kind::stmts>(c);
    Alt<kind::else_if_chain> list;
    list.push_back(ElseIfEntry{el.start, std::move(el.value), std::move(iff.value),
                               std::move(cond.value), std::move(colon.value),
                               std::move(body.value)});
    return flat<kind::else_if_chain>(c, el.start, body.end, std::move(list));
}
Outcome s122(C& c) {
    auto [l, el, iff, cond, colon, body] =
        take<kind::else_if_chain, kind::token, kind::token, kind::expr, kind::token, kind::stmts>(
            c);
    l.value.push_back(ElseIfEntry{el.start, std::move(el.value), std::move(iff.value),
                                  std::move(cond.value), std::move(colon.value),
                                  std::move(body.value)});
    return flat<kind::else_if_chain>(c, l.start, body.end, std::move(l.value));
}

// Line lists that keep their line-end tokens until the block drops them.
template <std::size_t Out, std::size_t Item> Outcome line_first(C& c) {
    auto [x, nl] = take<Item, kind::token>(c);
    Alt<Out> list;
    list.emplace_back(std::move(x.value), std::move(nl.value));
    return flat<Out>(c, x.start, nl.end, std::move(list));
}
template <std::size_t Out, std::size_t Item> Outcome line_next(C& c) {
    auto [l, x, nl] = take<Out, Item, kind::token>(c);
    l.value.emplace_back(std::move(x.value), std::move(nl.value));
    return flat<Out>(c, l.start, nl.end, std::move(l.value));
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

// TaggedLiteral: an aliased import line.
Outcome tagged(C& c, Pop<kind::identifier>& name, Location end, Expr literal) {
    return push_result<kind::stmt>(
        c, name.start, end,
        a::aliased_import(name.start, end, std::move(name.value), std::move(literal)));
}
Outcome s143(C& c) {
    auto [n, t] = take<kind::identifier, kind::token>(c);
    return tagged(c, n, t.end, string_literal(t));
}
Outcome s144(C& c) {
    auto [n, fs, fe] = take<kind::identifier, kind::token, kind::token>(c);
    return tagged(c, n, fe.end, fstring(fs.start, fe.end, {}));
}
Outcome s145(C& c) {
    auto [n, fs, parts, fe] = take<kind::identifier, kind::token, kind::expr_chain, kind::token>(c);
    return tagged(c, n, fe.end, fstring(fs.start, fe.end, std::move(parts.value)));
}
Outcome s146(C& c) {
    auto [n, t] = take<kind::identifier, kind::token>(c);
    return tagged(c, n, t.end, number_literal(t));
}
template <bool V> Outcome tagged_bool(C& c) {
    auto [n, t] = take<kind::identifier, kind::token>(c);
    return tagged(c, n, t.end, bool_literal(t, V));
}

// AndExpression / OrExpression with a tail.
template <ast::Boolop Op> Outcome bool_chain(C& c) {
    auto [first, tail] = take<kind::expr, kind::token_expr_list>(c);
    return node<kind::expr>(
        c, first.start, tail.end,
        a::bool_op(first.start, tail.end, Op, std::move(first.value), std::move(tail.value)));
}

// AppendStatement: the statement and its call, two levels.
Outcome s151(C& c) {
    auto [d, ap, lp, args, rp] =
        take<kind::token, kind::token, kind::token, kind::named_values, kind::token>(c);
    c.extra = 1;
    return node<kind::stmt>(c, d.start, rp.end,
                            a::append_statement(d.start, rp.end, true, std::move(args.value)));
}
Outcome s152(C& c) {
    auto [ap, lp, args, rp] = take<kind::token, kind::token, kind::named_values, kind::token>(c);
    c.extra = 1;
    return node<kind::stmt>(c, ap.start, rp.end,
                            a::append_statement(ap.start, rp.end, false, std::move(args.value)));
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
    return flat<kind::arguments>(c, head.start, arg.end, std::move(head.value));
}
Outcome s156(C& c) {
    auto [h] = take<kind::argument_head>(c);
    return flat<kind::arguments>(c, h.start, h.end, std::move(h.value));
}

Outcome s157(C& c) {
    auto [rb, t] = take<kind::token, kind::type>(c);
    return flat<kind::type>(c, rb.start, t.end, std::move(t.value));
}

template <typename Section> Outcome signature_section(C& c) {
    auto [kw, colon, body] = take<kind::token, kind::token, kind::stmts>(c);
    return node<kind::stmt>(c, kw.start, body.end,
                            Stmt(kw.start, body.end, StmtKind(Section{std::move(body.value)})));
}

// Initializer.
Outcome s159(C& c) {
    auto [eq, e] = take<kind::token, kind::expr>(c);
    Alt<kind::expr_list> list;
    list.push_back(std::move(e.value));
    return flat<kind::expr_list>(c, eq.start, e.end, std::move(list));
}
Outcome s160(C& c) {
    auto [eq, e, tail] = take<kind::token, kind::expr, kind::token_expr_list>(c);
    return flat<kind::expr_list>(c, eq.start, tail.end,
                                 a::expression_list(std::move(e.value), std::move(tail.value)));
}

// Atoms.
Outcome s163(C& c) {
    std::string text = std::move(top_value<kind::token>(c).text);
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
    std::string text = std::move(top_value<kind::token>(c).text);
    return rewrite_top_text_constant<ast::Constant::Number>(c, std::move(text));
}
template <bool V> Outcome bool_atom(C& c) {
    top_value<kind::token>(c);
    return rewrite_top_expr(c, ExprKind::Constant{ast::Constant(ast::Constant::Bool{V})});
}

// Array literals: "[" size? suffix "{" (first tail? ","?)? "}".
Outcome array(C& c, Location start, Location end, std::optional<Expr> size, VarType element,
              std::optional<std::vector<Expr>> elements) {
    return push_result<kind::expr>(
        c, start, end,
        a::array_literal(start, end, std::move(size), std::move(element), std::move(elements)));
}
std::vector<Expr> single(Expr e) {
    std::vector<Expr> v;
    v.push_back(std::move(e));
    return v;
}
Outcome s169(C& c) {
    auto [lb, size, suffix, lc, e, comma, rc] = take<0, 23, 51, 0, 23, 0, 0>(c);
    return array(c, lb.start, rc.end, std::move(size.value), std::move(suffix.value),
                 single(std::move(e.value)));
}
Outcome s170(C& c) {
    auto [lb, suffix, lc, e, comma, rc] = take<0, 51, 0, 23, 0, 0>(c);
    return array(c, lb.start, rc.end, std::nullopt, std::move(suffix.value),
                 single(std::move(e.value)));
}
Outcome s171(C& c) {
    auto [lb, size, suffix, lc, e, tail, comma, rc] = take<0, 23, 51, 0, 23, 3, 0, 0>(c);
    return array(c, lb.start, rc.end, std::move(size.value), std::move(suffix.value),
                 a::expression_list(std::move(e.value), std::move(tail.value)));
}
Outcome s172(C& c) {
    auto [lb, suffix, lc, e, tail, comma, rc] = take<0, 51, 0, 23, 3, 0, 0>(c);
    return array(c, lb.start, rc.end, std::nullopt, std::move(suffix.value),
                 a::expression_list(std::move(e.value), std::move(tail.value)));
}
Outcome s173(C& c) {
    auto [lb, size, suffix, lc, e, rc] = take<0, 23, 51, 0, 23, 0>(c);
    return array(c, lb.start, rc.end, std::move(size.value), std::move(suffix.value),
                 single(std::move(e.value)));
}
Outcome s174(C& c) {
    auto [lb, suffix, lc, e, rc] = take<0, 51, 0, 23, 0>(c);
    return array(c, lb.start, rc.end, std::nullopt, std::move(suffix.value),
                 single(std::move(e.value)));
}
Outcome s175(C& c) {
    auto [lb, size, suffix, lc, e, tail, rc] = take<0, 23, 51, 0, 23, 3, 0>(c);
    return array(c, lb.start, rc.end, std::move(size.value), std::move(suffix.value),
                 a::expression_list(std::move(e.value), std::move(tail.value)));
}
Outcome s176(C& c) {
    auto [lb, suffix, lc, e, tail, rc] = take<0, 51, 0, 23, 3, 0>(c);
    return array(c, lb.start, rc.end, std::nullopt, std::move(suffix.value),
                 a::expression_list(std::move(e.value), std::move(tail.value)));
}
Outcome s177(C& c) {
    auto [lb, size, suffix, lc, rc] = take<0, 23, 51, 0, 0>(c);
    return array(c, lb.start, rc.end, std::move(size.value), std::move(suffix.value), std::nullopt);
}
Outcome s178(C& c) {
    auto [lb, suffix, lc, rc] = take<0, 51, 0, 0>(c);
    return array(c, lb.start, rc.end, std::nullopt, std::move(suffix.value), std::nullopt);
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
    auto [m, lb, key, rb, value, lc, entries, rc] = take<0, 0, 51, 0, 51, 0, 71, 0>(c);
    return node<kind::expr>(c, m.start, rc.end,
                            a::map_literal(m.start, rc.end, std::move(key.value),
                                           std::move(value.value), std::move(entries.value)));
}
Outcome s182(C& c) {
    auto [m, lb, key, rb, value, lc, rc] = take<0, 0, 51, 0, 51, 0, 0>(c);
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
    return node<kind::expr>(
        c, n.start, chain.end,
        Expr(n.start, chain.end, ExprKind::Subscript{std::move(n.value), std::move(chain.value)}));
}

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
Outcome s194(C& c) {
    auto [lp, outs, arrow, atom, attrs, lp2, args, rp, q] = take<0, 4, 0, 23, 24, 0, 6, 0, 0>(c);
    return chain(c, lp.start, q.end, std::move(outs.value), atom, attrs, std::move(args.value),
                 true);
}
Outcome s195(C& c) {
    auto [lp, outs, arrow, atom, attrs, q] = take<0, 4, 0, 23, 24, 0>(c);
    return chain(c, lp.start, q.end, std::move(outs.value), atom, attrs, std::nullopt, true);
}
Outcome s196(C& c) {
    auto [atom, attrs, lp, args, rp, q] = take<23, 24, 0, 6, 0, 0>(c);
    return chain(c, atom.start, q.end, std::nullopt, atom, attrs, std::move(args.value), true);
}
Outcome s197(C& c) {
    auto [atom, attrs, q] = take<23, 24, 0>(c);
    return chain(c, atom.start, q.end, std::nullopt, atom, attrs, std::nullopt, true);
}
Outcome s198(C& c) {
    auto [lp, outs, arrow, atom, attrs, lp2, args, rp] = take<0, 4, 0, 23, 24, 0, 6, 0>(c);
    return chain(c, lp.start, rp.end, std::move(outs.value), atom, attrs, std::move(args.value),
                 false);
}
Outcome s199(C& c) {
    auto [lp, outs, arrow, atom, attrs] = take<0, 4, 0, 23, 24>(c);
    return chain(c, lp.start, attrs.end, std::move(outs.value), atom, attrs, std::nullopt, false);
}
Outcome s200(C& c) {
    auto [atom, attrs, lp, args, rp] = take<23, 24, 0, 6, 0>(c);
    return chain(c, atom.start, rp.end, std::nullopt, atom, attrs, std::move(args.value), false);
}
Outcome s201(C& c) {
    auto [atom, attrs] = take<23, 24>(c);
    return chain(c, atom.start, attrs.end, std::nullopt, atom, attrs, std::nullopt, false);
}
Outcome s202(C& c) {
    auto [atom, q] = take<kind::expr, kind::token>(c);
    return node<kind::expr>(
        c, atom.start, q.end,
        Expr(atom.start, q.end, ExprKind::Haskey{Box<Expr>(std::move(atom.value))}));
}
// "(" FullExpression ")": the inner node unchanged, the symbol spanning the parentheses.
Outcome s204(C& c) {
    auto [lp, e, rp] = take<kind::token, kind::expr, kind::token>(c);
    return flat<kind::expr>(c, lp.start, rp.end, std::move(e.value));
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

// FunctionCall.
Outcome s221(C& c) {
    auto [sw, callee, lp, args, rp] = take<0, 23, 0, 6, 0>(c);
    return node<kind::expr>(
        c, sw.start, rp.end,
        a::call(sw.start, rp.end, std::move(callee.value), {}, std::move(args.value), true));
}
Outcome s222(C& c) {
    auto [callee, lp, args, rp] = take<23, 0, 6, 0>(c);
    return node<kind::expr>(
        c, callee.start, rp.end,
        a::call(callee.start, rp.end, std::move(callee.value), {}, std::move(args.value), false));
}

// SwitchBody.
Outcome s223(C& c) {
    auto [nl, in, cases, de] = take<0, 0, kind::switch_cases, 0>(c);
    return flat<kind::switch_body>(c, nl.start, de.end, std::move(cases.value));
}

// CatchClause and CatchClauses.
Outcome s224(C& c) {
    auto [kw, e, colon, body] = take<0, 23, 0, 63>(c);
    return flat<kind::catch_clause>(
        c, kw.start, body.end,
        Located<ast::CatchHandlerData>(
            kw.start, body.end, ast::CatchHandlerData{std::move(e.value), std::move(body.value)}));
}
Outcome s225(C& c) {
    auto [kw, colon, body] = take<0, 0, 63>(c);
    return flat<kind::catch_clause>(
        c, kw.start, body.end,
        Located<ast::CatchHandlerData>(kw.start, body.end,
                                       ast::CatchHandlerData{std::nullopt, std::move(body.value)}));
}

// ClassDefinition.
Outcome s228(C& c) {
    auto [pub, cls, name, colon, body] = take<0, 0, 40, 0, 63>(c);
    return node<kind::stmt>(c, pub.start, body.end,
                            a::class_definition(pub.start, body.end, true, std::move(name.value),
                                                std::move(body.value)));
}
Outcome s229(C& c) {
    auto [pub, cls, name] = take<0, 0, 40>(c);
    return node<kind::stmt>(
        c, pub.start, name.end,
        a::class_definition(pub.start, name.end, true, std::move(name.value), {}));
}
Outcome s230(C& c) {
    auto [cls, name, colon, body] = take<0, 40, 0, 63>(c);
    return node<kind::stmt>(c, cls.start, body.end,
                            a::class_definition(cls.start, body.end, false, std::move(name.value),
                                                std::move(body.value)));
}
Outcome s231(C& c) {
    auto [cls, name] = take<0, 40>(c);
    return node<kind::stmt>(
        c, cls.start, name.end,
        a::class_definition(cls.start, name.end, false, std::move(name.value), {}));
}

// VelkFile.
Outcome s232(C& c) {
    auto [v, q, name, nl, body] = take<0, kind::file_qualifier, 40, 0, 63>(c);
    return flat<kind::file>(c, v.start, body.end,
                            a::source_file(q.value, std::move(name.value), std::move(body.value)));
}
Outcome s233(C& c) {
    auto [v, name, nl, body] = take<0, 40, 0, 63>(c);
    return flat<kind::file>(
        c, v.start, body.end,
        a::source_file(std::nullopt, std::move(name.value), std::move(body.value)));
}

template <std::size_t K> Outcome binary(C& c) {
    auto [l, op, r] = take<kind::expr, K, kind::expr>(c);
    if constexpr (K == kind::cmpop) {
        return node<kind::expr>(
            c, l.start, r.end,
            a::compare(l.start, r.end, std::move(l.value), op.value, std::move(r.value)));
    } else {
        return node<kind::expr>(
            c, l.start, r.end,
            a::bin_op(l.start, r.end, std::move(l.value), op.value, std::move(r.value)));
    }
}

// StateAccessBlock: "mutate"/"observe" left "<-" targets ("payer" SuperglobalAtom)? ":" Suite.
Outcome access_block(C& c, bool mutate, Location start, Location end, std::vector<Expr> left,
                     std::vector<Located<ast::StateField>> fields, std::optional<Expr> payer,
                     StmtList body) {
    auto names = a::local_names(std::move(left));
    if (!names) {
        return tl::unexpected(std::move(names.error()));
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
std::vector<Expr> left_list(Pop<kind::expr>& first) {
    return single(std::move(first.value));
}
std::vector<Expr> left_list(Pop<kind::expr>& first, Pop<kind::token_expr_list>& tail) {
    return a::expression_list(std::move(first.value), std::move(tail.value));
}
Outcome s268(C& c) {
    auto [kw, e, comma, arrow, t, payer, p, colon, body] = take<0, 23, 0, 0, 77, 0, 23, 0, 63>(c);
    return access_block(c, true, kw.start, body.end, left_list(e), std::move(t.value),
                        std::move(p.value), std::move(body.value));
}
Outcome s269(C& c) {
    auto [kw, e, tail, comma, arrow, t, payer, p, colon, body] =
        take<0, 23, 3, 0, 0, 77, 0, 23, 0, 63>(c);
    return access_block(c, true, kw.start, body.end, left_list(e, tail), std::move(t.value),
                        std::move(p.value), std::move(body.value));
}
Outcome s270(C& c) {
    auto [kw, e, arrow, t, payer, p, colon, body] = take<0, 23, 0, 77, 0, 23, 0, 63>(c);
    return access_block(c, true, kw.start, body.end, left_list(e), std::move(t.value),
                        std::move(p.value), std::move(body.value));
}
Outcome s271(C& c) {
    auto [kw, e, tail, arrow, t, payer, p, colon, body] = take<0, 23, 3, 0, 77, 0, 23, 0, 63>(c);
    return access_block(c, true, kw.start, body.end, left_list(e, tail), std::move(t.value),
                        std::move(p.value), std::move(body.value));
}
template <bool Mutate> Outcome block_comma(C& c) {
    auto [kw, e, comma, arrow, t, colon, body] = take<0, 23, 0, 0, 77, 0, 63>(c);
    return access_block(c, Mutate, kw.start, body.end, left_list(e), std::move(t.value),
                        std::nullopt, std::move(body.value));
}
template <bool Mutate> Outcome block_tail_comma(C& c) {
    auto [kw, e, tail, comma, arrow, t, colon, body] = take<0, 23, 3, 0, 0, 77, 0, 63>(c);
    return access_block(c, Mutate, kw.start, body.end, left_list(e, tail), std::move(t.value),
                        std::nullopt, std::move(body.value));
}
template <bool Mutate> Outcome block_plain(C& c) {
    auto [kw, e, arrow, t, colon, body] = take<0, 23, 0, 77, 0, 63>(c);
    return access_block(c, Mutate, kw.start, body.end, left_list(e), std::move(t.value),
                        std::nullopt, std::move(body.value));
}
template <bool Mutate> Outcome block_tail(C& c) {
    auto [kw, e, tail, arrow, t, colon, body] = take<0, 23, 3, 0, 77, 0, 63>(c);
    return access_block(c, Mutate, kw.start, body.end, left_list(e, tail), std::move(t.value),
                        std::nullopt, std::move(body.value));
}

// Constant lines and definitions end in an optional "-" and a literal of one of six forms.
// The symbols are popped one at a time from the top, literal first.
Expr pop_literal(C& c, Lit form, Location& lit_start) {
    switch (form) {
    case Lit::Str: {
        auto t = pop_variant<kind::token>(c.symbols);
        lit_start = t.start;
        return string_literal(t);
    }
    case Lit::EmptyF: {
        auto fe = pop_variant<kind::token>(c.symbols);
        auto fs = pop_variant<kind::token>(c.symbols);
        lit_start = fs.start;
        return fstring(fs.start, fe.end, {});
    }
    case Lit::PartsF: {
        auto fe = pop_variant<kind::token>(c.symbols);
        auto parts = pop_variant<kind::expr_chain>(c.symbols);
        auto fs = pop_variant<kind::token>(c.symbols);
        lit_start = fs.start;
        return fstring(fs.start, fe.end, std::move(parts.value));
    }
    case Lit::Int: {
        auto t = pop_variant<kind::token>(c.symbols);
        lit_start = t.start;
        return number_literal(t);
    }
    case Lit::True:
    case Lit::False: {
        auto t = pop_variant<kind::token>(c.symbols);
        lit_start = t.start;
        return bool_literal(t, form == Lit::True);
    }
    }
    support::fatal("unknown literal form");
}

std::size_t literal_length(Lit form) {
    return form == Lit::EmptyF ? 2 : form == Lit::PartsF ? 3 : 1;
}

// ConstantLine := IdentifierName TypeName "=" "-"? literal (productions 280 to 291).
Outcome constant_line(C& c, bool minus, Lit form) {
    check_symbol_count(c.symbols, 3 + (minus ? 1 : 0) + literal_length(form));
    Location lit_start;
    Expr literal = pop_literal(c, form, lit_start);
    Location end = literal.end_location;
    if (minus) {
        pop_variant<kind::token>(c.symbols);
    }
    pop_variant<kind::token>(c.symbols); // "="
    auto type = pop_variant<kind::type>(c.symbols);
    auto name = pop_variant<kind::identifier>(c.symbols);
    Expr name_node = name_expr(name.start, name.end, std::move(name.value));
    auto value = a::constant_literal(minus, std::move(literal));
    if (!value) {
        return tl::unexpected(std::move(value.error()));
    }
    return flat<kind::const_line>(
        c, name.start, end,
        ConstBlockData{std::move(name_node), std::move(type.value), std::move(*value)});
}

// ConstantStatement := "pub"? "const" IdentifierName TypeName "=" "-"? literal (294 to 317).
Outcome constant_statement(C& c, bool pub, bool minus, Lit form) {
    check_symbol_count(c.symbols, 4 + (pub ? 1 : 0) + (minus ? 1 : 0) + literal_length(form));
    Location lit_start;
    Expr literal = pop_literal(c, form, lit_start);
    Location end = literal.end_location;
    if (minus) {
        pop_variant<kind::token>(c.symbols);
    }
    pop_variant<kind::token>(c.symbols); // "="
    auto type = pop_variant<kind::type>(c.symbols);
    auto name = pop_variant<kind::identifier>(c.symbols);
    auto kw = pop_variant<kind::token>(c.symbols); // "const"
    Location start = kw.start;
    if (pub) {
        start = pop_variant<kind::token>(c.symbols).start;
    }
    Expr name_node = name_expr(name.start, name.end, std::move(name.value));
    auto value = a::constant_literal(minus, std::move(literal));
    if (!value) {
        return tl::unexpected(std::move(value.error()));
    }
    return node<kind::stmt>(c, start, end,
                            Stmt(start, end,
                                 StmtKind::ConstantDef{std::move(name_node), pub,
                                                       std::move(type.value), std::move(*value)}));
}

constexpr Lit literal_forms[6] = {Lit::Str, Lit::EmptyF, Lit::PartsF,
                                  Lit::Int, Lit::True,   Lit::False};

template <std::uint16_t P> Outcome constant_line_step(C& c) {
    constexpr int i = P - 280;
    return constant_line(c, i < 6, literal_forms[i % 6]);
}
template <std::uint16_t P> Outcome constant_statement_step(C& c) {
    // Groups of six: "pub" and "-", "-" only, "pub" only, neither.
    constexpr int i = P - 294;
    constexpr int group = i / 6;
    return constant_statement(c, group == 0 || group == 2, group < 2, literal_forms[i % 6]);
}

// ConstantSection.
Outcome s292(C& c) {
    auto [pub, kw, colon, lines] = take<0, 0, 0, kind::const_block>(c);
    c.extra = 1; // the group and its definitions
    return node<kind::stmt>(c, pub.start, lines.end,
                            a::constant_block(pub.start, lines.end, true, std::move(lines.value)));
}
Outcome s293(C& c) {
    auto [kw, colon, lines] = take<0, 0, kind::const_block>(c);
    c.extra = 1;
    return node<kind::stmt>(c, kw.start, lines.end,
                            a::constant_block(kw.start, lines.end, false, std::move(lines.value)));
}
// A block body keeps the records of its lines, in order.
template <std::size_t Out, std::size_t Lines> Outcome block_body(C& c) {
    auto [nl, in, lines, de] = take<0, 0, Lines, 0>(c);
    Alt<Out> records;
    records.reserve(lines.value.size());
    for (auto& [record, token] : lines.value) {
        records.push_back(std::move(record));
    }
    return flat<Out>(c, nl.start, de.end, std::move(records));
}

// CaptureCall.
Outcome s319(C& c) {
    auto [lp, outs, arrow, callee, lp2, args, rp] = take<0, 4, 0, 23, 0, 6, 0>(c);
    return node<kind::expr>(c, lp.start, rp.end,
                            a::call(lp.start, rp.end, std::move(callee.value),
                                    std::move(outs.value), std::move(args.value), false));
}
template <typename Wrap> Outcome capture_group(C& c) {
    auto [lp, outs, arrow, kw, dot, name, lp2, args, rp] = take<0, 4, 0, 0, 0, 40, 0, 6, 0>(c);
    Location s = lp.start;
    Location e = rp.end;
    Expr call = a::call(s, e, name_expr(s, e, std::move(name.value)), std::move(outs.value),
                        std::move(args.value), false);
    c.extra = 1; // the group and its call
    return node<kind::expr>(c, s, e, Expr(s, e, ExprKind(Wrap{Box<Expr>(std::move(call))})));
}

// EmitStatement.
Outcome s324(C& c) {
    auto [kw, v, arrow, addr] = take<0, 23, 0, 23>(c);
    return node<kind::stmt>(
        c, kw.start, addr.end,
        Stmt(kw.start, addr.end, StmtKind::Emit{std::move(v.value), std::move(addr.value)}));
}
Outcome s325(C& c) {
    auto [kw, v] = take<0, 23>(c);
    return node<kind::stmt>(
        c, kw.start, v.end,
        Stmt(kw.start, v.end, StmtKind::Emit{std::move(v.value), std::nullopt}));
}

// EndpointSignature (a definition without body).
Outcome signature(C& c, Location start, Location end,
                  std::optional<ast::EndpointStateQualifier> mode, std::string name, a::Params args,
                  a::Params returns) {
    return node<kind::stmt>(c, start, end,
                            a::endpoint_definition(start, end, std::nullopt, mode, std::move(name),
                                                   std::move(args), std::move(returns), {}));
}
Outcome s333(C& c) {
    auto [mode, name, args, arrow, rets] = take<64, 40, 20, 0, 20>(c);
    return signature(c, mode.start, rets.end, mode.value, std::move(name.value),
                     std::move(args.value), std::move(rets.value));
}
Outcome s334(C& c) {
    auto [name, args, arrow, rets] = take<40, 20, 0, 20>(c);
    return signature(c, name.start, rets.end, std::nullopt, std::move(name.value),
                     std::move(args.value), std::move(rets.value));
}
Outcome s335(C& c) {
    auto [mode, name, args] = take<64, 40, 20>(c);
    return signature(c, mode.start, args.end, mode.value, std::move(name.value),
                     std::move(args.value), {});
}
Outcome s336(C& c) {
    auto [name, args] = take<40, 20>(c);
    return signature(c, name.start, args.end, std::nullopt, std::move(name.value),
                     std::move(args.value), {});
}

// A body in an indented block: "\n" Indent list Dedent.
template <std::size_t Lines> Outcome indented_list(C& c) {
    auto [nl, in, list, de] = take<0, 0, Lines, 0>(c);
    return flat<kind::stmts>(c, nl.start, de.end, std::move(list.value));
}

Outcome s347(C& c) {
    auto [kw, name, colon, body] = take<0, 40, 0, 63>(c);
    return node<kind::stmt>(
        c, kw.start, body.end,
        a::event_definition(kw.start, body.end, std::move(name.value), std::move(body.value)));
}

// ExpressionStatement: expression lists, assignments, declarations, compound assignments.
Outcome assign(C& c, Location start, Location end, bool gen, std::vector<Expr> targets,
               std::optional<std::vector<Expr>> values) {
    return push_result<kind::stmt>(
        c, start, end, a::assignment(start, end, gen, std::move(targets), std::move(values)));
}
Outcome s350(C& c) {
    auto [g, e, init] = take<0, 23, 4>(c);
    return assign(c, g.start, init.end, true, left_list(e), std::move(init.value));
}
Outcome s351(C& c) {
    auto [g, e, tail, init] = take<0, 23, 3, 4>(c);
    return assign(c, g.start, init.end, true, left_list(e, tail), std::move(init.value));
}
Outcome s352(C& c) {
    auto [g, e] = take<0, 23>(c);
    return assign(c, g.start, e.end, true, left_list(e), std::nullopt);
}
Outcome s353(C& c) {
    auto [g, e, tail] = take<0, 23, 3>(c);
    return assign(c, g.start, tail.end, true, left_list(e, tail), std::nullopt);
}
Outcome s354(C& c) {
    auto [e, init] = take<23, 4>(c);
    Location s = e.start;
    return assign(c, s, init.end, false, left_list(e), std::move(init.value));
}
Outcome s355(C& c) {
    auto [e, tail, init] = take<23, 3, 4>(c);
    Location s = e.start;
    return assign(c, s, init.end, false, left_list(e, tail), std::move(init.value));
}
Outcome s356(C& c) {
    auto [e] = take<23>(c);
    Location s = e.start;
    Location end = e.end;
    return assign(c, s, end, false, left_list(e), std::nullopt);
}
Outcome s357(C& c) {
    auto [e, tail] = take<23, 3>(c);
    Location s = e.start;
    return assign(c, s, tail.end, false, left_list(e, tail), std::nullopt);
}
Outcome s358(C& c) {
    auto [g, storage, decl] = take<0, 68, 83>(c);
    c.extra = 1; // paired values make a group of declarations
    return node<kind::stmt>(
        c, g.start, decl.end,
        a::variable_statement(g.start, decl.end, true, storage.value, std::move(decl.value)));
}
Outcome s359(C& c) {
    auto [storage, decl] = take<68, 83>(c);
    c.extra = 1;
    return node<kind::stmt>(c, storage.start, decl.end,
                            a::variable_statement(storage.start, decl.end, false, storage.value,
                                                  std::move(decl.value)));
}
Outcome s360(C& c) {
    auto [g, t, op, v] = take<0, 23, 50, 23>(c);
    return node<kind::stmt>(
        c, g.start, v.end,
        Stmt(g.start, v.end,
             StmtKind::AugAssign{std::move(t.value), op.value, std::move(v.value), true}));
}
Outcome s361(C& c) {
    auto [t, op, v] = take<23, 50, 23>(c);
    Location s = t.start;
    return node<kind::stmt>(
        c, s, v.end,
        Stmt(s, v.end,
             StmtKind::AugAssign{std::move(t.value), op.value, std::move(v.value), false}));
}
template <typename Kind> Outcome step_generate(C& c) {
    auto [g, t, op] = take<0, 23, 0>(c);
    return node<kind::stmt>(c, g.start, op.end,
                            Stmt(g.start, op.end, StmtKind(Kind{std::move(t.value), true})));
}
template <typename Kind> Outcome step_plain(C& c) {
    auto [t, op] = take<23, 0>(c);
    Location s = t.start;
    return node<kind::stmt>(c, s, op.end,
                            Stmt(s, op.end, StmtKind(Kind{std::move(t.value), false})));
}

// Unary := UnaryOperator Unary.
Outcome s366(C& c) {
    auto [op, e] = take<kind::unaryop, kind::expr>(c);
    return node<kind::expr>(c, op.start, e.end,
                            a::unary_op(op.start, e.end, op.value, std::move(e.value)));
}

Outcome s371(C& c) {
    auto [kw, name, type] = take<0, 40, 51>(c);
    return node<kind::stmt>(
        c, kw.start, type.end,
        Stmt(kw.start, type.end, StmtKind::Field{std::move(name.value), std::move(type.value)}));
}
Outcome s373(C& c) {
    auto [nl] = take<kind::token>(c);
    return flat<kind::stmts>(c, nl.start, nl.end, StmtList{});
}

template <typename Kind> Outcome lone_keyword(C& c) {
    auto [kw] = take<kind::token>(c);
    return node<kind::stmt>(c, kw.start, kw.end, Stmt(kw.start, kw.end, StmtKind(Kind{})));
}
Outcome s381(C& c) {
    auto [kw, values] = take<0, kind::return_values>(c);
    return node<kind::stmt>(c, kw.start, values.end,
                            Stmt(kw.start, values.end, StmtKind::Return{std::move(values.value)}));
}
Outcome s383(C& c) {
    auto [kw, y] = take<0, kind::yield_value>(c);
    return node<kind::stmt>(
        c, kw.start, y.end,
        Stmt(kw.start, y.end,
             StmtKind::Yield{std::move(y.value.first), std::move(y.value.second)}));
}

// ForStatement.
Outcome s384(C& c) {
    auto [kw, name, in, iter, colon, body] = take<0, 40, 0, 23, 0, 63>(c);
    std::vector<std::string> targets;
    targets.push_back(std::move(name.value));
    return node<kind::stmt>(
        c, kw.start, body.end,
        Stmt(kw.start, body.end,
             StmtKind::For{std::move(targets), std::move(iter.value), std::move(body.value)}));
}
Outcome s385(C& c) {
    auto [kw, name, tail, in, iter, colon, body] = take<0, 40, 19, 0, 23, 0, 63>(c);
    std::vector<std::string> targets;
    targets.reserve(tail.value.size() + 1);
    targets.push_back(std::move(name.value));
    for (auto& [t, n] : tail.value) {
        targets.push_back(std::move(n));
    }
    return node<kind::stmt>(
        c, kw.start, body.end,
        Stmt(kw.start, body.end,
             StmtKind::For{std::move(targets), std::move(iter.value), std::move(body.value)}));
}

// EndpointDefinition, endpoint forms (386 to 393).
Outcome endpoint(C& c, Location start, Location end, std::optional<ast::EndpointQualifier> kind_,
                 std::optional<ast::EndpointStateQualifier> mode, std::string name, a::Params args,
                 a::Params returns, StmtList body) {
    return node<kind::stmt>(c, start, end,
                            a::endpoint_definition(start, end, kind_, mode, std::move(name),
                                                   std::move(args), std::move(returns),
                                                   std::move(body)));
}
Outcome s386(C& c) {
    auto [kw, k, m, n, args, arrow, rets, colon, body] = take<0, 61, 64, 40, 20, 0, 20, 0, 63>(c);
    return endpoint(c, kw.start, body.end, k.value, m.value, std::move(n.value),
                    std::move(args.value), std::move(rets.value), std::move(body.value));
}
Outcome s387(C& c) {
    auto [kw, k, n, args, arrow, rets, colon, body] = take<0, 61, 40, 20, 0, 20, 0, 63>(c);
    return endpoint(c, kw.start, body.end, k.value, std::nullopt, std::move(n.value),
                    std::move(args.value), std::move(rets.value), std::move(body.value));
}
Outcome s388(C& c) {
    auto [kw, m, n, args, arrow, rets, colon, body] = take<0, 64, 40, 20, 0, 20, 0, 63>(c);
    return endpoint(c, kw.start, body.end, std::nullopt, m.value, std::move(n.value),
                    std::move(args.value), std::move(rets.value), std::move(body.value));
}
Outcome s389(C& c) {
    auto [kw, n, args, arrow, rets, colon, body] = take<0, 40, 20, 0, 20, 0, 63>(c);
    return endpoint(c, kw.start, body.end, std::nullopt, std::nullopt, std::move(n.value),
                    std::move(args.value), std::move(rets.value), std::move(body.value));
}
Outcome s390(C& c) {
    auto [kw, k, m, n, args, colon, body] = take<0, 61, 64, 40, 20, 0, 63>(c);
    return endpoint(c, kw.start, body.end, k.value, m.value, std::move(n.value),
                    std::move(args.value), {}, std::move(body.value));
}
Outcome s391(C& c) {
    auto [kw, k, n, args, colon, body] = take<0, 61, 40, 20, 0, 63>(c);
    return endpoint(c, kw.start, body.end, k.value, std::nullopt, std::move(n.value),
                    std::move(args.value), {}, std::move(body.value));
}
Outcome s392(C& c) {
    auto [kw, m, n, args, colon, body] = take<0, 64, 40, 20, 0, 63>(c);
    return endpoint(c, kw.start, body.end, std::nullopt, m.value, std::move(n.value),
                    std::move(args.value), {}, std::move(body.value));
}
Outcome s393(C& c) {
    auto [kw, n, args, colon, body] = take<0, 40, 20, 0, 63>(c);
    return endpoint(c, kw.start, body.end, std::nullopt, std::nullopt, std::move(n.value),
                    std::move(args.value), {}, std::move(body.value));
}

// EndpointDefinition, function forms (394 to 401).
Outcome function(C& c, Location start, Location end, bool pub,
                 std::optional<ast::EndpointStateQualifier> mode, std::string name, a::Params args,
                 a::Params returns, StmtList body) {
    return node<kind::stmt>(c, start, end,
                            a::function_definition(start, end, pub, mode, std::move(name),
                                                   std::move(args), std::move(returns),
                                                   std::move(body)));
}
Outcome s394(C& c) {
    auto [pub, kw, m, n, args, arrow, rets, colon, body] = take<0, 0, 64, 40, 20, 0, 20, 0, 63>(c);
    return function(c, pub.start, body.end, true, m.value, std::move(n.value),
                    std::move(args.value), std::move(rets.value), std::move(body.value));
}
Outcome s395(C& c) {
    auto [pub, kw, n, args, arrow, rets, colon, body] = take<0, 0, 40, 20, 0, 20, 0, 63>(c);
    return function(c, pub.start, body.end, true, std::nullopt, std::move(n.value),
                    std::move(args.value), std::move(rets.value), std::move(body.value));
}
Outcome s396(C& c) {
    auto [pub, kw, m, n, args, colon, body] = take<0, 0, 64, 40, 20, 0, 63>(c);
    return function(c, pub.start, body.end, true, m.value, std::move(n.value),
                    std::move(args.value), {}, std::move(body.value));
}
Outcome s397(C& c) {
    auto [pub, kw, n, args, colon, body] = take<0, 0, 40, 20, 0, 63>(c);
    return function(c, pub.start, body.end, true, std::nullopt, std::move(n.value),
                    std::move(args.value), {}, std::move(body.value));
}
Outcome s398(C& c) {
    auto [kw, m, n, args, arrow, rets, colon, body] = take<0, 64, 40, 20, 0, 20, 0, 63>(c);
    return function(c, kw.start, body.end, false, m.value, std::move(n.value),
                    std::move(args.value), std::move(rets.value), std::move(body.value));
}
Outcome s399(C& c) {
    auto [kw, n, args, arrow, rets, colon, body] = take<0, 40, 20, 0, 20, 0, 63>(c);
    return function(c, kw.start, body.end, false, std::nullopt, std::move(n.value),
                    std::move(args.value), std::move(rets.value), std::move(body.value));
}
Outcome s400(C& c) {
    auto [kw, m, n, args, colon, body] = take<0, 64, 40, 20, 0, 63>(c);
    return function(c, kw.start, body.end, false, m.value, std::move(n.value),
                    std::move(args.value), {}, std::move(body.value));
}
Outcome s401(C& c) {
    auto [kw, n, args, colon, body] = take<0, 40, 20, 0, 63>(c);
    return function(c, kw.start, body.end, false, std::nullopt, std::move(n.value),
                    std::move(args.value), {}, std::move(body.value));
}

// Argument.
Outcome s402(C& c) {
    auto [n, colon, e] = take<40, 0, 23>(c);
    return flat<kind::argument>(c, n.start, e.end,
                                Argument{std::move(n.value), std::move(e.value)});
}
Outcome s403(C& c) {
    auto [e] = take<23>(c);
    Location s = e.start;
    Location end = e.end;
    return flat<kind::argument>(c, s, end, Argument{std::nullopt, std::move(e.value)});
}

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
Outcome s406(C& c) {
    auto [n, comma] = take<40, 0>(c);
    return capture_names(c, n, {}, comma.end);
}
Outcome s407(C& c) {
    auto [n, tail, comma] = take<40, 15, 0>(c);
    return capture_names(c, n, std::move(tail.value), comma.end);
}
Outcome s408(C& c) {
    auto [n] = take<40>(c);
    Location end = n.end;
    return capture_names(c, n, {}, end);
}
Outcome s409(C& c) {
    auto [n, tail] = take<40, 15>(c);
    return capture_names(c, n, std::move(tail.value), tail.end);
}

// ExpressionList: a for loop iterates the first expression only.
Outcome s410(C& c) {
    auto [e, comma] = take<23, 0>(c);
    Location s = e.start;
    return flat<kind::expr>(c, s, comma.end, std::move(e.value));
}
Outcome s411(C& c) {
    auto [e, tail, comma] = take<23, 3, 0>(c);
    Location s = e.start;
    return flat<kind::expr>(c, s, comma.end, std::move(e.value));
}
Outcome s413(C& c) {
    auto [e, tail] = take<23, 3>(c);
    Location s = e.start;
    return flat<kind::expr>(c, s, tail.end, std::move(e.value));
}

Outcome s414(C& c) {
    std::string text = std::move(top_value<kind::token>(c).text);
    c.flat = true;
    return rewrite_top<kind::identifier>(c, std::move(text));
}

// IfStatement.
Outcome if_step(C& c, Location start, Location end, Expr test, StmtList body,
                std::vector<ElseIfEntry> chain, std::optional<StmtList> orelse) {
    c.extra = static_cast<std::uint32_t>(chain.size());
    if (chain.size() > max_nesting) {
        return tl::unexpected(LexicalError::parser_error(nesting_error_text()));
    }
    return node<kind::stmt>(c, start, end,
                            a::if_statement(start, end, std::move(test), std::move(body),
                                            std::move(chain), std::move(orelse)));
}
Outcome s415(C& c) {
    auto [kw, test, colon, body, el, colon2, orelse] = take<0, 23, 0, 63, 0, 0, 63>(c);
    return if_step(c, kw.start, orelse.end, std::move(test.value), std::move(body.value), {},
                   std::move(orelse.value));
}
Outcome s416(C& c) {
    auto [kw, test, colon, body, chain, el, colon2, orelse] = take<0, 23, 0, 63, 45, 0, 0, 63>(c);
    return if_step(c, kw.start, orelse.end, std::move(test.value), std::move(body.value),
                   std::move(chain.value), std::move(orelse.value));
}
Outcome s417(C& c) {
    auto [kw, test, colon, body] = take<0, 23, 0, 63>(c);
    return if_step(c, kw.start, body.end, std::move(test.value), std::move(body.value), {},
                   std::nullopt);
}
Outcome s418(C& c) {
    auto [kw, test, colon, body, chain] = take<0, 23, 0, 63, 45>(c);
    return if_step(c, kw.start, chain.end, std::move(test.value), std::move(body.value),
                   std::move(chain.value), std::nullopt);
}

Outcome s419(C& c) {
    auto [kw, colon, body] = take<0, 0, 63>(c);
    return push_result<kind::stmt>(c, kw.start, body.end,
                                   a::imports_block(kw.start, body.end, std::move(body.value)));
}
Outcome s420(C& c) {
    auto [kw, name, colon, body] = take<0, 40, 0, 63>(c);
    return push_result<kind::stmt>(
        c, kw.start, body.end,
        a::interface_definition(kw.start, body.end, std::move(name.value), std::move(body.value)));
}

// MethodDefinition.
Outcome method(C& c, Location start, Location end, std::optional<ast::MutateObserve> access,
               Expr name, a::Params args, a::Params returns, StmtList body) {
    return push_result<kind::stmt>(c, start, end,
                                   a::method_definition(start, end, access, std::move(name),
                                                        std::move(args), std::move(returns),
                                                        std::move(body)));
}
Outcome s438(C& c) {
    auto [kw, acc, atom, args, arrow, rets, colon, body] = take<0, 69, 23, 20, 0, 20, 0, 63>(c);
    return method(c, kw.start, body.end, acc.value, std::move(atom.value), std::move(args.value),
                  std::move(rets.value), std::move(body.value));
}
Outcome s439(C& c) {
    auto [kw, atom, args, arrow, rets, colon, body] = take<0, 23, 20, 0, 20, 0, 63>(c);
    return method(c, kw.start, body.end, std::nullopt, std::move(atom.value), std::move(args.value),
                  std::move(rets.value), std::move(body.value));
}
Outcome s440(C& c) {
    auto [kw, acc, atom, args, colon, body] = take<0, 69, 23, 20, 0, 63>(c);
    return method(c, kw.start, body.end, acc.value, std::move(atom.value), std::move(args.value),
                  {}, std::move(body.value));
}
Outcome s441(C& c) {
    auto [kw, atom, args, colon, body] = take<0, 23, 20, 0, 63>(c);
    return method(c, kw.start, body.end, std::nullopt, std::move(atom.value), std::move(args.value),
                  {}, std::move(body.value));
}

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
Outcome s451(C& c) {
    auto [k, colon, v, comma] = take<23, 0, 23, 0>(c);
    Location s = k.start;
    return flat<kind::map_entries>(c, s, comma.end,
                                   entries(std::move(k.value), std::move(v.value), {}));
}
Outcome s452(C& c) {
    auto [k, colon, v, tail, comma] = take<23, 0, 23, 11, 0>(c);
    Location s = k.start;
    return flat<kind::map_entries>(
        c, s, comma.end, entries(std::move(k.value), std::move(v.value), std::move(tail.value)));
}
Outcome s453(C& c) {
    auto [k, colon, v] = take<23, 0, 23>(c);
    Location s = k.start;
    Location e = v.end;
    return flat<kind::map_entries>(c, s, e, entries(std::move(k.value), std::move(v.value), {}));
}
Outcome s454(C& c) {
    auto [k, colon, v, tail] = take<23, 0, 23, 11>(c);
    Location s = k.start;
    return flat<kind::map_entries>(
        c, s, tail.end, entries(std::move(k.value), std::move(v.value), std::move(tail.value)));
}

// CallArguments.
Outcome s455(C& c) {
    auto [arg] = take<kind::argument>(c);
    std::vector<Argument> list;
    list.push_back(std::move(arg.value));
    return flat<kind::named_values>(c, arg.start, arg.end, a::name_arguments(std::move(list)));
}
Outcome s456(C& c) {
    Location l = empty_location(c);
    return flat<kind::named_values>(c, l, l, std::vector<ast::NamedValue>{});
}
Outcome s457(C& c) {
    auto [head, arg] = take<kind::argument_head, kind::argument>(c);
    head.value.push_back(std::move(arg.value));
    return flat<kind::named_values>(c, head.start, arg.end,
                                    a::name_arguments(std::move(head.value)));
}
Outcome s458(C& c) {
    auto [head] = take<kind::argument_head>(c);
    return flat<kind::named_values>(c, head.start, head.end,
                                    a::name_arguments(std::move(head.value)));
}

Outcome s459(C& c) {
    auto [bang, e] = take<kind::token, kind::expr>(c);
    return node<kind::expr>(c, bang.start, e.end,
                            a::unary_op(bang.start, e.end, ast::Unaryop::Not, std::move(e.value)));
}

// Parameters.
Outcome parameters(C& c, Location start, Location end, a::Params list) {
    return flat_result<kind::parameters>(c, start, end, a::fill_parameter_types(std::move(list)));
}
Outcome s475(C& c) {
    auto [lp, p, rp] = take<0, 42, 0>(c);
    a::Params list;
    list.push_back(std::move(p.value));
    return parameters(c, lp.start, rp.end, std::move(list));
}
Outcome s476(C& c) {
    auto [lp, rp] = take<0, 0>(c);
    return parameters(c, lp.start, rp.end, {});
}
Outcome s477(C& c) {
    auto [lp, head, p, rp] = take<0, 43, 42, 0>(c);
    head.value.push_back(std::move(p.value));
    return parameters(c, lp.start, rp.end, std::move(head.value));
}
Outcome s478(C& c) {
    auto [lp, head, rp] = take<0, 43, 0>(c);
    return parameters(c, lp.start, rp.end, std::move(head.value));
}

template <typename Kind> Outcome keyword_call(C& c) {
    auto [kw, e] = take<kind::token, kind::expr>(c);
    return node<kind::stmt>(c, kw.start, e.end,
                            Stmt(kw.start, e.end, StmtKind(Kind{std::move(e.value)})));
}

Outcome s482(C& c) {
    Location l = empty_location(c);
    return flat<kind::stmts>(c, l, l, StmtList{});
}
Outcome s483(C& c) {
    auto [lists] = take<kind::stmt_lists>(c);
    return flat<kind::stmts>(c, lists.start, lists.end, a::join_statements(std::move(lists.value)));
}

// ScopedName.
Outcome s485(C& c) {
    auto [scope, sep, name] = take<40, 0, 40>(c);
    return node<kind::expr>(c, scope.start, name.end,
                            Expr(scope.start, name.end,
                                 ExprKind::Name{ast::ScopedIdent{
                                     std::move(name.value), ast::Scope(std::move(scope.value))}}));
}
Outcome s486(C& c) {
    std::string text = std::move(top_value<40>(c));
    rewrite_top_node<ExprKind::Name>(c).id.name = std::move(text);
    return {};
}

// One-line mutate.
Outcome mutate_into(C& c, Location start, Location end, std::vector<Expr> sources,
                    std::vector<Located<ast::StateField>> fields, std::optional<Expr> payer) {
    return node<kind::stmt>(
        c, start, end,
        Stmt(start, end,
             StmtKind::MutateInto{std::move(fields), std::move(sources), std::move(payer)}));
}
Outcome s489(C& c) {
    auto [kw, e, comma, arrow, t, payer, p] = take<0, 23, 0, 0, 77, 0, 23>(c);
    return mutate_into(c, kw.start, p.end, left_list(e), std::move(t.value), std::move(p.value));
}
Outcome s490(C& c) {
    auto [kw, e, tail, comma, arrow, t, payer, p] = take<0, 23, 3, 0, 0, 77, 0, 23>(c);
    return mutate_into(c, kw.start, p.end, left_list(e, tail), std::move(t.value),
                       std::move(p.value));
}
Outcome s491(C& c) {
    auto [kw, e, arrow, t, payer, p] = take<0, 23, 0, 77, 0, 23>(c);
    return mutate_into(c, kw.start, p.end, left_list(e), std::move(t.value), std::move(p.value));
}
Outcome s492(C& c) {
    auto [kw, e, tail, arrow, t, payer, p] = take<0, 23, 3, 0, 77, 0, 23>(c);
    return mutate_into(c, kw.start, p.end, left_list(e, tail), std::move(t.value),
                       std::move(p.value));
}
Outcome s493(C& c) {
    auto [kw, e, comma, arrow, t] = take<0, 23, 0, 0, 77>(c);
    return mutate_into(c, kw.start, t.end, left_list(e), std::move(t.value), std::nullopt);
}
Outcome s494(C& c) {
    auto [kw, e, tail, comma, arrow, t] = take<0, 23, 3, 0, 0, 77>(c);
    return mutate_into(c, kw.start, t.end, left_list(e, tail), std::move(t.value), std::nullopt);
}
Outcome s495(C& c) {
    auto [kw, e, arrow, t] = take<0, 23, 0, 77>(c);
    return mutate_into(c, kw.start, t.end, left_list(e), std::move(t.value), std::nullopt);
}
Outcome s496(C& c) {
    auto [kw, e, tail, arrow, t] = take<0, 23, 3, 0, 77>(c);
    return mutate_into(c, kw.start, t.end, left_list(e, tail), std::move(t.value), std::nullopt);
}

// One-line observe.
Outcome s497(C& c) {
    auto [kw, e, comma, arrow, t] = take<0, 23, 0, 0, 77>(c);
    return access_block(c, false, kw.start, t.end, left_list(e), std::move(t.value), std::nullopt,
                        {});
}
Outcome s498(C& c) {
    auto [kw, e, tail, comma, arrow, t] = take<0, 23, 3, 0, 0, 77>(c);
    return access_block(c, false, kw.start, t.end, left_list(e, tail), std::move(t.value),
                        std::nullopt, {});
}
Outcome s499(C& c) {
    auto [kw, e, arrow, t] = take<0, 23, 0, 77>(c);
    return access_block(c, false, kw.start, t.end, left_list(e), std::move(t.value), std::nullopt,
                        {});
}
Outcome s500(C& c) {
    auto [kw, e, tail, arrow, t] = take<0, 23, 3, 0, 77>(c);
    return access_block(c, false, kw.start, t.end, left_list(e, tail), std::move(t.value),
                        std::nullopt, {});
}

// Disperse and gather (501 to 564): keyword, left side, arrow, right side. A side is an
// expression with an optional tail and an optional trailing comma, in the shape order
// (comma), (tail, comma), (), (tail).
struct Side {
    std::vector<Expr> exprs;
    Location start;
};
Side pop_side(C& c, int shape, Location& end) {
    const bool comma = shape == 0 || shape == 1;
    const bool tail = shape == 1 || shape == 3;
    std::optional<Location> last;
    if (comma) {
        last = pop_variant<kind::token>(c.symbols).end;
    }
    std::vector<std::pair<Token, Expr>> rest;
    if (tail) {
        auto t = pop_variant<kind::token_expr_list>(c.symbols);
        if (!last) {
            last = t.end;
        }
        rest = std::move(t.value);
    }
    auto first = pop_variant<kind::expr>(c.symbols);
    if (!last) {
        last = first.end;
    }
    end = *last;
    return Side{a::expression_list(std::move(first.value), std::move(rest)), first.start};
}
Outcome disperse_gather(C& c, std::uint16_t production) {
    const int i = production - 501;
    const bool gather = i >= 32;
    const bool backward = (i % 32) >= 16;
    const int left_shape = (i % 16) / 4;
    const int right_shape = i % 4;
    auto side_length = [](int shape) {
        return 1 + (shape == 0 || shape == 1 ? 1 : 0) + (shape % 2);
    };
    check_symbol_count(c.symbols, 2 + static_cast<std::size_t>(side_length(left_shape)) +
                                      static_cast<std::size_t>(side_length(right_shape)));
    Location end;
    Side right = pop_side(c, right_shape, end);
    pop_variant<kind::token>(c.symbols); // the arrow
    Location left_end;
    Side left = pop_side(c, left_shape, left_end);
    Location start = pop_variant<kind::token>(c.symbols).start;
    std::vector<Expr>& targets = backward ? left.exprs : right.exprs;
    std::vector<Expr>& sources = backward ? right.exprs : left.exprs;
    StmtKind kind_ = gather ? StmtKind(StmtKind::Gather{std::move(targets), std::move(sources)})
                            : StmtKind(StmtKind::Disperse{std::move(targets), std::move(sources)});
    return node<kind::stmt>(c, start, end, Stmt(start, end, std::move(kind_)));
}
template <std::uint16_t P> Outcome disperse_gather_step(C& c) {
    return disperse_gather(c, P);
}

Outcome s565(C& c) {
    auto [s, nl] = take<kind::stmt, kind::token>(c);
    StmtList list;
    Location start = s.start;
    list.push_back(std::move(s.value));
    return flat<kind::stmts>(c, start, nl.end, std::move(list));
}

Outcome s579(C& c) {
    auto [kw, scope, colon, body] = take<0, kind::state_scope, 0, 63>(c);
    return node<kind::stmt>(
        c, kw.start, body.end,
        Stmt(kw.start, body.end, StmtKind::StateDef{scope.value, std::move(body.value)}));
}

Outcome s586(C& c) {
    auto [s] = take<kind::stmt>(c);
    StmtList list;
    Location start = s.start;
    Location end = s.end;
    list.push_back(std::move(s.value));
    return flat<kind::stmts>(c, start, end, std::move(list));
}

// AccessTargets.
Outcome s589(C& c) {
    auto [e] = take<kind::expr>(c);
    Location s = e.start;
    Location end = e.end;
    std::vector<SpannedExpr> items;
    items.push_back(SpannedExpr{s, std::move(e.value), end});
    return flat_result<kind::access_targets>(c, s, end, a::state_fields(std::move(items)));
}
Outcome s590(C& c) {
    auto [e, tail] = take<kind::expr, kind::postfix_tail>(c);
    Location s = e.start;
    std::vector<SpannedExpr> items;
    items.reserve(tail.value.size() + 1);
    items.push_back(SpannedExpr{s, std::move(e.value), e.end});
    for (auto& [t, item] : tail.value) {
        items.push_back(std::move(item));
    }
    return flat_result<kind::access_targets>(c, s, tail.end, a::state_fields(std::move(items)));
}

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
    return node<kind::expr>(c, start, end, Expr(start, end, std::move(s)));
}
Outcome s591(C& c) {
    auto [l, colon, u] = take<23, 0, 23>(c);
    Location s = l.start;
    return slice(c, s, u.end, std::move(l.value), std::move(u.value));
}
Outcome s592(C& c) {
    auto [l, colon] = take<23, 0>(c);
    Location s = l.start;
    return slice(c, s, colon.end, std::move(l.value), std::nullopt);
}
Outcome s593(C& c) {
    auto [colon, u] = take<0, 23>(c);
    return slice(c, colon.start, u.end, std::nullopt, std::move(u.value));
}
Outcome s594(C& c) {
    auto [colon] = take<0>(c);
    return slice(c, colon.start, colon.end, std::nullopt, std::nullopt);
}

Outcome s597(C& c) {
    auto [nl, in, lists, de] = take<0, 0, kind::stmt_lists, 0>(c);
    return flat<kind::stmts>(c, nl.start, de.end, a::join_statements(std::move(lists.value)));
}

template <typename G> Outcome superglobal_keyword(C& c) {
    top_value<kind::token>(c);
    return rewrite_top_expr(
        c, ExprKind::Constant{ast::Constant(ast::Constant::Superglobal{ast::Superglobal(G{})})});
}
Outcome s600(C& c) {
    auto [kw, lp, e, rp] = take<0, 0, 23, 0>(c);
    return node<kind::expr>(
        c, kw.start, rp.end,
        superglobal(kw.start, rp.end,
                    ast::Superglobal(ast::Superglobal::Actor{Box<Expr>(std::move(e.value))})));
}
Outcome s601(C& c) {
    auto [kw, lp, e, rp] = take<0, 0, 23, 0>(c);
    return node<kind::stmt>(c, kw.start, rp.end,
                            Stmt(kw.start, rp.end, StmtKind::Sweep{std::move(e.value)}));
}

// SwitchCase.
Outcome s602(C& c) {
    auto [kw, e, colon, body] = take<0, 23, 0, 63>(c);
    return flat<kind::switch_case>(
        c, kw.start, body.end,
        ast::SwitchCaseData{false, single(std::move(e.value)), std::move(body.value)});
}
Outcome s603(C& c) {
    auto [kw, e, tail, colon, body] = take<0, 23, 3, 0, 63>(c);
    return flat<kind::switch_case>(
        c, kw.start, body.end,
        ast::SwitchCaseData{false, a::expression_list(std::move(e.value), std::move(tail.value)),
                            std::move(body.value)});
}
Outcome s604(C& c) {
    auto [kw, colon, body] = take<0, 0, 63>(c);
    return flat<kind::switch_case>(c, kw.start, body.end,
                                   ast::SwitchCaseData{true, {}, std::move(body.value)});
}

Outcome s607(C& c) {
    auto [kw, e, colon, body] = take<0, 23, 0, kind::switch_body>(c);
    return push_result<kind::stmt>(
        c, kw.start, body.end,
        a::switch_statement(kw.start, body.end, std::move(e.value), std::move(body.value)));
}

// YieldValue and ReturnValues.
Outcome s608(C& c) {
    auto [n, e] = take<40, 23>(c);
    Location s = n.start;
    Location end = e.end;
    return flat<kind::yield_value>(c, s, end,
                                   std::make_pair(std::move(n.value), std::move(e.value)));
}
Outcome s609(C& c) {
    auto [lb, n, colon, e, rb] = take<0, 40, 0, 23, 0>(c);
    return flat<kind::yield_value>(c, lb.start, rb.end,
                                   std::make_pair(std::move(n.value), std::move(e.value)));
}
Outcome s610(C& c) {
    auto [n, e] = take<40, 23>(c);
    Location s = n.start;
    Location end = e.end;
    Alt<kind::return_values> list;
    list.emplace_back(std::move(n.value), std::move(e.value));
    return flat<kind::return_values>(c, s, end, std::move(list));
}
Outcome s611(C& c) {
    auto [lp, n, colon, e, rp] = take<0, 40, 0, 23, 0>(c);
    Alt<kind::return_values> list;
    list.emplace_back(std::move(n.value), std::move(e.value));
    return flat<kind::return_values>(c, lp.start, rp.end, std::move(list));
}
Outcome s612(C& c) {
    auto [lp, n, colon, e, tail, rp] = take<0, 40, 0, 23, 13, 0>(c);
    Alt<kind::return_values> list;
    list.reserve(tail.value.size() + 1);
    list.emplace_back(std::move(n.value), std::move(e.value));
    for (auto& [t, pair] : tail.value) {
        list.push_back(std::move(pair));
    }
    return flat<kind::return_values>(c, lp.start, rp.end, std::move(list));
}

Outcome s617(C& c) {
    auto [lp, t, kw_if, test, kw_else, f, rp] = take<0, 23, 0, 23, 0, 23, 0>(c);
    return node<kind::expr>(
        c, lp.start, rp.end,
        Expr(lp.start, rp.end,
             ExprKind::If{Box<Expr>(std::move(t.value)), Box<Expr>(std::move(test.value)),
                          Box<Expr>(std::move(f.value))}));
}

Outcome s623(C& c) {
    auto [kw, name, type] = take<0, 40, 51>(c);
    return node<kind::stmt>(
        c, kw.start, type.end,
        Stmt(kw.start, type.end, StmtKind::Topic{std::move(name.value), std::move(type.value)}));
}

// TryStatement.
Outcome try_stmt(C& c, Location start, Location end, StmtList body,
                 std::vector<Located<ast::CatchHandlerData>> catches, StmtList fin) {
    StmtKind::Try t;
    t.body = std::move(body);
    t.catch_ = std::move(catches);
    t.finally = std::move(fin);
    return node<kind::stmt>(c, start, end, Stmt(start, end, std::move(t)));
}
Outcome s624(C& c) {
    auto [kw, colon, body, catches, fin, colon2, fbody] = take<0, 0, 63, 54, 0, 0, 63>(c);
    return try_stmt(c, kw.start, fbody.end, std::move(body.value), std::move(catches.value),
                    std::move(fbody.value));
}
Outcome s625(C& c) {
    auto [kw, colon, body, catches] = take<0, 0, 63, 54>(c);
    return try_stmt(c, kw.start, catches.end, std::move(body.value), std::move(catches.value), {});
}
Outcome s626(C& c) {
    auto [kw, colon, body, fin, colon2, fbody] = take<0, 0, 63, 0, 0, 63>(c);
    return try_stmt(c, kw.start, fbody.end, std::move(body.value), {}, std::move(fbody.value));
}

// Parameter.
Outcome s627(C& c) {
    auto [n, t] = take<40, 51>(c);
    Location s = n.start;
    return flat<kind::parameter>(
        c, s, t.end,
        Located<ast::ArgData>(s, t.end, ast::ArgData{std::move(n.value), std::move(t.value)}));
}
Outcome s628(C& c) {
    auto [n] = take<40>(c);
    Location s = n.start;
    Location e = n.end;
    return flat<kind::parameter>(
        c, s, e,
        Located<ast::ArgData>(s, e, ast::ArgData{std::move(n.value), VarType(VarType::None{})}));
}
Outcome s629(C& c) {
    auto [t] = take<kind::token>(c);
    return flat<kind::parameter>(
        c, t.start, t.end,
        Located<ast::ArgData>(t.start, t.end, ast::ArgData{"self", VarType(VarType::SelfObj{})}));
}

// VariableDeclaration.
Outcome declaration(C& c, Location start, Location end, Pop<kind::identifier>& first,
                    std::vector<std::pair<Token, std::string>> tail, std::optional<VarType> type,
                    std::optional<std::vector<Expr>> values) {
    std::vector<std::string> names;
    names.reserve(tail.size() + 1);
    names.push_back(std::move(first.value));
    for (auto& [t, n] : tail) {
        names.push_back(std::move(n));
    }
    return flat_result<kind::var_decl>(
        c, start, end,
        a::variable_declaration(std::move(names), std::move(type), std::move(values)));
}
Outcome s635(C& c) {
    auto [n, t, init] = take<40, 51, 4>(c);
    Location s = n.start;
    return declaration(c, s, init.end, n, {}, std::move(t.value), std::move(init.value));
}
Outcome s636(C& c) {
    auto [n, init] = take<40, 4>(c);
    Location s = n.start;
    return declaration(c, s, init.end, n, {}, std::nullopt, std::move(init.value));
}
Outcome s637(C& c) {
    auto [n, tail, t, init] = take<40, 19, 51, 4>(c);
    Location s = n.start;
    return declaration(c, s, init.end, n, std::move(tail.value), std::move(t.value),
                       std::move(init.value));
}
Outcome s638(C& c) {
    auto [n, tail, init] = take<40, 19, 4>(c);
    Location s = n.start;
    return declaration(c, s, init.end, n, std::move(tail.value), std::nullopt,
                       std::move(init.value));
}
Outcome s639(C& c) {
    auto [n, t] = take<40, 51>(c);
    Location s = n.start;
    return declaration(c, s, t.end, n, {}, std::move(t.value), std::nullopt);
}
Outcome s640(C& c) {
    auto [n] = take<40>(c);
    Location s = n.start;
    Location e = n.end;
    return declaration(c, s, e, n, {}, std::nullopt, std::nullopt);
}
Outcome s641(C& c) {
    auto [n, tail, t] = take<40, 19, 51>(c);
    Location s = n.start;
    return declaration(c, s, t.end, n, std::move(tail.value), std::move(t.value), std::nullopt);
}
Outcome s642(C& c) {
    auto [n, tail] = take<40, 19>(c);
    Location s = n.start;
    return declaration(c, s, tail.end, n, std::move(tail.value), std::nullopt, std::nullopt);
}

// VariableSection.
Outcome s643(C& c) {
    auto [g, storage, colon, lines] = take<0, 68, 0, kind::var_block>(c);
    c.extra = 1; // the group and its declarations
    return node<kind::stmt>(
        c, g.start, lines.end,
        a::variable_block(g.start, lines.end, true, storage.value, std::move(lines.value)));
}
Outcome s644(C& c) {
    auto [storage, colon, lines] = take<68, 0, kind::var_block>(c);
    Location s = storage.start;
    c.extra = 1;
    return node<kind::stmt>(
        c, s, lines.end,
        a::variable_block(s, lines.end, false, storage.value, std::move(lines.value)));
}

// TypeName.
Outcome s646(C& c) {
    Expr& name = top_value<kind::expr>(c);
    if (auto* n = name.node.get<ExprKind::Name>()) {
        // The usual case, without the moves of the whole expression.
        ast::ScopedIdent id = std::move(n->id);
        return rewrite_top<kind::type>(c, VarType::Atomic{std::move(id)});
    }
    Expr moved = std::move(name);
    return rewrite_top_result<kind::type>(c, a::atomic_type(std::move(moved)));
}
Outcome s647(C& c) {
    auto [m, lb, key, rb, inner] = take<0, 0, 23, 0, 51>(c);
    return push_result<kind::type>(
        c, m.start, inner.end, a::bracket_type(true, std::move(key.value), std::move(inner.value)));
}
Outcome s648(C& c) {
    auto [m, lb, rb, inner] = take<0, 0, 0, 51>(c);
    return push_result<kind::type>(c, m.start, inner.end,
                                   a::bracket_type(true, std::nullopt, std::move(inner.value)));
}
Outcome s649(C& c) {
    auto [lb, key, rb, inner] = take<0, 23, 0, 51>(c);
    return push_result<kind::type>(
        c, lb.start, inner.end,
        a::bracket_type(false, std::move(key.value), std::move(inner.value)));
}
Outcome s650(C& c) {
    auto [lb, rb, inner] = take<0, 0, 51>(c);
    return push_result<kind::type>(c, lb.start, inner.end,
                                   a::bracket_type(false, std::nullopt, std::move(inner.value)));
}

// MakeExpression.
Outcome make(C& c, Location start, Location end, VarType type, std::vector<Argument> args) {
    std::vector<Expr> values;
    values.reserve(args.size());
    for (auto& [name, value] : args) {
        values.push_back(std::move(value));
    }
    return node<kind::expr>(c, start, end,
                            Expr(start, end, ExprKind::Make{std::move(type), std::move(values)}));
}
Outcome s653(C& c) {
    auto [kw, lp, t, comma, args, rp] = take<0, 0, 51, 0, 16, 0>(c);
    return make(c, kw.start, rp.end, std::move(t.value), std::move(args.value));
}
Outcome s654(C& c) {
    auto [kw, lp, t, rp] = take<0, 0, 51, 0>(c);
    return make(c, kw.start, rp.end, std::move(t.value), {});
}
Outcome s655(C& c) {
    auto [kw, lp, t, comma, e, rp] = take<0, 0, 51, 0, 23, 0>(c);
    return node<kind::expr>(
        c, kw.start, rp.end,
        Expr(kw.start, rp.end,
             ExprKind::Dezornize{std::move(t.value), Box<Expr>(std::move(e.value))}));
}

Outcome s656(C& c) {
    auto [n, t] = take<40, 51>(c);
    Location s = n.start;
    return node<kind::stmt>(
        c, s, t.end, Stmt(s, t.end, StmtKind::StateVarDef{std::move(n.value), std::move(t.value)}));
}

// ---- the table ----------------------------------------------------------------------------

[[noreturn]] void invalid_reduction(std::uint16_t p) {
    support::fatal("invalid reduction index " + std::to_string(p));
}

template <std::uint16_t P> Outcome unreduced(C&) {
    invalid_reduction(P);
}

// Each production's step, named on its line of the grammar file.
constexpr std::array<Step, production_count> step_table = {
#include "parser/machine/velk_steps.inc"
};

// The productions whose step carries the symbol on unchanged: the reduce only checks it.
template <std::size_t... K>
std::array<bool, production_count> pass_through_table(std::index_sequence<K...>) {
    constexpr std::array<Step, value_kind_count> forwards{&forward<K>...};
    std::array<bool, production_count> out{};
    for (std::size_t p = 0; p < production_count; ++p) {
        const std::uint8_t k = nonterminal_kinds[production_summaries[p].nonterminal];
        out[p] = production_summaries[p].length == 1 && k < value_kind_count &&
                 reduce_steps()[p] == forwards[k];
    }
    return out;
}

} // namespace

const std::array<Step, production_count>& reduce_steps() {
    return step_table;
}

const std::array<bool, production_count>& pass_through_steps() {
    static const std::array<bool, production_count> table =
        pass_through_table(std::make_index_sequence<value_kind_count>{});
    return table;
}

StepOutcome run_reduce_step(std::uint16_t production, const std::optional<Location>& lookahead,
                            Symbols& symbols, std::vector<std::uint32_t>& depths) {
    if (production >= production_count) {
        invalid_reduction(production);
    }
    // Entries shifted since the last step are tokens, of nesting 0: every slot from the stack's
    // size up holds 0, so the slots only ever grow, with room for a pushed symbol.
    if (depths.size() <= symbols.size()) [[unlikely]] {
        depths.resize(2 * symbols.size() + 16, 0);
    }
    if (pass_through_steps()[production]) {
        // The entry stays as it is, its nesting too.
        pass_through_check(production, symbols);
        return {};
    }
    const std::size_t n = production_summaries[production].length;
    const std::size_t size = symbols.size();
    std::uint32_t depth = 0;
    for (std::size_t i = size >= n ? size - n : 0; i < size; ++i) {
        depth = std::max(depth, depths[i]);
        depths[i] = 0;
    }
    StepContext ctx{symbols, lookahead, depth};
    // Every path returns `out` itself, which is built in the caller's slot.
    StepOutcome out = reduce_steps()[production](ctx);
    if (!out) {
        if (ctx.taken != StepContext::none) {
            symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(ctx.taken), symbols.end());
        }
        return out;
    }
    const std::uint8_t expected = nonterminal_kinds[production_summaries[production].nonterminal];
    if (symbols.empty() || symbols.back().value.index() != expected) {
        symbol_type_mismatch();
    }
    const std::uint32_t level = depth + (ctx.flat ? 0 : 1) + ctx.extra;
    if (level > max_nesting + nesting_margin) [[unlikely]] {
        symbols.pop_back();
        out = tl::unexpected(ast::LexicalError::parser_error(nesting_error_text()));
        return out;
    }
    depths[symbols.size() - 1] = level;
    return out;
}

} // namespace velk::parser
