#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ulvo/version/version.h"

namespace velk::ast {

// The one error type of the front end: lexer, f-strings, grammar actions, parse entry points
// and version checks.
struct LexicalError {
    enum class Kind : std::uint8_t {
        Eof,
        InvalidToken,
        InvalidImport,
        InvalidDedent,
        InvalidFunction,
        InvalidNumber,
        MissingKey,
        InvalidKey,
        InvalidExpressionList,
        ListLengthMismatch,
        MissingType,
        MissingName,
        ParserError,
        InvalidFString,
        InvalidEscape,
        NoEnding,
        VersionError,
    };

    Kind kind = Kind::Eof;
    // The text member of the variants that carry one.
    std::string text;
    // The character of NoEnding.
    char32_t character = 0;
    // The wrapped error of VersionError.
    std::optional<ulvo::VersionError> version;

    LexicalError() = default;
    LexicalError(Kind k, std::string t = {}) : kind(k), text(std::move(t)) {}
    LexicalError(const LexicalError&) = default;
    LexicalError(LexicalError&&) = default;
    LexicalError& operator=(const LexicalError&) = default;
    LexicalError& operator=(LexicalError&&) = default;
    // Out of line, so that a token item's teardown, which holds an error only on a failure,
    // stays small enough to be made where the item is.
    ~LexicalError();

    static LexicalError eof() { return {Kind::Eof}; }
    static LexicalError invalid_token(std::string t) { return {Kind::InvalidToken, std::move(t)}; }
    static LexicalError invalid_import(std::string t) {
        return {Kind::InvalidImport, std::move(t)};
    }
    static LexicalError invalid_dedent() { return {Kind::InvalidDedent}; }
    static LexicalError invalid_function(std::string t) {
        return {Kind::InvalidFunction, std::move(t)};
    }
    static LexicalError invalid_number(std::string t) {
        return {Kind::InvalidNumber, std::move(t)};
    }
    static LexicalError missing_key() { return {Kind::MissingKey}; }
    static LexicalError invalid_key(std::string t) { return {Kind::InvalidKey, std::move(t)}; }
    static LexicalError invalid_expression_list() { return {Kind::InvalidExpressionList}; }
    static LexicalError list_length_mismatch() { return {Kind::ListLengthMismatch}; }
    static LexicalError missing_type(std::string t) { return {Kind::MissingType, std::move(t)}; }
    static LexicalError missing_name(std::string t) { return {Kind::MissingName, std::move(t)}; }
    static LexicalError parser_error(std::string t) { return {Kind::ParserError, std::move(t)}; }
    static LexicalError invalid_fstring(std::string t) {
        return {Kind::InvalidFString, std::move(t)};
    }
    static LexicalError invalid_escape() { return {Kind::InvalidEscape}; }
    static LexicalError no_ending(char32_t c) {
        LexicalError e{Kind::NoEnding};
        e.character = c;
        return e;
    }
    static LexicalError version_error(ulvo::VersionError v) {
        LexicalError e{Kind::VersionError};
        e.version = std::move(v);
        return e;
    }

    bool is_eof() const { return kind == Kind::Eof; }

    // Display text.
    std::string message() const;
    // Variant name, then the member in parentheses for the variants with data.
    std::string debug() const;
};

std::string_view lexical_error_name(LexicalError::Kind kind);

} // namespace velk::ast
