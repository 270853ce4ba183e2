#pragma once

// Token streams for the machine tests: a word list turned into tokens with positions,
// a token source that counts its requests, and the recognizer over the real Token.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "parser/machine/driver.h"
#include "parser/machine/recognizer.h"
#include "parser/src/token.h"

namespace velk::parser::testing {

struct Loc {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    bool operator==(const Loc&) const = default;
};

struct LexError {
    std::string text;
    bool operator==(const LexError&) const = default;
};

struct Traits {
    using Token = velk::parser::Token;
    using Location = Loc;
    using UserError = LexError;
    static std::size_t variant(const Token& t) { return static_cast<std::size_t>(t.kind); }
};

using Recognizer = RecognizerSemantics<Traits>;
using Item = tl::expected<SpannedToken<Token, Loc>, LexError>;
using Error = MachineError<Recognizer>;

/// Words separated by blanks: NL, INDENT, DEDENT, the punctuation of the language,
/// keywords, numbers, "quoted" strings, FSTART, CHUNK, FEND, LEXERR (a lexical error),
/// and any other word as an identifier. Token i spans columns 2i to 2i + 1 of row 0.
std::vector<Item> tokens(const std::string& words);

class Source {
public:
    explicit Source(std::vector<Item> items) : items_(std::move(items)) {}
    explicit Source(const std::string& words) : items_(tokens(words)) {}

    std::optional<Item> next() {
        ++requests_;
        if (pos_ == items_.size()) {
            return std::nullopt;
        }
        return std::move(items_[pos_++]);
    }
    std::size_t requests() const { return requests_; }

private:
    std::vector<Item> items_;
    std::size_t pos_ = 0;
    std::size_t requests_ = 0;
};

inline tl::expected<Recognizer::Result, Error>
parse_with(const MachineTables& tables, const std::string& words, Recognizer& sem) {
    Source source(words);
    Machine<Recognizer> machine(tables, sem);
    return machine.parse(words, source);
}

inline tl::expected<Recognizer::Result, Error> parse_file(const std::string& words) {
    Recognizer sem;
    return parse_with(file_machine_tables, words, sem);
}

inline tl::expected<Recognizer::Result, Error> parse_expression(const std::string& words) {
    Recognizer sem;
    return parse_with(expression_machine_tables, words, sem);
}

inline std::string display(const Error& e) {
    return display_parse_error(
        e, [](const Token& t) { return to_string(t); },
        [](const Loc& l) {
            return "[" + std::to_string(l.row) + ":" + std::to_string(l.column) + "]";
        },
        [](const LexError& u) { return u.text; });
}

} // namespace velk::parser::testing
