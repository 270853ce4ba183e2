#pragma once

// Semantics that build nothing: every reduce step pops its symbols with the kind
// check, spans the new entry and pushes a marker of the nonterminal. It recognises
// the language and serves as the frame for the grammar actions: each production
// number has one step in a table, and a step can be replaced one production at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "parser/machine/symbol_stack.h"
#include "parser/machine/tables.h"

namespace velk::parser {

template <class Token> struct RecognizedValue {
    std::uint16_t symbol; // a terminal index, or terminal_count + nonterminal
    std::uint8_t kind;    // the symbol variant: 0 for tokens
    std::optional<Token> token;
};

/// The kind (symbol variant) a grammar symbol carries, symbol encoded as in production_rhs.
inline std::uint8_t symbol_kind(std::size_t symbol) {
    return symbol < terminal_count ? 0 : nonterminal_kinds[symbol - terminal_count];
}

/// TokenTraits provides Token, Location, UserError and
/// `static std::size_t variant(const Token&)`.
template <class TokenTraits> class RecognizerSemantics {
public:
    using Token = typename TokenTraits::Token;
    using Location = typename TokenTraits::Location;
    using UserError = typename TokenTraits::UserError;
    using Value = RecognizedValue<Token>;
    using Symbols = SymbolStack<Value, Location>;
    using Result = StackEntry<Value, Location>;
    using Step = tl::expected<void, UserError> (*)(std::uint16_t production,
                                                   std::string_view source,
                                                   const std::optional<Location>& lookahead_start,
                                                   Symbols& symbols);

    RecognizerSemantics() { steps_.fill(&generic_step); }

    static std::size_t token_variant(const Token& token) { return TokenTraits::variant(token); }

    Value terminal_symbol(Token&& token) {
        const TerminalOfToken t = token_to_integer(TokenTraits::variant(token));
        return Value{t.terminal, 0, std::move(token)};
    }

    tl::expected<void, UserError> reduce(std::string_view source, std::uint16_t production,
                                         const std::optional<Location>& lookahead_start,
                                         Symbols& symbols) {
        return steps_[production](production, source, lookahead_start, symbols);
    }

    /// Pops the start symbol; the accept production pops without a length check.
    Result accept(Symbols& symbols) {
        if (symbols.empty()) {
            symbol_type_mismatch();
        }
        Result out = std::move(symbols.back());
        symbols.pop_back();
        return out;
    }

    /// Replaces the step of one production.
    void set_step(std::uint16_t production, Step step) { steps_.at(production) = step; }

    /// Pops the production's symbols, each checked for its kind, and pushes the
    /// nonterminal's marker spanning them.
    static tl::expected<void, UserError>
    generic_step(std::uint16_t production, std::string_view,
                 const std::optional<Location>& lookahead_start, Symbols& symbols) {
        const ProductionSummary& p = production_summaries[production];
        const std::size_t n = p.length;
        if (n >= 2) {
            check_symbol_count(symbols, n);
        }
        Location start{};
        Location end{};
        if (n == 0) {
            start = end = empty_span_location(symbols, lookahead_start);
        } else {
            if (symbols.size() < n) {
                symbol_type_mismatch();
            }
            const auto rhs = production_symbols(production);
            const std::size_t base = symbols.size() - n;
            // Checked last symbol first, as the pops go.
            for (std::size_t i = n; i-- > 0;) {
                if (symbols[base + i].value.kind != symbol_kind(rhs[i])) {
                    symbols.resize(base + i);
                    symbol_type_mismatch();
                }
            }
            start = std::move(symbols[base].start);
            end = std::move(symbols.back().end);
            symbols.resize(base);
        }
        symbols.push_back({std::move(start),
                           Value{static_cast<std::uint16_t>(terminal_count + p.nonterminal),
                                 nonterminal_kinds[p.nonterminal], std::nullopt},
                           std::move(end)});
        return {};
    }

private:
    std::array<Step, production_count> steps_{};
};

} // namespace velk::parser
