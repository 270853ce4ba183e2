/*
 * Checks how parse errors are rendered and how `parse_with` and `parse_expr_with` treat what a
 * parse machine returns. Small callables take the place of the real machines: each pulls items
 * from the token stream with `next()`, records the tokens it saw, and returns either a result or a
 * `MachineParseError`. The tests then look at both ends, the recorded tokens and the final result
 * or message.
 */
#include "parser/src/parse.h"

#include <gtest/gtest.h>

namespace {

using namespace velk::parser;
using velk::ast::Expr;
using velk::ast::ExprKind;
using velk::ast::VelkFile;
using E = MachineParseError;

// Argument order is token first, but the spanned token is laid out as start, token, end.
SpannedToken<Token, Location> triple(Token t, Location a, Location b) {
    return {a, std::move(t), b};
}

// Locations count from zero and the text counts from one, so `Location(1, 2)` is shown as `[2:3]`.
// The cases also pin the expected-list wording: no entry drops the second line, two are joined by
// "or", and three read "A, B or C". A `User` error shows its inner message alone, without a
// position.
TEST(ParseErrorText, AllKinds) {
    struct Case {
        E error;
        const char* text;
    };
    Token x(TokenKind::Identifier, "x");
    const Case cases[] = {
        {E{E::InvalidToken{Location(1, 2)}}, "Invalid token at [2:3]"},
        {E{E::UnrecognizedEof{Location(0, 0), {}}}, "Unrecognized EOF found at [1:1]"},
        {E{E::UnrecognizedEof{Location(4, 0), {"\"pass\""}}},
         "Unrecognized EOF found at [5:1]\nExpected one of \"pass\""},
        {E{E::UnrecognizedToken{triple(x, Location(0, 0), Location(0, 1)),
                                {"identifier", "\"(\""}}},
         "Unrecognized token `Identifier(\"x\")` found at [1:1]:[1:2]\nExpected one of "
         "identifier or \"(\""},
        {E{E::UnrecognizedToken{triple(Token(TokenKind::Semicolon), Location(2, 4), Location(2, 5)),
                                {"A", "B", "C"}}},
         "Unrecognized token `Semicolon` found at [3:5]:[3:6]\nExpected one of A, B or C"},
        {E{E::ExtraToken{triple(Token(TokenKind::Rparen), Location(2, 4), Location(2, 8))}},
         "Extra token Rparen found at [3:5]:[3:9]"},
        {E{E::User{LexicalError::invalid_number("12ab")}}, "invalid number: 12ab"},
        {E{E::User{LexicalError::parser_error(
             "multiple default cases in switch statement are not allowed")}},
         "multiple default cases in switch statement are not allowed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render_parse_error(c.error), c.text);
    }
}

// A stand-in for the file machine: drains the items, stops at the first error item, and
// otherwise accepts with one statement per token, or fails at the end when told to.
struct StandIn {
    std::vector<Token> seen;
    // Must stay the second member, because `StandIn{{}, false}` fills the members by position.
    bool accept = true;

    template <typename Tokens>
    tl::expected<VelkFile, E> operator()(std::string_view, Tokens& tokens) {
        Location last;
        // Two layers are unwrapped here: an empty optional ends the stream, while a present item
        // may still hold a lexical error instead of a token.
        while (auto item = tokens.next()) {
            if (!*item) {
                return tl::unexpected(E{E::User{std::move(item->error())}});
            }
            last = (*item)->end;
            seen.push_back((*item)->token);
        }
        if (!accept) {
            return tl::unexpected(E{E::UnrecognizedEof{last, {"identifier"}}});
        }
        return VelkFile{};
    }
};

TEST(Parse, FailuresBecomeParserErrors) {
    StandIn machine;
    // The lexer's own error comes back with kind `ParserError`, so only its message text survives
    // the trip through the machine.
    auto r = parse_with("x = 12ab\n", machine);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, LexicalError::Kind::ParserError);
    EXPECT_EQ(r.error().message(), "invalid number: 12ab");

    StandIn refusing{{}, false};
    // `[2:1]` means the last token ended at `Location(1, 0)`, although this source is one line
    // without a line feed.
    auto eof = parse_with("velk", refusing);
    ASSERT_FALSE(eof);
    EXPECT_EQ(eof.error().message(), "Unrecognized EOF found at [2:1]\nExpected one of identifier");

    StandIn ok;
    auto file = parse_with("a\n", ok);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->file_name.empty());
}

// Returns the preset `result` if there is one, otherwise an expression made from the first token
// that ends where the last token ended. Items are dereferenced without looking for a lexical
// error, so use it only with text that lexes cleanly.
struct ExprStandIn {
    std::vector<Token> seen;
    std::optional<Expr> result;

    template <typename Tokens> tl::expected<Expr, E> operator()(std::string_view, Tokens& tokens) {
        Location last;
        while (auto item = tokens.next()) {
            last = (*item)->end;
            seen.push_back((*item)->token);
        }
        if (seen.empty()) {
            return tl::unexpected(E{E::UnrecognizedEof{last, {}}});
        }
        if (result) {
            // The preset is moved out, so one instance serves a single call.
            return std::move(*result);
        }
        return Expr(Location(), last, ExprKind::from(seen[0].text));
    }
};

TEST(ParseExpr, TrailingLineFeedsNeverReachTheMachine) {
    for (const char* text : {"x", "x\n", "x\n\n\n", "x\r\n\r\n"}) {
        ExprStandIn m;
        auto r = parse_expr_with(text, m);
        ASSERT_TRUE(r) << text;
        EXPECT_EQ(m.seen, (std::vector<Token>{Token(TokenKind::Identifier, "x")})) << text;
        EXPECT_EQ(r->end_location, Location(0, 1)) << text;
    }
    ExprStandIn empty;
    auto r = parse_expr_with("\n\n", empty);
    ASSERT_FALSE(r);
    // `rfind(..., 0) == 0` is a prefix test. With no token delivered, `last` keeps its default
    // value, which is shown as `[1:1]`.
    EXPECT_EQ(r.error().message().rfind("Unrecognized EOF found at [1:1]", 0), 0u);
}

Expr chain(std::size_t depth) {
    Expr e(Location(), Location(), ExprKind::from("x"));
    // Starts at 1 because the innermost identifier is already one level: `chain(3)` wraps `x` in
    // two `Not` nodes.
    for (std::size_t i = 1; i < depth; ++i) {
        e = Expr(Location(), Location(),
                 ExprKind(ExprKind::UnaryOp{velk::ast::Unaryop::Not, std::move(e)}));
    }
    return e;
}

// The limit is inclusive: exactly `max_nesting_depth` levels pass and one more fails. The source
// is just `x`, so the depth that is judged is that of the returned tree, not of the text.
TEST(ParseExpr, NestingLimit) {
    ExprStandIn at_limit;
    at_limit.result = chain(max_nesting_depth);
    EXPECT_TRUE(parse_expr_with("x", at_limit));

    ExprStandIn over;
    over.result = chain(max_nesting_depth + 1);
    auto r = parse_expr_with("x", over);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "nesting too deep: more than 1000 levels");
}

} // namespace
