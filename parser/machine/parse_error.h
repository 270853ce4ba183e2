#pragma once

// The error a parse machine ends with, and its display text.

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velk::parser {

/// A token with its source span, as the token source delivers it.
template <class Token, class Location> struct SpannedToken {
    Location start;
    Token token;
    Location end;

    bool operator==(const SpannedToken&) const = default;
};

template <class Token, class Location, class UserError> struct ParseError {
    /// Kept for the full set of kinds; the machines never produce it.
    struct InvalidToken {
        Location location;
    };
    struct UnrecognizedEof {
        Location location;
        std::vector<std::string> expected;
    };
    struct UnrecognizedToken {
        SpannedToken<Token, Location> token;
        std::vector<std::string> expected;
    };
    /// An accepting reduce ordered while a token was still pending.
    struct ExtraToken {
        SpannedToken<Token, Location> token;
    };
    /// A lexical error, or a grammar action's refusal.
    struct User {
        UserError error;
    };

    std::variant<InvalidToken, UnrecognizedEof, UnrecognizedToken, ExtraToken, User> kind;
};

/// "\nExpected one of a, b or c"; nothing for an empty list.
inline std::string expected_suffix(const std::vector<std::string>& expected) {
    std::string out;
    if (expected.empty()) {
        return out;
    }
    out += "\nExpected one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i > 0) {
            out += i + 1 == expected.size() ? " or " : ", ";
        }
        out += expected[i];
    }
    return out;
}

/// The display text of a parse error. The front end supplies the display of its
/// token (debug form), location and user error.
template <class Token, class Location, class UserError, class TokenText, class LocationText,
          class UserText>
std::string display_parse_error(const ParseError<Token, Location, UserError>& error,
                                TokenText&& token_text, LocationText&& location_text,
                                UserText&& user_text) {
    using E = ParseError<Token, Location, UserError>;
    struct Visitor {
        TokenText& token_text;
        LocationText& location_text;
        UserText& user_text;
        std::string operator()(const typename E::InvalidToken& e) const {
            return "Invalid token at " + std::string(location_text(e.location));
        }
        std::string operator()(const typename E::UnrecognizedEof& e) const {
            return "Unrecognized EOF found at " + std::string(location_text(e.location)) +
                   expected_suffix(e.expected);
        }
        std::string operator()(const typename E::UnrecognizedToken& e) const {
            return "Unrecognized token `" + std::string(token_text(e.token.token)) + "` found at " +
                   std::string(location_text(e.token.start)) + ":" +
                   std::string(location_text(e.token.end)) + expected_suffix(e.expected);
        }
        std::string operator()(const typename E::ExtraToken& e) const {
            return "Extra token " + std::string(token_text(e.token.token)) + " found at " +
                   std::string(location_text(e.token.start)) + ":" +
                   std::string(location_text(e.token.end));
        }
        std::string operator()(const typename E::User& e) const {
            return std::string(user_text(e.error));
        }
    };
    return std::visit(Visitor{token_text, location_text, user_text}, error.kind);
}

} // namespace velk::parser
