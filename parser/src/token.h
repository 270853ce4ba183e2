#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace velk::parser {

// Token variants in declaration order; the parse machines index their terminal map by it.
enum class TokenKind : std::uint8_t {
    Indent,
    Dedent,
    NewLine,
    Comment,
    Dot,
    AssignTo,
    AssignFrom,
    FunctionReturn,
    Scope,
    Illegal,
    Eof,
    Identifier,
    Int,
    String,
    Fstring,
    Plus,
    Minus,
    Bang,
    Asterisk,
    Slash,
    Tilde,
    Pipe,
    Amp,
    Caret,
    Assign,
    PlusAssign,
    MinusAssign,
    AsteriskAssign,
    SlashAssign,
    Percent,
    PercentAssign,
    Incr,
    Decr,
    Questionmark,
    Lt,
    LtE,
    GtE,
    Gt,
    Eq,
    Neq,
    Comma,
    Colon,
    Semicolon,
    Lparen,
    Rparen,
    Lbrace,
    Rbrace,
    Lbrack,
    Rbrack,
    True,
    False,
    And,
    Or,
    Map,
    Velk,
    Class,
    Function,
    Endpoint,
    Field,
    Method,
    SelfObj,
    Mutate,
    Observe,
    Disperse,
    Gather,
    Generate,
    Payer,
    If,
    Else,
    Switch,
    Case,
    Default,
    Memory,
    Storage,
    Throw,
    Revert,
    Try,
    Catch,
    Finally,
    Emit,
    For,
    In,
    Break,
    Continue,
    Pass,
    Return,
    Yield,
    State,
    Make,
    Build,
    Dezornize,
    Const,
    FStringStart,
    FStringEnd,
    Chunk,
    Imports,
    Package,
    Append,
    Sweep,
    Event,
    Topic,
    Interface,
    Asset,
    Dynamic,
    Static,
    Pure,
    Logic,
    Persistent,
    Actor,
    Ephemeral,
    Readonly,
    Invoke,
    Deploy,
    Interact,
    Enlist,
    Local,
    Pub,
    StateLogic,
    Sender,
    StateActor,
    Invocation,
    Environment,
    Builtins,
};

inline constexpr std::size_t token_kind_count = 123;

// Variant name, e.g. "Rparen".
std::string_view token_name(TokenKind kind);

// True for the five variants that carry a text: Comment, Identifier, Int, String, Fstring.
constexpr bool token_has_text(TokenKind kind) {
    return kind == TokenKind::Comment || kind == TokenKind::Identifier || kind == TokenKind::Int ||
           kind == TokenKind::String || kind == TokenKind::Fstring;
}

// One token: its variant and, for the variants that carry one, its owned text (empty otherwise).
struct Token {
    TokenKind kind = TokenKind::Illegal;
    std::string text;

    Token() = default;
    Token(TokenKind k) : kind(k) {}
    Token(TokenKind k, std::string t) : kind(k), text(std::move(t)) {}
    Token(const Token&) = default;
    Token& operator=(const Token&) = default;
    // Most tokens carry no text: their moves copy nothing of it.
    Token(Token&& o) noexcept : kind(o.kind) {
        if (!o.text.empty()) {
            text = std::move(o.text);
        }
    }
    Token& operator=(Token&& o) noexcept {
        kind = o.kind;
        if (o.text.empty()) {
            text.clear();
        } else {
            text = std::move(o.text);
        }
        return *this;
    }

    bool operator==(const Token&) const = default;
};

// Text form of a token, used for both display and debug: the variant name, followed for the
// text-carrying variants by the text in double quotes with escapes, e.g. Identifier("x").
std::string to_string(const Token& token);
void append_token(std::string& out, const Token& token);

// Keyword token for exactly this text, or the error text "Not a keyword".
tl::expected<TokenKind, std::string_view> lookup_keyword(std::string_view text);

} // namespace velk::parser
