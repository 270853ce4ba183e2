/*
 * Turns lexer tokens into the text used in debug forms and messages. The single-token and list
 * versions both build on one appending function, which takes the kind's name from a table indexed
 * by the enum value.
 */
#include "velklab/parser/token.h"

#include "support/unicode.h"

namespace velklab {

namespace {

// Must follow the enum's order, since position is the only link: entry 0 is Dot because
// TokenKind::Dot is 0. An extra entry does not compile, but a forgotten one leaves an empty name
// at the end.
constexpr std::string_view names[token_kind_count] = {
    "Dot",
    "Questionmark",
    "Comma",
    "Asterisk",
    "Slash",
    "Exit",
    "Help",
    "Get",
    "Set",
    "Wipe",
    "PrepositionAs",
    "PrepositionFrom",
    "PrepositionOf",
    "PrepositionOn",
    "PrepositionWith",
    "PrepositionFuel",
    "Config",
    "Manifest",
    "Users",
    "Register",
    "Default",
    "Events",
    "Builtin",
    "Log",
    "Sender",
    "Participant",
    "Basefuel",
    "Logics",
    "Compile",
    "Engines",
    "EngineKind",
    "Deploy",
    "Invoke",
    "Enlist",
    "Create",
    "Docencode",
    "Docdecode",
    "Errdecode",
    "StorageKey",
    "Observe",
    "HexBytes",
    "String",
    "Lparen",
    "Rparen",
    "Lbrace",
    "Rbrace",
    "Velk",
    "Idx",
    "Fld",
    "Key",
    "Grant",
    "StorageMutate",
    "Callers",
    "Origins",
    "Any",
    "PrepositionTo",
    "PrepositionThrough",
};

} // namespace

std::string_view token_name(TokenKind kind) {
    // There is no range check, so the kind must be a declared enumerator.
    return names[static_cast<std::size_t>(kind)];
}

void append_token(std::string& out, const Token& token) {
    out += token_name(token.kind);
    // Other kinds print their name alone, even if their text is set.
    if (token.kind == TokenKind::String || token.kind == TokenKind::Config) {
        out += '(';
        velk::support::append_debug_str(out, token.text);
        out += ')';
    }
}

std::string to_string(const Token& token) {
    std::string out;
    append_token(out, token);
    return out;
}

std::string to_string(const std::vector<Token>& tokens) {
    std::string out = "[";
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        append_token(out, tokens[i]);
    }
    out += ']';
    return out;
}

} // namespace velklab
