/*
 * Pins the token contract that other code builds on: the numeric value of the kinds, the printed
 * form of a token, the independence of copies, and the spelling of the keywords. The text and
 * keyword tests are table driven, so a new case is usually one more row. Numbering and names are
 * checked separately, since the enum and the name table are written out by hand in different
 * places.
 */
#include "parser/src/token.h"

#include <gtest/gtest.h>

namespace {

using velk::parser::lookup_keyword;
using velk::parser::Token;
using velk::parser::TokenKind;

// Adding or removing a variant shifts the value of those after it, so an insertion ahead of
// `Semicolon` moves 42 and each later number checked here. Such a change must be made on purpose,
// together with whatever indexes by these values.
TEST(Token, DeclarationOrderIsStable) {
    EXPECT_EQ(static_cast<int>(TokenKind::Indent), 0);
    EXPECT_EQ(static_cast<int>(TokenKind::Illegal), 9);
    EXPECT_EQ(static_cast<int>(TokenKind::Semicolon), 42);
    EXPECT_EQ(static_cast<int>(TokenKind::True), 49);
    EXPECT_EQ(static_cast<int>(TokenKind::FStringStart), 92);
    EXPECT_EQ(static_cast<int>(TokenKind::Builtins), 122);
    // Numbering starts at 0, so the count is the last value plus one: 122 + 1.
    EXPECT_EQ(velk::parser::token_kind_count, 123u);
}

TEST(Token, TextForm) {
    struct Case {
        Token token;
        const char* text;
    };
    const Case cases[] = {
        {Token(TokenKind::Rparen), "Rparen"},
        {Token(TokenKind::Velk), "Velk"},
        {Token(TokenKind::FStringStart), "FStringStart"},
        {Token(TokenKind::SelfObj), "SelfObj"},
        {Token(TokenKind::Identifier, "balance"), "Identifier(\"balance\")"},
        {Token(TokenKind::String, "a\"b"), "String(\"a\\\"b\")"},
        {Token(TokenKind::String, "a\\b\n\r\t"), "String(\"a\\\\b\\n\\r\\t\")"},
        {Token(TokenKind::String, std::string("\0x", 2)), "String(\"\\0x\")"},
        {Token(TokenKind::String, "\x01\x7f"), "String(\"\\u{1}\\u{7f}\")"},
        {Token(TokenKind::String, "é'"), "String(\"é'\")"},
        {Token(TokenKind::Int, "0x1F"), "Int(\"0x1F\")"},
        {Token(TokenKind::Comment, " note"), "Comment(\" note\")"},
        {Token(TokenKind::String, ""), "String(\"\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velk::parser::to_string(c.token), c.text);
    }
}

TEST(Token, CopiesOwnTheirText) {
    Token a(TokenKind::Identifier, "x");
    Token b = a;
    // Both tokens keep the same kind, so the inequality below can only come from the text.
    b.text += "y";
    EXPECT_EQ(a.text, "x");
    EXPECT_NE(a, b);
}

// Some spellings differ only in the case of the first letter and map to different kinds: `logic`
// gives `Logic` but `Logic` gives `StateLogic`, and `actor` and `Actor` split the same way.
TEST(Keyword, Lookup) {
    struct Case {
        const char* text;
        TokenKind kind;
    };
    // Every keyword text of the language.
    const Case keywords[] = {
        {"true", TokenKind::True},
        {"false", TokenKind::False},
        {"Map", TokenKind::Map},
        {"velk", TokenKind::Velk},
        {"class", TokenKind::Class},
        {"function", TokenKind::Function},
        {"endpoint", TokenKind::Endpoint},
        {"field", TokenKind::Field},
        {"method", TokenKind::Method},
        {"self", TokenKind::SelfObj},
        {"mutate", TokenKind::Mutate},
        {"observe", TokenKind::Observe},
        {"disperse", TokenKind::Disperse},
        {"gather", TokenKind::Gather},
        {"generate", TokenKind::Generate},
        {"payer", TokenKind::Payer},
        {"if", TokenKind::If},
        {"else", TokenKind::Else},
        {"switch", TokenKind::Switch},
        {"case", TokenKind::Case},
        {"default", TokenKind::Default},
        {"memory", TokenKind::Memory},
        {"storage", TokenKind::Storage},
        {"throw", TokenKind::Throw},
        {"revert", TokenKind::Revert},
        {"try", TokenKind::Try},
        {"catch", TokenKind::Catch},
        {"finally", TokenKind::Finally},
        {"emit", TokenKind::Emit},
        {"for", TokenKind::For},
        {"in", TokenKind::In},
        {"break", TokenKind::Break},
        {"continue", TokenKind::Continue},
        {"pass", TokenKind::Pass},
        {"return", TokenKind::Return},
        {"yield", TokenKind::Yield},
        {"state", TokenKind::State},
        {"make", TokenKind::Make},
        {"build", TokenKind::Build},
        {"dezornize", TokenKind::Dezornize},
        {"const", TokenKind::Const},
        {"imports", TokenKind::Imports},
        {"package", TokenKind::Package},
        {"append", TokenKind::Append},
        {"sweep", TokenKind::Sweep},
        {"event", TokenKind::Event},
        {"topic", TokenKind::Topic},
        {"interface", TokenKind::Interface},
        {"asset", TokenKind::Asset},
        {"dynamic", TokenKind::Dynamic},
        {"static", TokenKind::Static},
        {"pure", TokenKind::Pure},
        {"logic", TokenKind::Logic},
        {"persistent", TokenKind::Persistent},
        {"actor", TokenKind::Actor},
        {"ephemeral", TokenKind::Ephemeral},
        {"readonly", TokenKind::Readonly},
        {"invoke", TokenKind::Invoke},
        {"deploy", TokenKind::Deploy},
        {"interact", TokenKind::Interact},
        {"enlist", TokenKind::Enlist},
        {"local", TokenKind::Local},
        {"pub", TokenKind::Pub},
        {"Logic", TokenKind::StateLogic},
        {"Sender", TokenKind::Sender},
        {"Actor", TokenKind::StateActor},
        {"Invocation", TokenKind::Invocation},
        {"Environment", TokenKind::Environment},
        {"Builtins", TokenKind::Builtins},
    };
    for (const auto& c : keywords) {
        auto k = lookup_keyword(c.text);
        // An assertion that ends the test, since `*k` below needs a value; the streamed text tells
        // which row failed.
        ASSERT_TRUE(k.has_value()) << c.text;
        EXPECT_EQ(*k, c.kind) << c.text;
    }
    // Near misses that must not match: wrong case (`map`, `Velk`), a keyword cut short or extended
    // (`sel`, `selfx`, `ifx`), and the empty text, which has no first character to compare. `and`
    // and `or` are refused too, although the kinds `And` and `Or` exist.
    for (const char* text : {"map", "MAP", "Self", "sender", "and", "or", "not", "None", "True",
                             "while", "selfx", "sel", "", "f\"", "\"", "ifx", "Velk"}) {
        auto k = lookup_keyword(text);
        ASSERT_FALSE(k.has_value()) << text;
        EXPECT_EQ(k.error(), "Not a keyword");
    }
}

} // namespace
