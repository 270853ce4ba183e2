/*
 * Checks f-strings at two levels: fstring::parse on a bare body, which gives literal and
 * expression chunks or an error, and the whole lexer, whose items are compared as text lines
 * through lex. Since lex stops at the first error item, an error case lists what came before the
 * error and then the error itself.
 */
#include "parser/src/fstring.h"
#include "parser/src/lexer.h"
#include "parser/src/tests/lex_lines.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

using velk::parser::Lexer;
using velk::parser::fstring::ChunkType;
using Kind = ChunkType::Kind;

TEST(FStringSplit, Chunks) {
    struct Case {
        std::u32string body;
        std::vector<ChunkType> chunks;
    };
    // Doubled braces stand for one brace in literals and in expressions alike. In "{x}}}" the
    // first } closes the expression and the other two make a literal }, while in "{x{{1}}}" the
    // inner {{ is still open, so the first two make the } of x{1} and the third closes. An empty
    // expression adds no chunk, and the literals around it join: "a{}b" gives "ab".
    const Case cases[] = {
        {U"", {}},
        {U"a{x}b", {{Kind::Literal, "a"}, {Kind::Expr, "x"}, {Kind::Literal, "b"}}},
        {U"{{x}}", {{Kind::Literal, "{x}"}}},
        {U"a{}b", {{Kind::Literal, "ab"}}},
        {U"{x}{}", {{Kind::Expr, "x"}}},
        {U"ab{", {{Kind::Literal, "ab"}}},
        {U"{x}}}", {{Kind::Expr, "x"}, {Kind::Literal, "}"}}},
        {U"{x{{1}}}", {{Kind::Expr, "x{1}"}}},
        {U"é{ü}", {{Kind::Literal, "é"}, {Kind::Expr, "ü"}}},
        {U"{{{x}", {{Kind::Literal, "{"}, {Kind::Expr, "x"}}},
    };
    for (const auto& c : cases) {
        auto got = velk::parser::fstring::parse(c.body);
        // Leaves the test before *got could be read without a value; a failure here also skips the
        // remaining cases.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.chunks);
    }
}

TEST(FStringSplit, Failures) {
    struct Case {
        std::u32string body;
        std::string message;
    };
    // Positions count from 0 over the body: in "{x}}" the } at 2 closes the expression, so the
    // lone one reported is at 3.
    const Case cases[] = {
        {U"{x", "missing }"},
        {U"x}", "unexpected } in string as character 1, missing opening { of expression or "
                "escape it with }}"},
        {U"{a{b}", "unexpected { in string as character 2, escape it with {{"},
        {U"{x}}", "unexpected } in string as character 3, missing opening { of expression or "
                  "escape it with }}"},
    };
    for (const auto& c : cases) {
        auto got = velk::parser::fstring::parse(c.body);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind, velk::ast::LexicalError::Kind::InvalidFString);
        EXPECT_EQ(got.error().message(), c.message);
    }
}

using velk::parser::testing::lex;

// Expression tokens are shifted by the running location, which only identifiers and brackets
// move; the markers all end just after the closing quote.
TEST(FStringTokens, Runs) {
    using Stream = std::vector<std::string>;
    struct Case {
        std::string text;
        Stream stream;
    };
    // In {a[1]} the nested spans are shifted by 0 for a, 1 for [, 2 for 1 and still 2 for ], as
    // the number moves nothing. Literal text moves the location too: ab takes it from 0:4 to 0:6.
    const Case cases[] = {
        {"f\"\"", {"FStringStart 0:0-0:3", "FStringEnd 0:0-0:3", "NewLine 0:3-1:0"}},
        {"    f\"ab{x}\"",
         {"Indent 0:0-0:4", "FStringStart 0:7-0:12", "Chunk 0:4-0:12", "String(\"ab\") 0:4-0:12",
          "Chunk 0:6-0:12", "Identifier(\"x\") 0:6-0:7", "FStringEnd 0:7-0:12", "NewLine 0:12-1:0",
          "Dedent 1:0-1:0"}},
        {"f\"a{x}b\"",
         {"FStringStart 0:3-0:8", "Chunk 0:0-0:8", "String(\"a\") 0:0-0:8", "Chunk 0:1-0:8",
          "Identifier(\"x\") 0:1-0:2", "Chunk 0:2-0:8", "String(\"b\") 0:2-0:8",
          "FStringEnd 0:3-0:8", "NewLine 0:8-1:0"}},
        {"f\"{{x}}\"",
         {"FStringStart 0:3-0:8", "Chunk 0:0-0:8", "String(\"{x}\") 0:0-0:8", "FStringEnd 0:3-0:8",
          "NewLine 0:8-1:0"}},
        {"f\"{ x}\"",
         {"FStringStart 0:1-0:7", "Chunk 0:0-0:7", "Indent 0:0-0:1", "Identifier(\"x\") 0:1-0:2",
          "Dedent 1:1-1:1", "FStringEnd 0:1-0:7", "NewLine 0:7-1:0"}},
        {"f\"{a[1]}\"",
         {"FStringStart 0:3-0:9", "Chunk 0:0-0:9", "Identifier(\"a\") 0:0-0:1", "Lbrack 0:2-0:3",
          "Int(\"1\") 0:4-0:5", "Rbrack 0:5-0:6", "FStringEnd 0:3-0:9", "NewLine 0:9-1:0"}},
        {"f\"a\nb\"",
         {"FStringStart 1:1-1:2", "Chunk 0:0-1:2", "String(\"a\\nb\") 0:0-1:2",
          "FStringEnd 1:1-1:2", "NewLine 1:2-2:0"}},
        {"f \"s\"", {"Identifier(\"f\") 0:0-0:1", "String(\"s\") 0:2-0:5", "NewLine 0:5-1:0"}},
        {"f\"abc", {"error: missing ending \""}},
        {"f\"\\q\"", {"error: invalid escape character"}},
        {"f\"{x\"", {"error: missing }"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lex(c.text), c.stream) << c.text;
    }
}

TEST(FStringTokens, NestedErrorsAreReported) {
    // A broken number inside an expression must not turn into a shorter, valid expression.
    EXPECT_EQ(lex("f\"{1a}\""), (std::vector<std::string>{"error: invalid number: 1a"}));
    // The tokens of "x =" come first, so only the last line is compared.
    EXPECT_EQ(lex("x = f\"{a} {2%}\"").back(), "error: invalid number: 2%");
}

} // namespace
