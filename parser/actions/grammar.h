#pragma once

// The velk grammar end to end: the generated file and expression machines driven with the
// grammar's reduce steps, over the lexer's tokens (through the front end's entry points) or
// any other token stream.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

#include "parser/actions/semantics.h"
#include "parser/ast/ast.h"
#include "parser/ast/lexical_error.h"
#include "parser/machine/driver.h"
#include "parser/machine/parse_error.h"
#include "parser/machine/tables.h"
#include "parser/src/lexer.h"
#include "parser/src/parse.h"

namespace velk::parser {

/// Both machines end with the same error type, the front end's machine error.
using GrammarParseError = MachineError<FileSemantics>;
static_assert(std::is_same_v<GrammarParseError, MachineParseError>);
static_assert(std::is_same_v<GrammarParseError, MachineError<ExpressionSemantics>>);

/// Runs the file machine over a token source (next() gives an optional GrammarItem). With
/// `deepest`, the deepest nesting the steps built is stored there: the tree is no deeper.
template <class TokenSource>
tl::expected<ast::VelkFile, GrammarParseError>
run_file_machine(std::string_view source, TokenSource& tokens, std::size_t* deepest = nullptr) {
    FileSemantics semantics;
    Machine<FileSemantics> machine(file_machine_tables, semantics);
    auto out = machine.parse(source, tokens);
    if (deepest != nullptr) {
        *deepest = semantics.deepest_level();
    }
    return out;
}

/// Runs the expression machine over a token source.
template <class TokenSource>
tl::expected<ast::Expr, GrammarParseError> run_expression_machine(std::string_view source,
                                                                  TokenSource& tokens,
                                                                  std::size_t* deepest = nullptr) {
    ExpressionSemantics semantics;
    Machine<ExpressionSemantics> machine(expression_machine_tables, semantics);
    auto out = machine.parse(source, tokens);
    if (deepest != nullptr) {
        *deepest = semantics.deepest_level();
    }
    return out;
}

/// `parse`: one source file through the lexer and the file machine. Every failure is a
/// ParserError holding the error's display text; the file name stays empty. A large file is
/// parsed in pieces on threads (default_piece_limits, at most as many threads as the
/// process has cores to run on), with the tree and errors of the parse in one piece.
tl::expected<ast::VelkFile, ast::LexicalError> parse(std::string_view text);

/// How a file may be cut: a text of at least `bytes` is cut into at most `pieces` pieces of
/// about `piece_bytes` or more, each from a definition at the start of a line to the next
/// piece; each piece is lexed and parsed after a copy of the file's first line, and the
/// statements joined in order. Up to `threads` threads, the calling one among them, each take
/// the next piece no thread has taken until none is left, so that a thread that starts late
/// or runs slowly parses fewer; more pieces than threads are made a multiple of the threads.
/// When a piece fails, or its lexer does not end as between two lines, the file is parsed
/// again in one piece, which gives the error.
struct PieceLimits {
    std::size_t bytes;
    std::size_t piece_bytes;
    std::size_t pieces;
    std::size_t threads = 4;
};
inline constexpr PieceLimits default_piece_limits{64 * 1024, 16 * 1024, 12, 4};

/// `parse` within the limits given; with `pieces` at 1 the file is parsed in one piece.
tl::expected<ast::VelkFile, ast::LexicalError> parse(std::string_view text,
                                                     const PieceLimits& limits);

/// The parse in pieces alone: nothing where the file is not cut or `parse` would parse it
/// again in one piece.
std::optional<tl::expected<ast::VelkFile, ast::LexicalError>>
parse_in_pieces(std::string_view text, const PieceLimits& limits);

/// `parse_expr`: one expression through the lexer (its final line ends removed) and the
/// expression machine.
tl::expected<ast::Expr, ast::LexicalError> parse_expr(std::string_view text);

} // namespace velk::parser
