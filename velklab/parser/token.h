#pragma once

// The lab lexer's tokens: 57 kinds, the kind number being the grammar's token variant.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velklab {

enum class TokenKind : std::uint8_t {
    Dot,
    Questionmark,
    Comma,
    Asterisk,
    Slash,
    Exit,
    Help,
    Get,
    Set,
    Wipe,
    PrepositionAs,
    PrepositionFrom,
    PrepositionOf,
    PrepositionOn,
    PrepositionWith,
    PrepositionFuel,
    Config,
    Manifest,
    Users,
    Register,
    Default,
    Events,
    Builtin,
    Log,
    Sender,
    Participant,
    Basefuel,
    Logics,
    Compile,
    Engines,
    EngineKind,
    Deploy,
    Invoke,
    Enlist,
    Create,
    Docencode,
    Docdecode,
    Errdecode,
    StorageKey,
    Observe,
    HexBytes,
    String,
    Lparen,
    Rparen,
    Lbrace,
    Rbrace,
    Velk,
    Idx,
    Fld,
    Key,
    Grant,
    StorageMutate,
    Callers,
    Origins,
    Any,
    PrepositionTo,
    PrepositionThrough,
};

inline constexpr std::size_t token_kind_count = 57;

/// A token; `text` is used by `String` and `Config` only.
struct Token {
    TokenKind kind = TokenKind::Dot;
    std::string text;

    bool operator==(const Token&) const = default;
};

/// The kind's name, as debug forms and messages print it.
std::string_view token_name(TokenKind kind);

/// The text form: the kind name, and for `String` and `Config` the text as a quoted
/// literal in parentheses: String("alice").
void append_token(std::string& out, const Token& token);
std::string to_string(const Token& token);
/// "[" the tokens separated by ", " "]".
std::string to_string(const std::vector<Token>& tokens);

} // namespace velklab
