#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/lexical_error.h"

namespace velk::parser::fstring {

// One chunk of an f-string body.
struct ChunkType {
    enum class Kind { Literal, Expr };
    Kind kind;
    // Literal text with doubled braces reduced, or the expression's source without its braces.
    std::string text;

    bool operator==(const ChunkType&) const = default;
};

// Splits an f-string body (escapes already decoded) into chunks, or fails with InvalidFString.
tl::expected<std::vector<ChunkType>, ast::LexicalError> parse(std::u32string_view body);

} // namespace velk::parser::fstring
