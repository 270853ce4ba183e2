/*
 * Gives front-end errors their two text forms: message for display, and debug with the variant
 * name and its data. Both switch on kind, which decides whether text, character or version is
 * read; members that the kind does not use are ignored.
 */
#include "parser/ast/lexical_error.h"

#include <array>

#include "support/unicode.h"

namespace velk::ast {

namespace {

// Indexed by the numeric value of Kind, so the order has to follow the enumerators: NoEnding is 15
// and finds the sixteenth entry. The lookup is unchecked, so a new kind needs its name here at the
// same position.
constexpr std::array<std::string_view, 17> names{
    "Eof",           "InvalidToken", "InvalidImport", "InvalidDedent",         "InvalidFunction",
    "InvalidNumber", "MissingKey",   "InvalidKey",    "InvalidExpressionList", "ListLengthMismatch",
    "MissingType",   "MissingName",  "ParserError",   "InvalidFString",        "InvalidEscape",
    "NoEnding",      "VersionError",
};

} // namespace

LexicalError::~LexicalError() = default;

std::string_view lexical_error_name(LexicalError::Kind kind) {
    return names[static_cast<std::size_t>(kind)];
}

std::string LexicalError::message() const {
    using K = Kind;
    switch (kind) {
    case K::Eof:
        return "end of file";
    case K::InvalidToken:
        return "invalid token: " + text;
    case K::InvalidImport:
        return "invalid import: " + text;
    case K::InvalidDedent:
        return "invalid de-dentation";
    case K::InvalidFunction:
        return "invalid function: " + text;
    case K::InvalidNumber:
        return "invalid number: " + text;
    case K::MissingKey:
        return "missing key";
    case K::InvalidKey:
        return "invalid key: " + text;
    case K::InvalidExpressionList:
        return "list of expressions can only be used at the left side of an assignment";
    case K::ListLengthMismatch:
        return "lists have different lenghts";
    case K::MissingType:
        return "missing type for: " + text;
    case K::MissingName:
        return "missing name for: " + text;
    // For these two, text is already the complete message, so nothing is put in front.
    case K::ParserError:
    case K::InvalidFString:
        return text;
    case K::InvalidEscape:
        return "invalid escape character";
    case K::NoEnding: {
        std::string out = "missing ending ";
        support::append_utf8(out, character);
        return out;
    }
    case K::VersionError:
        // An error of this kind built without version_error has no wrapped error, and its message
        // is empty.
        return version ? version->message() : std::string();
    }
    return {};
}

std::string LexicalError::debug() const {
    std::string out(lexical_error_name(kind));
    switch (kind) {
    case Kind::InvalidToken:
    case Kind::InvalidImport:
    case Kind::InvalidFunction:
    case Kind::InvalidNumber:
    case Kind::InvalidKey:
    case Kind::MissingType:
    case Kind::MissingName:
    case Kind::ParserError:
    case Kind::InvalidFString:
        out += '(';
        // The call adds the double quotes itself: InvalidToken with the text abc gives
        // InvalidToken("abc").
        support::append_debug_str(out, text);
        out += ')';
        break;
    case Kind::NoEnding:
        out += "('";
        // Inside single quotes a single quote needs a backslash and a double quote does not,
        // giving NoEnding('\'') and NoEnding('"').
        if (character == '\'') {
            out += "\\'";
        } else if (character == '"') {
            out += '"';
        } else {
            support::append_debug_char(out, character);
        }
        out += "')";
        break;
    case Kind::VersionError:
        out += '(';
        out += version ? version->debug() : std::string();
        out += ')';
        break;
    // Variants without data stay the bare name, such as Eof.
    default:
        break;
    }
    return out;
}

} // namespace velk::ast
