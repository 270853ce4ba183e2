/*
 * Words the messages that run_checked wraps in a ParserError: one for a failed machine run, one
 * for a tree nested past the limit.
 */
#include "parser/src/parse.h"

#include <fmt/format.h>

namespace velk::parser {

std::string render_parse_error(const MachineParseError& error) {
    return display_parse_error(
        error, [](const Token& t) { return to_string(t); },
        [](const Location& l) { return l.display(); },
        [](const LexicalError& e) { return e.message(); });
}

std::string nesting_error_text() {
    return fmt::format("nesting too deep: more than {} levels", max_nesting_depth);
}

} // namespace velk::parser
