#include "parser/actions/grammar.h"

namespace velk::parser {

std::optional<GrammarItem> LexerTokens::next() {
    std::optional<LexItem> item = lexer_.next();
    if (!item) {
        return std::nullopt;
    }
    if (!*item) {
        return GrammarItem(tl::unexpect, std::move(item->error()));
    }
    Spanned& s = **item;
    return GrammarItem(GrammarToken{s.start, std::move(s.token), s.end});
}

std::string error_text(const GrammarParseError& error) {
    return display_parse_error(
        error, [](const Token& t) { return to_string(t); },
        [](const Location& l) { return l.display(); },
        [](const ast::LexicalError& e) { return e.message(); });
}

tl::expected<ast::VelkFile, ast::LexicalError> parse_source(std::string_view text) {
    Lexer lexer(text);
    LexerTokens tokens(lexer);
    auto result = run_file_machine(text, tokens);
    if (!result) {
        return tl::unexpected(ast::LexicalError::parser_error(error_text(result.error())));
    }
    return std::move(*result);
}

tl::expected<ast::Expr, ast::LexicalError> parse_expression(std::string_view text) {
    Lexer lexer(text);
    lexer.strip_newline();
    LexerTokens tokens(lexer);
    auto result = run_expression_machine(text, tokens);
    if (!result) {
        return tl::unexpected(ast::LexicalError::parser_error(error_text(result.error())));
    }
    return std::move(*result);
}

} // namespace velk::parser
