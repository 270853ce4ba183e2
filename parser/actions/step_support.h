#pragma once

// What the reduce steps share: taking a production's symbols off the stack, pushing the new
// symbol, and the small builders several statement families use.

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "parser/actions/actions.h"
#include "parser/actions/steps.h"
#include "support/fatal.h"

namespace velk::parser::steps {

// Internal to each file of steps, so that the compiler inlines them there as it would in one
// file.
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

// What a shifted operator token stands for, by the kind its symbol carries: a table of pairs
// turned into one slot per token kind, so that reading an operator is one lookup. A token that
// is no such operator stops the program.
template <typename Meaning> struct Meanings {
    std::array<Meaning, 256> meaning{};
    std::array<bool, 256> known{};

    template <std::size_t N>
    constexpr explicit Meanings(const std::array<std::pair<TokenKind, Meaning>, N>& table) {
        for (const auto& [token, m] : table) {
            const auto k = static_cast<std::uint8_t>(token);
            if (!known[k]) {
                known[k] = true;
                meaning[k] = m;
            }
        }
    }
    Meaning operator()(TokenKind t) const {
        const auto k = static_cast<std::uint8_t>(t);
        if (!known[k]) {
            symbol_type_mismatch();
        }
        return meaning[k];
    }
};
using ast::Cmpop;
using ast::Operator;
using ast::Unaryop;
using TK = TokenKind;
inline constexpr std::array<std::pair<TokenKind, Operator>, 13> operator_tokens{{
    {TK::Plus, Operator::Add},
    {TK::Minus, Operator::Sub},
    {TK::Asterisk, Operator::Mult},
    {TK::Slash, Operator::Div},
    {TK::Percent, Operator::Mod},
    {TK::Pipe, Operator::Bor},
    {TK::Amp, Operator::Band},
    {TK::Caret, Operator::Bxor},
    {TK::PlusAssign, Operator::Add},
    {TK::MinusAssign, Operator::Sub},
    {TK::AsteriskAssign, Operator::Mult},
    {TK::SlashAssign, Operator::Div},
    {TK::PercentAssign, Operator::Mod},
}};
inline constexpr std::array<std::pair<TokenKind, Cmpop>, 6> cmpop_tokens{{
    {TK::Eq, Cmpop::Eq},
    {TK::Neq, Cmpop::NotEq},
    {TK::Lt, Cmpop::Lt},
    {TK::LtE, Cmpop::LtE},
    {TK::Gt, Cmpop::Gt},
    {TK::GtE, Cmpop::GtE},
}};
inline constexpr std::array<std::pair<TokenKind, Unaryop>, 3> unaryop_tokens{{
    {TK::Plus, Unaryop::UAdd},
    {TK::Minus, Unaryop::USub},
    {TK::Tilde, Unaryop::BitNot},
}};
inline constexpr Meanings<Operator> operator_meanings{operator_tokens};
inline constexpr Meanings<Cmpop> cmpop_meanings{cmpop_tokens};
inline constexpr Meanings<Unaryop> unaryop_meanings{unaryop_tokens};

// The kinds that stay their token on the stack (their productions only check the token):
// an identifier name, read as the token's text, and the operators, read from its kind.
template <std::size_t K>
inline constexpr bool token_kind =
    K == kind::identifier || K == kind::operator_ || K == kind::cmpop || K == kind::unaryop;
// The alternative of the stack entry that holds a value of kind K.
template <std::size_t K> inline constexpr std::size_t stored_kind = token_kind<K> ? kind::token : K;
// The value of kind K as steps see it: a boxed kind's record itself, an identifier's text, an
// operator.
template <std::size_t K> decltype(auto) held(Alt<stored_kind<K>>& v) {
    if constexpr (K == kind::identifier) {
        return (v.text);
    } else if constexpr (K == kind::operator_) {
        return operator_meanings(v.kind);
    } else if constexpr (K == kind::cmpop) {
        return cmpop_meanings(v.kind);
    } else if constexpr (K == kind::unaryop) {
        return unaryop_meanings(v.kind);
    } else {
        return ast::detail::unbox_ref(v);
    }
}
template <std::size_t K>
using Held = std::remove_reference_t<decltype(held<K>(std::declval<Alt<stored_kind<K>>&>()))>;
template <std::size_t K>
inline constexpr bool boxed_kind = !token_kind<K> && !std::is_same_v<Held<K>, Alt<K>>;

// A symbol a step takes: its span and its value, which stays in its entry until the step
// pushes, so that a value is moved once, straight to where the step puts it (an operator is
// read out).
template <std::size_t K> struct Pop {
    Location start;
    std::conditional_t<std::is_reference_v<decltype(held<K>(std::declval<Alt<stored_kind<K>>&>()))>,
                       Held<K>&, Held<K>>
        value;
    Location end;
};

// Takes the production's symbols with their kind checks (top first) and hands them back in
// right-hand-side order. Their entries are dropped when the step pushes its symbol or fails.
template <std::size_t... Ks> std::tuple<Pop<Ks>...> take(C& c) {
    constexpr std::size_t n = sizeof...(Ks);
    Symbols& s = c.symbols;
    if (s.size() < n) [[unlikely]] {
        // The count check's own stop comes first, out of the way of the usual path.
        if constexpr (n >= 2) {
            check_symbol_count(s, n);
        }
        symbol_type_mismatch();
    }
    constexpr std::array<std::size_t, n> kinds{stored_kind<Ks>...};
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
            Pop<Ks>{s[base + I].start, held<Ks>(*std::get_if<stored_kind<Ks>>(&s[base + I].value)),
                    s[base + I].end}...};
    }
    (std::make_index_sequence<n>{});
}

// The kinds of the symbols present in a production of a form line (see take_form).
template <std::uint32_t Present, std::size_t... Ks> constexpr auto present_kinds() {
    constexpr std::array<std::size_t, sizeof...(Ks)> kinds{Ks...};
    std::array<std::size_t, std::popcount(Present)> out{};
    for (std::size_t i = 0, j = 0; i < kinds.size(); ++i) {
        if (Present >> i & 1) {
            out[j++] = kinds[i];
        }
    }
    return out;
}

// The same for a production of a form line: Ks are the kinds of the line's written symbols,
// and bit i of Present says whether written symbol i is on the production's right side. The
// symbols left out come back empty.
template <std::uint32_t Present, std::size_t... Ks>
std::tuple<std::optional<Pop<Ks>>...> take_form(C& c) {
    static_assert(sizeof...(Ks) <= 32 && (sizeof...(Ks) == 32 || Present >> sizeof...(Ks) == 0),
                  "a written symbol for each bit");
    constexpr auto present = present_kinds<Present, Ks...>();
    auto taken = [&]<std::size_t... J>(std::index_sequence<J...>) {
        return take<present[J]...>(c);
    }
    (std::make_index_sequence<present.size()>{});
    // Written symbol I, if present, is the one after those present before it.
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::tuple<std::optional<Pop<Ks>>...>{[&]() -> std::optional<Pop<Ks>> {
            if constexpr ((Present >> I & 1) != 0) {
                return std::get<std::popcount(Present & ((1u << I) - 1))>(taken);
            } else {
                return std::nullopt;
            }
        }()...};
    }
    (std::make_index_sequence<sizeof...(Ks)>{});
}

// Whether written symbol I of a form line is on the right side of the production Present
// stands for (see take_form).
template <std::uint32_t Present> constexpr bool has_symbol(unsigned i) {
    return (Present >> i & 1) != 0;
}

// The value of a symbol of a form line moved out, or none where the symbol is left out.
template <std::size_t K> std::optional<Held<K>> moved_value(std::optional<Pop<K>>& p) {
    if (!p) {
        return std::nullopt;
    }
    return std::move(p->value);
}

// The span of the symbols a step has taken: the first one's start and the last one's end.
struct Span {
    Location start;
    Location end;
};
inline Location taken_end(const C& c) {
    return c.symbols.back().end;
}
inline Span taken_span(const C& c) {
    return {c.symbols[c.taken].start, taken_end(c)};
}

// Pops the entries from `from` up, one by one from the top: a step drops a few, and the
// general erase would move the (no) entries after them first.
inline void drop_from(Symbols& s, std::size_t from) {
    for (std::size_t k = s.size() - from; k > 0; --k) {
        s.pop_back();
    }
}

inline void drop_taken(C& c) {
    drop_from(c.symbols, c.taken);
    c.taken = StepContext::none;
}

inline Location empty_location(const C& c) {
    return empty_span_location(c.symbols, c.lookahead_start);
}

// Pushes a symbol that builds a node over its input.
template <std::size_t K, typename T> Outcome node(C& c, Location start, Location end, T&& v) {
    Symbols& s = c.symbols;
    if constexpr (boxed_kind<K>) {
        // Boxed before the taken entries go: the value may live in one of their boxes.
        if (c.taken != StepContext::none) {
            Alt<K> held(std::forward<T>(v));
            drop_taken(c);
            s.emplace_back(std::in_place_index<K>, start, end, std::move(held));
            return {};
        }
    }
    if constexpr (std::is_same_v<std::remove_cvref_t<T>, Alt<K>>) {
        // The first taken entry's own value (a list the step has added to) stays where it is.
        if (c.taken != StepContext::none &&
            std::addressof(v) == std::get_if<K>(&s[c.taken].value)) {
            auto& first = s[c.taken];
            first.start = start;
            first.end = end;
            drop_from(s, c.taken + 1);
            c.taken = StepContext::none;
            return {};
        }
    }
    if (c.taken != StepContext::none) {
        const std::less<const void*> before;
        const void* at = std::addressof(v);
        if (!before(at, s.data() + c.taken + 1) && before(at, s.data() + s.size())) {
            // A value in a taken entry after the first is moved once, into the first entry,
            // whose own value has gone or is no longer needed.
            auto& first = s[c.taken];
            first.value.template emplace<K>(std::forward<T>(v));
            first.start = start;
            first.end = end;
            drop_from(s, c.taken + 1);
            c.taken = StepContext::none;
            return {};
        }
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

// Pushes a node of kind K (an expression or a statement) made of the given kind, built in its
// entry. The kind owns what it took from the taken entries, which go first.
template <std::size_t K, typename Kind>
Outcome located_node(C& c, Location start, Location end, Kind&& kind) {
    if (c.taken != StepContext::none) {
        drop_taken(c);
    }
    c.symbols.emplace_back(std::in_place_index<K>, start, end, start, end,
                           std::forward<Kind>(kind));
    return {};
}
template <typename Kind> Outcome expr_node(C& c, Location start, Location end, Kind&& kind) {
    return located_node<kind::expr>(c, start, end, std::forward<Kind>(kind));
}
template <typename Kind> Outcome stmt_node(C& c, Location start, Location end, Kind&& kind) {
    return located_node<kind::stmt>(c, start, end, std::forward<Kind>(kind));
}

// Pushes a symbol that carries its input on without nesting it (pass-throughs, lists, and
// records such as a parameter or a switch case, which are no tree node of their own).
template <std::size_t K, typename T> Outcome flat(C& c, Location start, Location end, T&& v) {
    c.flat = true;
    return node<K>(c, start, end, std::forward<T>(v));
}

// A refusal handed back, made out of the way of the usual path.
[[gnu::cold, gnu::noinline]] inline Outcome refused(ast::LexicalError& error) {
    return tl::unexpected(std::move(error));
}

template <std::size_t K, typename T>
Outcome push_result(C& c, Location start, Location end, a::Result<T>&& r) {
    if (!r) [[unlikely]] {
        return refused(r.error());
    }
    return node<K>(c, start, end, std::move(*r));
}

// The same for a value that is no tree node of its own (a record or a list of them).
template <std::size_t K, typename T>
Outcome flat_result(C& c, Location start, Location end, a::Result<T>&& r) {
    if (!r) [[unlikely]] {
        return refused(r.error());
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

// Builds the new symbol in the first taken entry, keeping its start, and drops the entries
// after it: the values the symbol takes from those are moved once, straight into place. The
// first entry's own value must have been moved out before.
template <std::size_t K, typename... Args>
Outcome build_in_first(C& c, Location end, Args&&... args) {
    Symbols& s = c.symbols;
    auto& entry = s[c.taken];
    entry.value.template emplace<K>(std::forward<Args>(args)...);
    entry.end = end;
    drop_from(s, c.taken + 1);
    c.taken = StepContext::none;
    return {};
}

// The same for a symbol that carries its input on without nesting it (see flat).
template <std::size_t K, typename... Args>
Outcome flat_in_first(C& c, Location end, Args&&... args) {
    c.flat = true;
    return build_in_first<K>(c, end, std::forward<Args>(args)...);
}

// A list in the first taken entry carried on as another kind of the same type (an argument
// list ended): it becomes that kind in its entry, spanning the production.
template <std::size_t K, typename List> Outcome retag_first(C& c, Location end, List& list) {
    static_assert(std::is_same_v<List, Alt<K>>);
    List moved = std::move(list);
    return flat_in_first<K>(c, end, std::move(moved));
}

// A one-symbol production whose new symbol spans its input rewrites the entry in place: the
// value of kind In is moved out (checked as a pop would check it) and the new one built in.
template <std::size_t In> Held<In>& top_value(C& c) {
    Symbols& s = c.symbols;
    if (s.empty()) {
        symbol_type_mismatch();
    }
    auto* v = std::get_if<stored_kind<In>>(&s.back().value);
    if (v == nullptr) {
        s.pop_back();
        symbol_type_mismatch();
    }
    return held<In>(*v);
}
template <std::size_t K, typename... Args> Outcome rewrite_top(C& c, Args&&... args) {
    c.symbols.back().value.template emplace<K>(std::forward<Args>(args)...);
    return {};
}
template <std::size_t K, typename T> Outcome rewrite_top_result(C& c, a::Result<T>&& r) {
    if (!r) [[unlikely]] {
        c.symbols.pop_back();
        return refused(r.error());
    }
    return rewrite_top<K>(c, std::move(*r));
}
// An expression node spanning the entry.
template <typename Node> Outcome rewrite_top_expr(C& c, Node&& node) {
    auto& e = c.symbols.back();
    return rewrite_top<kind::expr>(c, e.start, e.end, std::forward<Node>(node));
}

// Converts to what its maker returns: handed to an in-place constructor, the maker's result is
// made straight where it lives, with no move of its own.
template <typename F> struct Made {
    F make;
    operator std::invoke_result_t<F&>() && { return make(); }
};
template <typename F> Made(F) -> Made<F>;

// A text moved into a new string by assignment: for one character the string's assignment
// copies it inline, where its move constructor calls memcpy for any length.
inline std::string moved_text(std::string& text) {
    std::string out;
    out = std::move(text);
    return out;
}

// An expression node of kind Node spanning the entry, made in place from its members: the
// entry's old value must have been moved out first.
template <typename Node, typename... Args> Outcome rewrite_top_made(C& c, Args&&... args) {
    auto& e = c.symbols.back();
    e.value.template emplace<kind::expr>(std::in_place, e.start, e.end, std::in_place_type<Node>,
                                         std::forward<Args>(args)...);
    return {};
}
// A constant holding a text (a string or a number), the text moved once, into place.
template <typename Text> Outcome rewrite_top_text_constant(C& c, std::string&& text) {
    return rewrite_top_made<ExprKind::Constant>(
        c, Made{[&] {
            return ast::Constant(std::in_place_type<Text>, Made{[&] { return moved_text(text); }});
        }});
}

// A list of kind Out grown by one entry, a form line: [list] items. The entry made of the items
// goes onto the list, which stays in its entry, or into a new list where none is written.
template <std::size_t Out, typename... Entry>
Outcome grown(C& c, std::optional<Pop<Out>>& list, Location end, Entry&&... entry) {
    if (list) {
        list->value.emplace_back(std::forward<Entry>(entry)...);
        return flat<Out>(c, list->start, end, std::move(list->value));
    }
    Alt<Out> made;
    made.emplace_back(std::forward<Entry>(entry)...);
    return flat<Out>(c, taken_span(c).start, end, std::move(made));
}

// A one-element list from the symbol at position I of the production.
template <std::size_t Out, std::size_t I, std::size_t... Ks> Outcome one_element(C& c) {
    auto t = take<Ks...>(c);
    auto& last = std::get<sizeof...(Ks) - 1>(t);
    Alt<Out> list;
    if constexpr (Out == kind::argument_head) {
        // More arguments follow the comma: room for a few spares the moves of growing it.
        list.reserve(4);
    } else if constexpr (Out == kind::parameter_head) {
        // A parameter follows the comma but for a trailing one: the list's first growth, made
        // at once, leaves it the room growing would.
        list.reserve(2);
    }
    list.push_back(std::move(std::get<I>(t).value));
    // Made in the first taken entry, whose value has gone into the list or is a token.
    return flat_in_first<Out>(c, last.end, std::move(list));
}

// Appends the symbol at position I to the list popped first.
template <std::size_t I, std::size_t List, std::size_t... Ks> Outcome append(C& c) {
    auto t = take<List, Ks...>(c);
    auto& list = std::get<0>(t);
    auto& last = std::get<sizeof...(Ks)>(t);
    list.value.push_back(std::move(std::get<I>(t).value));
    return flat<List>(c, list.start, last.end, std::move(list.value));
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

inline Expr fstring(Location start, Location end, std::vector<Expr> parts) {
    return Expr(start, end, ExprKind::Fstr{std::move(parts)});
}

// The literal of a form line that writes the choice string | fstring_start [parts] fstring_end
// | int | "true" | "false": the one symbol (or f-string) present.
template <typename Token, typename Parts>
Expr written_literal(std::optional<Token>& str, std::optional<Token>& fs,
                     std::optional<Parts>& parts, std::optional<Token>& fe,
                     std::optional<Token>& num, std::optional<Token>& yes,
                     std::optional<Token>& no) {
    if (str) {
        return string_literal(*str);
    }
    if (fs) {
        return fstring(fs->start, fe->end, parts ? std::move(parts->value) : std::vector<Expr>{});
    }
    if (num) {
        return number_literal(*num);
    }
    return bool_literal(yes ? *yes : *no, yes.has_value());
}

inline Expr superglobal(Location start, Location end, ast::Superglobal g) {
    return Expr(start, end,
                ExprKind::Constant{ast::Constant(ast::Constant::Superglobal{std::move(g)})});
}

inline Expr name_expr(Location start, Location end, std::string text) {
    return Expr(start, end, ExprKind::Name{ast::ScopedIdent{std::move(text), ast::Scope()}});
}

inline std::vector<Expr> single(Expr&& e) {
    std::vector<Expr> v;
    v.push_back(std::move(e));
    return v;
}

} // namespace

} // namespace velk::parser::steps
