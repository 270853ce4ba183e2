#pragma once

// The reduce steps of definitions: the file, classes, endpoints, functions, methods,
// interfaces, state, constants and variable sections.

#include "parser/actions/step_support.h"

namespace velk::parser::steps {

// The steps named by the grammar file.
Outcome s347(C& c);
Outcome s371(C& c);
Outcome s419(C& c);
Outcome s420(C& c);
Outcome s482(C& c);
Outcome s483(C& c);
Outcome s579(C& c);
Outcome s623(C& c);
Outcome s656(C& c);

// The templated steps and what they call: the table instantiates them, in its own file.
namespace {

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

// Name tails, a form line: [tail] "," name.
template <std::uint32_t Present> Outcome name_tail(C& c) {
    auto [l, t, n] = take_form<Present, kind::name_tail, kind::token, kind::identifier>(c);
    return grown(c, l, n->end, std::move(t->value), std::move(n->value));
}

// Parameters, a form line: (name [type] | "self"); a name alone has no type, "self" the self
// type. Made in the first taken entry, the name moved out first and a written type moved once,
// straight into place.
template <std::uint32_t Present> Outcome parameter(C& c) {
    auto [n, type, self] = take_form<Present, kind::identifier, kind::type, kind::token>(c);
    std::string name = n ? std::move(n->value) : std::string("self");
    const auto [start, end] = taken_span(c);
    auto made = [&](VarType&& t) {
        return flat_in_first<kind::parameter>(c, end, std::in_place, start, end, std::move(name),
                                              std::move(t));
    };
    if constexpr (has_symbol<Present>(1)) {
        return made(std::move(type->value));
    } else {
        return made(n ? VarType(VarType::None{}) : VarType(VarType::SelfObj{}));
    }
}

// Source files, a form line: "velk" [qualifier] name "\n" body.
template <std::uint32_t Present> Outcome velk_file(C& c) {
    auto [kw, qualifier, name, nl, body] = take_form<Present, kind::token, kind::file_qualifier,
                                                     kind::identifier, kind::token, kind::stmts>(c);
    const auto [start, end] = taken_span(c);
    return flat<kind::file>(
        c, start, end,
        a::source_file(moved_value(qualifier), std::move(name->value), std::move(body->value)));
}

// Classes, a form line: ["pub"] "class" name [":" body].
template <std::uint32_t Present> Outcome class_definition(C& c) {
    auto [pub, cls, name, colon, body] =
        take_form<Present, kind::token, kind::token, kind::identifier, kind::token, kind::stmts>(c);
    const auto [start, end] = taken_span(c);
    return node<kind::stmt>(c, start, end,
                            a::class_definition(start, end, pub.has_value(), std::move(name->value),
                                                body ? std::move(body->value) : StmtList{}));
}

// Variable declarations, a form line: name [tail] [type] [initializer].
template <std::uint32_t Present> Outcome variable_declaration(C& c) {
    auto [first, tail, type, init] =
        take_form<Present, kind::identifier, kind::name_tail, kind::type, kind::expr_list>(c);
    const auto [start, end] = taken_span(c);
    std::vector<std::string> names;
    names.reserve((tail ? tail->value.size() : 0) + 1);
    names.push_back(std::move(first->value));
    if (tail) {
        for (auto& [t, n] : tail->value) {
            names.push_back(std::move(n));
        }
    }
    return flat_result<kind::var_decl>(
        c, start, end,
        a::variable_declaration(std::move(names), moved_value(type), moved_value(init)));
}

// Endpoint and function definitions, a form line: ("endpoint" [kind] | ["pub"] "function")
// [mode] name parameters ["->" returns] ":" body. An endpoint's signature writes the same
// symbols from the mode to the returns.
template <std::uint32_t Present> Outcome definition(C& c) {
    auto [endpoint, kind_, pub, function, mode, name, args, arrow, rets, colon, body] =
        take_form<Present, kind::token, kind::endpoint_kind, kind::token, kind::token, kind::mode,
                  kind::identifier, kind::parameters, kind::token, kind::parameters, kind::token,
                  kind::stmts>(c);
    const auto [start, end] = taken_span(c);
    a::Params returns = rets ? std::move(rets->value) : a::Params{};
    StmtList code = body ? std::move(body->value) : StmtList{};
    if (function) {
        return node<kind::stmt>(c, start, end,
                                a::function_definition(start, end, pub.has_value(),
                                                       moved_value(mode), std::move(name->value),
                                                       std::move(args->value), std::move(returns),
                                                       std::move(code)));
    }
    return node<kind::stmt>(c, start, end,
                            a::endpoint_definition(start, end, moved_value(kind_),
                                                   moved_value(mode), std::move(name->value),
                                                   std::move(args->value), std::move(returns),
                                                   std::move(code)));
}

// Endpoint signatures, a form line: [mode] name parameters ["->" returns].
template <std::uint32_t Present> Outcome signature(C& c) {
    return definition<(Present << 4)>(c);
}

// Methods, a form line: "method" [access] name parameters ["->" returns] ":" body.
template <std::uint32_t Present> Outcome method_definition(C& c) {
    auto [kw, access, name, args, arrow, rets, colon, body] =
        take_form<Present, kind::token, kind::method_access, kind::expr, kind::parameters,
                  kind::token, kind::parameters, kind::token, kind::stmts>(c);
    const auto [start, end] = taken_span(c);
    return push_result<kind::stmt>(
        c, start, end,
        a::method_definition(start, end, moved_value(access), std::move(name->value),
                             std::move(args->value), rets ? std::move(rets->value) : a::Params{},
                             std::move(body->value)));
}

// A parameter list, its types filled in, made in the first taken entry: the "(" that starts
// the span.
inline Outcome parameter_list(C& c, Location end, a::Params list) {
    auto r = a::fill_parameter_types(std::move(list));
    if (!r) [[unlikely]] {
        return refused(r.error());
    }
    return flat_in_first<kind::parameters>(c, end, std::move(*r));
}

// Parameter lists, a form line: "(" [parameters each with its comma] [parameter] ")".
template <std::uint32_t Present> Outcome parameters(C& c) {
    auto [lp, head, last, rp] =
        take_form<Present, kind::token, kind::parameter_head, kind::parameter, kind::token>(c);
    a::Params list;
    if constexpr (has_symbol<Present>(1)) {
        list = std::move(head->value);
    }
    if constexpr (has_symbol<Present>(2)) {
        list.push_back(std::move(last->value));
    }
    return parameter_list(c, rp->end, std::move(list));
}

template <typename Section> Outcome signature_section(C& c) {
    auto [kw, colon, body] = take<kind::token, kind::token, kind::stmts>(c);
    return node<kind::stmt>(c, kw.start, body.end,
                            Stmt(kw.start, body.end, StmtKind(Section{std::move(body.value)})));
}

// Constant definitions, a form line: ["pub"] "const" name type "=" ["-"] literal, the literal
// one of string, fstring_start [parts] fstring_end, int, "true" and "false". A constant line of
// a block writes the same symbols from the name on.
template <bool Definition, std::uint32_t Present> Outcome constant(C& c) {
    auto [pub, kw, name, type, eq, minus, str, fs, parts, fe, num, yes, no] =
        take_form<Present, kind::token, kind::token, kind::identifier, kind::type, kind::token,
                  kind::token, kind::token, kind::token, kind::expr_chain, kind::token, kind::token,
                  kind::token, kind::token>(c);
    const auto [start, end] = taken_span(c);
    auto value =
        a::constant_literal(minus.has_value(), written_literal(str, fs, parts, fe, num, yes, no));
    if (!value) [[unlikely]] {
        return refused(value.error());
    }
    Expr named = name_expr(name->start, name->end, std::move(name->value));
    if constexpr (Definition) {
        return node<kind::stmt>(
            c, start, end,
            Stmt(start, end,
                 StmtKind::ConstantDef{std::move(named), pub.has_value(), std::move(type->value),
                                       std::move(*value)}));
    } else {
        return flat<kind::const_line>(
            c, start, end,
            ConstBlockData{std::move(named), std::move(type->value), std::move(*value)});
    }
}

template <std::uint32_t Present> Outcome constant_statement(C& c) {
    return constant<true, Present>(c);
}

// Constant lines, a form line: name type "=" ["-"] literal, the symbols of a definition's
// form line after its "pub" and "const".
template <std::uint32_t Present> Outcome constant_line(C& c) {
    return constant<false, (Present << 2)>(c);
}

// Constant sections, a form line: ["pub"] "const" ":" block.
template <std::uint32_t Present> Outcome constant_section(C& c) {
    auto [pub, kw, colon, lines] =
        take_form<Present, kind::token, kind::token, kind::token, kind::const_block>(c);
    const auto [start, end] = taken_span(c);
    c.extra = 1; // the group and its definitions
    return node<kind::stmt>(
        c, start, end, a::constant_block(start, end, pub.has_value(), std::move(lines->value)));
}

// Variable sections, a form line: ["generate"] storage ":" block.
template <std::uint32_t Present> Outcome variable_section(C& c) {
    auto [gen, storage, colon, lines] =
        take_form<Present, kind::token, kind::storage_class, kind::token, kind::var_block>(c);
    const auto [start, end] = taken_span(c);
    c.extra = 1; // the group and its declarations
    return node<kind::stmt>(
        c, start, end,
        a::variable_block(start, end, gen.has_value(), storage->value, std::move(lines->value)));
}

// A block body keeps the records of its lines, in order.
template <std::size_t Out, std::size_t Lines> Outcome block_body(C& c) {
    auto [nl, in, lines, de] = take<kind::token, kind::token, Lines, kind::token>(c);
    Alt<Out> records;
    records.reserve(lines.value.size());
    for (auto& [record, token] : lines.value) {
        records.push_back(std::move(record));
    }
    return flat<Out>(c, nl.start, de.end, std::move(records));
}

// A body in an indented block: "\n" Indent list Dedent.
template <std::size_t Lines> Outcome indented_list(C& c) {
    auto [nl, in, list, de] = take<kind::token, kind::token, Lines, kind::token>(c);
    return flat<kind::stmts>(c, nl.start, de.end, std::move(list.value));
}

} // namespace

} // namespace velk::parser::steps
