#pragma once

// The lab lexer: eager, over code points. It cuts the whole line into tokens once, logs
// them, and then hands them to the parse machine one at a time, every one at row 0,
// column 0. It never fails; what the grammar cannot use the parser reports.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/lexical_error.h"
#include "parser/location/location.h"
#include "parser/machine/parse_error.h"
#include "velklab/parser/token.h"

namespace velklab {

/// The tokens of one line, without logging them.
std::vector<Token> tokenize(std::string_view line);

class Lexer {
public:
    using Spanned = velk::parser::SpannedToken<Token, velk::ast::Location>;
    using Item = tl::expected<Spanned, velk::ast::LexicalError>;

    /// Tokenizes the line and logs the token list at the debug level under
    /// "lab_parser::parser::lexer".
    explicit Lexer(std::string_view line);

    /// The next token, moved out, with its (zero) span; nullopt at the end.
    std::optional<Item> next() {
        if (pos_ == tokens_.size()) {
            return std::nullopt;
        }
        return Item{Spanned{{}, std::move(tokens_[pos_++]), {}}};
    }

    const std::vector<Token>& tokens() const { return tokens_; }

private:
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
};

} // namespace velklab
