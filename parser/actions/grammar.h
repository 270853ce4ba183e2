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
tl::expected<ast::Expr, GrammarParseError>
run_expression_machine(std::string_view source, TokenSource& tokens,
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
/// ParserError holding the error's display text; the file name stays empty.
tl::expected<ast::VelkFile, ast::LexicalError> parse(std::string_view text);

/// `parse_expr`: one expression through the lexer (its final line ends removed) and the
/// expression machine.
tl::expected<ast::Expr, ast::LexicalError> parse_expr(std::string_view text);

} // namespace velk::parser
