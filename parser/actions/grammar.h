#pragma once

// The velk grammar end to end: the generated file and expression machines driven with the
// grammar's reduce steps, over the lexer's tokens or any other token stream.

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

namespace velk::parser {

using GrammarToken = SpannedToken<Token, Location>;
using GrammarItem = tl::expected<GrammarToken, ast::LexicalError>;
/// Both machines end with the same error type.
using GrammarParseError = MachineError<FileSemantics>;
static_assert(std::is_same_v<GrammarParseError, MachineError<ExpressionSemantics>>);

/// The lexer's items as the machines take them.
class LexerTokens {
public:
    explicit LexerTokens(Lexer& lexer) : lexer_(lexer) {}
    std::optional<GrammarItem> next();

private:
    Lexer& lexer_;
};

/// Runs the file machine over a token source (next() gives an optional GrammarItem).
template <class TokenSource>
tl::expected<ast::VelkFile, GrammarParseError> run_file_machine(std::string_view source,
                                                                TokenSource& tokens) {
    FileSemantics semantics;
    Machine<FileSemantics> machine(file_machine_tables, semantics);
    return machine.parse(source, tokens);
}

/// Runs the expression machine over a token source.
template <class TokenSource>
tl::expected<ast::Expr, GrammarParseError> run_expression_machine(std::string_view source,
                                                                  TokenSource& tokens) {
    ExpressionSemantics semantics;
    Machine<ExpressionSemantics> machine(expression_machine_tables, semantics);
    return machine.parse(source, tokens);
}

/// The display text of a parse error: the machines' texts, or an action's own message.
std::string error_text(const GrammarParseError& error);

/// One source file through the lexer and the file machine; every failure is a
/// ParserError holding the error's display text. The file name stays empty.
tl::expected<ast::VelkFile, ast::LexicalError> parse_source(std::string_view text);

/// One expression through the lexer (its final line ends removed) and the expression
/// machine.
tl::expected<ast::Expr, ast::LexicalError> parse_expression(std::string_view text);

} // namespace velk::parser
