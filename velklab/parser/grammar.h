#pragma once

// The semantics of the lab grammar for the shared LR driver: the symbol values and the
// reduce step, which runs the builder the grammar file names for each production.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/lexical_error.h"
#include "parser/location/location.h"
#include "parser/machine/symbol_stack.h"
#include "velklab/parser/ast.h"
#include "velklab/parser/token.h"

namespace velklab {

/// The symbol values, one alternative per value kind of the grammar file.
using LabValue = std::variant<Token, Located<Cmd>, std::string, std::vector<std::string>,
                              Participant, std::vector<Participant>, CallerConstraint, GetPrefix,
                              GetSuffix, SetPrefix, SetSuffix, WipePrefix, WipeSuffix,
                              StorageKeyElement, std::vector<StorageKeyElement>>;

class LabSemantics {
public:
    using Token = velklab::Token;
    using Location = velk::ast::Location;
    using UserError = velk::ast::LexicalError;
    using Value = LabValue;
    using Result = Located<Cmd>;
    using Symbols = velk::parser::SymbolStack<Value, Location>;

    static std::size_t token_variant(const Token& token) {
        return static_cast<std::size_t>(token.kind);
    }
    Value terminal_symbol(Token&& token) { return Value{std::move(token)}; }

    tl::expected<void, UserError> reduce(std::string_view source, std::uint16_t production,
                                         const std::optional<Location>& lookahead_start,
                                         Symbols& symbols);

    Result accept(Symbols& symbols);
};

/// The unsigned decimal number of a fuel or slot text: one optional "+", then digits only,
/// at most `max`.
std::optional<std::uint64_t> read_decimal(std::string_view text, std::uint64_t max);

/// Call data and file paths: a text of two or more characters that begins and ends with a
/// double quote loses every double quote at its beginning and at its end.
std::string trim_quotes(std::string text);

} // namespace velklab
