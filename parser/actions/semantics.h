#pragma once

// The grammar's semantics for the parse machines' driver: tokens become terminal symbols,
// every reduce runs the production's step, and the accept step hands the start symbol's
// value out. One object serves one parse.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <tl/expected.hpp>

#include "parser/actions/steps.h"
#include "parser/actions/symbol.h"
#include "parser/ast/ast.h"
#include "parser/ast/lexical_error.h"
#include "parser/machine/symbol_stack.h"
#include "parser/src/token.h"

namespace velk::parser {

template <std::size_t ResultKind> class GrammarSemantics {
public:
    using Token = parser::Token;
    using Location = ast::Location;
    using UserError = ast::LexicalError;
    using Value = parser::Value;
    using Result = std::variant_alternative_t<ResultKind, Value>;
    using Symbols = parser::Symbols;

    static std::size_t token_variant(const Token& token) {
        return static_cast<std::size_t>(token.kind);
    }

    Value terminal_symbol(Token&& token) {
        // A token without text is made afresh rather than moved, which copies nothing.
        if (token.text.empty()) {
            return Value(std::in_place_index<kind::token>, token.kind);
        }
        return Value(std::in_place_index<kind::token>, std::move(token));
    }

    // The token's entry, its value built in place.
    void shift(Symbols& symbols, Location start, Token&& token, Location end) {
        if (token.text.empty()) {
            symbols.emplace_back(std::in_place_index<kind::token>, start, end, token.kind);
        } else {
            symbols.emplace_back(std::in_place_index<kind::token>, start, end, std::move(token));
        }
    }

    // Tests true on success, else holds the error. Inline in the driver's loop.
    [[gnu::always_inline]] StepOutcome reduce(std::string_view, std::uint16_t production,
                                              const std::optional<Location>& lookahead_start,
                                              Symbols& symbols) {
        return run_reduce_step(production, lookahead_start, symbols, nesting_);
    }

    void pass_through_check(std::uint16_t production, Symbols& symbols) {
        parser::pass_through_check(production, symbols);
    }

    /// The deepest nesting any step of the parse built. A tree is never deeper than this.
    std::uint32_t deepest_level() const { return nesting_.deepest; }

    Result accept(Symbols& symbols) {
        nesting_.levels.clear();
        return std::move(pop_variant<ResultKind>(symbols).value);
    }

private:
    Nesting nesting_;
};

/// The file machine's semantics: the result is the whole file.
using FileSemantics = GrammarSemantics<kind::file>;
/// The expression machine's semantics: the result is one located expression.
using ExpressionSemantics = GrammarSemantics<kind::expr>;

} // namespace velk::parser
