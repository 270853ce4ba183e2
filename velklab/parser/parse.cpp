/*
 * Runs one line through the lexer and the table-driven machine, with the semantics object
 * supplying the reductions, and flattens a failure into a single text.
 */
#include "velklab/parser/parse.h"

#include "parser/machine/driver.h"
#include "velklab/parser/grammar.h"
#include "velklab/parser/lab_grammar.h"
#include "velklab/parser/lexer.h"

namespace velklab {

tl::expected<Located<Cmd>, std::string> parse(std::string_view line) {
    Lexer lexer(line);
    LabSemantics semantics;
    velk::parser::Machine<LabSemantics> machine(lab_machine_tables, semantics);
    auto result = machine.parse(line, lexer);
    if (result) {
        return std::move(*result);
    }
    // Each callback renders one part an error may hold: token, location or lexical error.
    return tl::unexpected(velk::parser::display_parse_error(
        result.error(), [](const Token& t) { return to_string(t); },
        [](const Location& l) { return l.display(); },
        [](const velk::ast::LexicalError& e) { return e.message(); }));
}

} // namespace velklab
