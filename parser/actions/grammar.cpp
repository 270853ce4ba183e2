#include "parser/actions/grammar.h"

namespace velk::parser {

tl::expected<ast::VelkFile, ast::LexicalError> parse(std::string_view text) {
    std::size_t bound = 0;
    return parse_with(
        text,
        [&](std::string_view source, MachineTokens& tokens) {
            return run_file_machine(source, tokens, &bound);
        },
        &bound);
}

tl::expected<ast::Expr, ast::LexicalError> parse_expr(std::string_view text) {
    std::size_t bound = 0;
    return parse_expr_with(
        text,
        [&](std::string_view source, MachineTokens& tokens) {
            return run_expression_machine(source, tokens, &bound);
        },
        &bound);
}

} // namespace velk::parser
