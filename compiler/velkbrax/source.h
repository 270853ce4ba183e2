#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "parser/ast/lexical_error.h"

namespace velkbrax {

/// One source file as the project store found it: its bare name and its whole text.
struct SourceFile {
    std::string name;
    std::string text;
    friend bool operator==(const SourceFile&, const SourceFile&) = default;
};

/// The syntax tree of one source file, and the front end's error for a file that fails.
using VelkFile = velk::ast::VelkFile;
using LexicalError = velk::ast::LexicalError;

/// Whether two front-end errors are the same value (the front end gives them no equality).
bool same_lexical_error(const LexicalError& a, const LexicalError& b);

/// Parses the whole text of one source file. Injectable so that discovery can be tested
/// without the grammar.
using SourceParser = tl::expected<VelkFile, LexicalError> (*)(std::string_view text);

/// The front end's file parser; the tree comes back with an empty file name.
tl::expected<VelkFile, LexicalError> parse_source(std::string_view text);

} // namespace velkbrax
