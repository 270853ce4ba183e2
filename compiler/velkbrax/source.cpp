/*
 * Compares front-end errors field by field and passes source text to the parser, returning its
 * tree or error unchanged.
 */
#include "compiler/velkbrax/source.h"

#include "parser/actions/grammar.h"

namespace velkbrax {

bool same_lexical_error(const LexicalError& a, const LexicalError& b) {
    return a.kind == b.kind && a.text == b.text && a.character == b.character &&
           a.version == b.version;
}

tl::expected<VelkFile, LexicalError> parse_source(std::string_view text) {
    return velk::parser::parse(text);
}

} // namespace velkbrax
