#pragma once

// The velk parse machines: the file and expression machines over the velk grammar,
// generated from grammar.txt at build time, and the shorthands of the velk grammar.

#include <cstddef>
#include <span>
#include <string_view>

#include "parser/machine/grammar_tables.h"
#include "parser/machine/velk_grammar.h"

namespace velk::parser {

/// Maps a velk Token variant number to its terminal; the five variants without a
/// terminal (and any number past the variants) give valid == false.
inline TerminalOfToken token_to_integer(std::size_t variant) {
    return token_to_integer(velk_grammar, variant);
}

/// The printed name of a velk terminal; an index of terminal_count or more is an internal fault.
inline std::string_view terminal_name(std::size_t terminal) {
    return terminal_name(velk_grammar, terminal);
}

/// The right side of a written velk production.
inline std::span<const std::uint16_t> production_symbols(std::size_t production) {
    return production_symbols(velk_grammar, production);
}

} // namespace velk::parser
