#include "parser/actions/grammar.h"

namespace velk::parser {

tl::expected<ast::VelkFile, ast::LexicalError> parse(std::string_view text) {
    return parse_with(text,
                      [](std::string_view source, MachineTokens& tokens, std::size_t* deepest) {
                          return run_file_machine(source, tokens, deepest);
                      });
}

tl::expected<ast::Expr, ast::LexicalError> parse_expr(std::string_view text) {
    return parse_expr_with(
        text, [](std::string_view source, MachineTokens& tokens, std::size_t* deepest) {
            return run_expression_machine(source, tokens, deepest);
        });
}

} // namespace velk::parser
