#pragma once

// The two front-end entry points over a parse machine: lex the text, run the machine, and turn
// every failure into one ParserError holding its finished message.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "parser/ast/depth.h"
#include "parser/machine/parse_error.h"
#include "parser/src/lexer.h"
#include "support/fatal.h"

namespace velk::parser {

using MachineParseError = ParseError<Token, Location, LexicalError>;

// Deeper trees are refused: the recursive forms of the tree must stay within the call stack.
inline constexpr std::size_t max_nesting_depth = 1000;

// The display text of a machine error ("Unrecognized token ..." with its expected list, ...).
std::string render_parse_error(const MachineParseError& error);

// The text of the error for a tree nested deeper than max_nesting_depth.
std::string nesting_error_text();

// Whether a parsed tree is nested past max_nesting_depth. A run that knows a bound on the
// tree's depth saves the walk over the tree while the bound is well within the limit: a
// quarter of it, so that even a bound that counted one level for a few could not let a tree
// past the limit.
template <typename Tree> bool too_deep(const Tree& tree, const std::size_t* depth_bound) {
#ifndef NDEBUG
    if (depth_bound != nullptr && ast::nesting_depth(tree) > *depth_bound) {
        support::fatal("a parse's nesting bound is below its tree's depth");
    }
#endif
    if (depth_bound != nullptr && *depth_bound <= max_nesting_depth / 4) {
        return false;
    }
    return ast::nesting_depth(tree) > max_nesting_depth;
}

// The lexer's items as the machines take them.
class MachineTokens {
public:
    explicit MachineTokens(Lexer& lexer) : lexer_(lexer) {}
    std::optional<tl::expected<SpannedToken<Token, Location>, LexicalError>> next() {
        return lexer_.next();
    }

private:
    Lexer& lexer_;
};

// Runs `run` over the tokens and turns its failure, or a tree nested too deep, into one
// ParserError. A run that also takes a `std::size_t*` stores there a bound on its tree's depth.
template <typename Run> auto run_checked(Run& run, std::string_view text, MachineTokens& tokens) {
    constexpr bool bounded =
        std::is_invocable_v<Run&, std::string_view, MachineTokens&, std::size_t*>;
    std::size_t bound = 0;
    auto result = [&] {
        if constexpr (bounded) {
            return run(text, tokens, &bound);
        } else {
            return run(text, tokens);
        }
    }();
    using Out = tl::expected<typename decltype(result)::value_type, LexicalError>;
    if (!result) {
        return Out(tl::unexpect, LexicalError::parser_error(render_parse_error(result.error())));
    }
    if (too_deep(*result, bounded ? &bound : nullptr)) {
        return Out(tl::unexpect, LexicalError::parser_error(nesting_error_text()));
    }
    return Out(std::move(*result));
}

// run(source, tokens) runs the file machine and returns a VelkFile or a MachineParseError;
// run(source, tokens, &deepest) also gives a bound on the tree's depth.
template <typename Run>
tl::expected<ast::VelkFile, LexicalError> parse_with(std::string_view text, Run&& run) {
    Lexer lexer(text);
    MachineTokens tokens(lexer);
    return run_checked(run, text, tokens);
}

// run(source, tokens) runs the expression machine; the trailing line feeds are removed first
// so that no final NewLine reaches it.
template <typename Run>
tl::expected<ast::Expr, LexicalError> parse_expr_with(std::string_view text, Run&& run) {
    Lexer lexer(text);
    lexer.strip_newline();
    MachineTokens tokens(lexer);
    return run_checked(run, text, tokens);
}

} // namespace velk::parser
