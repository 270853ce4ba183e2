/*
 * Runs the lexer over short texts and compares the resulting items, spans included, with
 * written-out streams. Most tests are tables passed to run, which sends each text through lex and
 * so sees nothing after a first error item. The tests of cutting, of the state at the end and of
 * newline stripping build a Lexer themselves, because those results do not show in the stream.
 * Rows and columns count from 0, and a span's end lies just past its last character.
 */
#include "parser/src/lexer.h"
#include "parser/src/tests/lex_lines.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

using velk::parser::Lexer;

using velk::parser::testing::lex;

using Stream = std::vector<std::string>;

// The name is what a failed comparison prints, as many of the texts hold control characters or
// quotes.
struct Case {
    const char* name;
    std::string text;
    Stream stream;
};

// EXPECT_EQ lets the remaining cases run after a mismatch, so one call can report several.
void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(lex(c.text), c.stream) << c.name;
    }
}

// A missing final line feed is supplied, so "a" and "a\n" give the same stream. One NewLine covers
// a run of line feeds: in "a\n\n" it goes from 0:1 to 2:0. A final line holding only blanks is not
// part of that run and gives a second, empty NewLine at 2:0. The malformed byte takes up one
// column as Illegal.
TEST(Lexer, LineEndsAndEndOfInput) {
    run({
        {"empty", "", {}},
        {"lone line feed", "\n", {"NewLine 1:0-1:0"}},
        {"lone carriage return", "\r", {"NewLine 1:0-1:0"}},
        {"no final line feed", "a", {"Identifier(\"a\") 0:0-0:1", "NewLine 0:1-1:0"}},
        {"final line feed", "a\n", {"Identifier(\"a\") 0:0-0:1", "NewLine 0:1-1:0"}},
        {"final carriage return", "a\r", {"Identifier(\"a\") 0:0-0:1", "NewLine 0:1-1:0"}},
        {"two line feeds", "a\n\n", {"Identifier(\"a\") 0:0-0:1", "NewLine 0:1-2:0"}},
        {"CR LF alone", "\r\n", {"NewLine 1:0-1:0"}},
        {"CR before CR LF", "a\r\r\n", {"Identifier(\"a\") 0:0-0:1", "NewLine 0:1-2:0"}},
        {"malformed last byte",
         "a\xff",
         {"Identifier(\"a\") 0:0-0:1", "Illegal 0:1-0:2", "NewLine 0:2-1:0"}},
        {"final blank line",
         "a\n  \n",
         {"Identifier(\"a\") 0:0-0:1", "NewLine 0:1-1:0", "NewLine 2:0-2:0"}},
    });
    // The line feed form is the reference: the other two line ends must leave no trace in the rows
    // and columns either.
    Stream lf = lex("a\nb\n");
    EXPECT_EQ(lex("a\r\nb\r\n"), lf);
    EXPECT_EQ(lex("a\rb\r"), lf);
    EXPECT_EQ(lf, (Stream{"Identifier(\"a\") 0:0-0:1", "NewLine 0:1-1:0",
                          "Identifier(\"b\") 1:0-1:1", "NewLine 1:1-2:0"}));
}

// Line ends and multi-byte characters at every offset of a longer text, where the decoding
// takes runs of plain bytes at once.
TEST(Lexer, LineEndsAndCharactersAtEveryOffset) {
    const std::string text = "ab cd ef gh ij kl mn op qr st uv wx";
    // Starting at 1 keeps the head non-empty. Some cuts leave a tail that begins with a blank, as
    // k = 2 does, and so bring an Indent into the stream; comparing with the line feed form covers
    // these without spelling them out.
    for (std::size_t k = 1; k < text.size(); ++k) {
        const std::string head = text.substr(0, k);
        const std::string tail = text.substr(k);
        const Stream lf = lex(head + "\n" + tail);
        EXPECT_EQ(lex(head + "\r\n" + tail), lf) << k;
        EXPECT_EQ(lex(head + "\r" + tail), lf) << k;
        // The first carriage return is a line end of its own and the pair after it a second one.
        EXPECT_EQ(lex(head + "\r\r\n" + tail), lex(head + "\n\n" + tail)) << k;

        // Columns count characters: b follows a quoted two-byte character.
        const Stream s = lex(std::string(k, 'a') + " \"\xc3\xa9\" b");
        // After k letters come a blank, three characters of string and another blank, so b stands
        // at k + 1 + 3 + 1 = k + 5. Counting bytes would give k + 6.
        const std::string b = fmt::format("Identifier(\"b\") 0:{}-0:{}", k + 5, k + 6);
        EXPECT_NE(std::find(s.begin(), s.end(), b), s.end()) << k;
    }
}

TEST(Lexer, Indentation) {
    // Levels are compared by width. After a tab (8), eight spaces stay on the level, while four
    // match neither 8 nor the outer 0 and are an error. A line that closes three levels gives
    // three Dedents at the same place. Blank and comment lines open and close nothing, whatever
    // their own indentation; when a Dedent follows them its span reaches over them, as in 3:0-4:0,
    // where the NewLine before it has already taken in the empty line.
    run({
        {"indented first line",
         "  a",
         {"Indent 0:0-0:2", "Identifier(\"a\") 0:2-0:3", "NewLine 0:3-1:0", "Dedent 1:0-1:0"}},
        {"tab equals eight spaces",
         "x\n\ta\n        b\n",
         {"Identifier(\"x\") 0:0-0:1", "NewLine 0:1-1:0", "Indent 1:0-1:1",
          "Identifier(\"a\") 1:1-1:2", "NewLine 1:2-2:0", "Identifier(\"b\") 2:8-2:9",
          "NewLine 2:9-3:0", "Dedent 3:0-3:0"}},
        {"tab then four spaces",
         "x\n\ta\n    b\n",
         {"Identifier(\"x\") 0:0-0:1", "NewLine 0:1-1:0", "Indent 1:0-1:1",
          "Identifier(\"a\") 1:1-1:2", "NewLine 1:2-2:0", "error: invalid de-dentation"}},
        {"three levels closed at once",
         "a\n b\n  c\n   d\ne\n",
         {"Identifier(\"a\") 0:0-0:1", "NewLine 0:1-1:0", "Indent 1:0-1:1",
          "Identifier(\"b\") 1:1-1:2", "NewLine 1:2-2:0", "Indent 2:0-2:2",
          "Identifier(\"c\") 2:2-2:3", "NewLine 2:3-3:0", "Indent 3:0-3:3",
          "Identifier(\"d\") 3:3-3:4", "NewLine 3:4-4:0", "Dedent 4:0-4:0", "Dedent 4:0-4:0",
          "Dedent 4:0-4:0", "Identifier(\"e\") 4:0-4:1", "NewLine 4:1-5:0"}},
        {"blank and comment lines keep the level",
         "a\n  b\n\n    \n \t\n      // c\n// d\n  e\n",
         {"Identifier(\"a\") 0:0-0:1", "NewLine 0:1-1:0", "Indent 1:0-1:2",
          "Identifier(\"b\") 1:2-1:3", "NewLine 1:3-3:0", "Identifier(\"e\") 7:2-7:3",
          "NewLine 7:3-8:0", "Dedent 8:0-8:0"}},
        {"final blank line closes the level",
         "x\n  a\n  \n",
         {"Identifier(\"x\") 0:0-0:1", "NewLine 0:1-1:0", "Indent 1:0-1:2",
          "Identifier(\"a\") 1:2-1:3", "NewLine 1:3-2:0", "Dedent 2:0-3:0"}},
        {"dedent spans the skipped lines",
         "x\n  a\n\n// c\nb\n",
         {"Identifier(\"x\") 0:0-0:1", "NewLine 0:1-1:0", "Indent 1:0-1:2",
          "Identifier(\"a\") 1:2-1:3", "NewLine 1:3-3:0", "Dedent 3:0-4:0",
          "Identifier(\"b\") 4:0-4:1", "NewLine 4:1-5:0"}},
    });
}

// A token read across a joined line break starts where the line feed stood.
TEST(Lexer, BracketsJoinLines) {
    // Inside brackets a line end gives no NewLine and the blanks after it no Indent, so b, which
    // follows the line feed at 0:4, spans 0:4-1:5. In the unbalanced case the surplus ) must leave
    // the depth at zero: the depths are unsigned, and one that wrapped round would keep the later
    // line ends joined.
    run({
        {"call over lines",
         "f(a,\n    b\n)\n",
         {"Identifier(\"f\") 0:0-0:1", "Lparen 0:1-0:2", "Identifier(\"a\") 0:2-0:3",
          "Comma 0:3-0:4", "Identifier(\"b\") 0:4-1:5", "Rparen 1:5-2:1", "NewLine 2:1-3:0"}},
        {"list over lines",
         "[1,\n\n  2]\n",
         {"Lbrack 0:0-0:1", "Int(\"1\") 0:1-0:2", "Comma 0:2-0:3", "Int(\"2\") 0:3-2:3",
          "Rbrack 2:3-2:4", "NewLine 2:4-3:0"}},
        {"unbalanced close",
         "())\nx",
         {"Lparen 0:0-0:1", "Rparen 0:1-0:2", "Rparen 0:2-0:3", "NewLine 0:3-1:0",
          "Identifier(\"x\") 1:0-1:1", "NewLine 1:1-2:0"}},
    });
}

// A text that ends between two lines, nothing open: a lexer of a longer text would go on
// from there as a new one does.
TEST(Lexer, EndsBetweenLines) {
    // An indented block still counts as ended, because its Dedent is handed out before the stream
    // ends. An open bracket does not, nor does a last line made up of blanks or a comment, while a
    // comment behind code changes nothing.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"x = 1\n", true},        {"x = 1", true},          {"x = 1\n\n\n", true},
        {"if a:\n    b\n", true}, {"f(a,\n", false},        {"x = [1,\n", false},
        {"x = 1\n  \n", false},   {"x = 1\n// c\n", false}, {"x = 1 // c\n", true},
    };
    for (const auto& [text, between] : cases) {
        Lexer lexer(text);
        // The question is about the state after the last item, so the stream is used up first.
        while (lexer.next()) {
        }
        EXPECT_EQ(lexer.ended_between_lines(), between) << text;
    }
}

// Where a text may be cut: the first line that begins a function or endpoint definition at no
// indentation, right after a line of code, whatever blocks close there.
TEST(Lexer, CutBeforeADefinitionAfterALineOfCode) {
    // This text takes up three rows, so a copy placed right after it starts at row 3, and one more
    // line between the two moves that to 4. Empty lines do not prevent a cut, as the endpoint case
    // shows, but a line of blanks or a comment does: with a comment after the first copy, the
    // second starts at row 4 and is passed over, and the third, at row 7, is the answer.
    const std::string f = "function f():\n    if a:\n        b = 1\n";
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {f + f, 3},
        {"x = 1\n\n\nendpoint e():\n    pass\n", 3},
        {f + "x = 1 // c\nfunction g():\n", 4},
        // Not the first line, which no line of code comes before, and not a keyword elsewhere.
        {f, std::nullopt},
        {"x = 1\nfunctions = 2\nx = function\n  function g():\n", std::nullopt},
        // A comment line or a line of blanks puts the layout items before the line elsewhere.
        {f + "// c\n" + f + "  \n" + f + "\t\n" + f, std::nullopt},
        {f + "// c\n" + f + f, 7},
        // Nothing open: a keyword inside brackets across line ends is no cut.
        {"x = g(1,\nfunction)\nx = [\nendpoint]\n" + f, 4},
        // A lexical error ends the search.
        {"x = \"open\n" + f + f, std::nullopt},
    };
    for (const auto& [text, row] : cases) {
        EXPECT_EQ(Lexer(text).next_cut(), row) << text;
    }
}

TEST(Lexer, Operators) {
    // After a ) the lexer looks past blanks for <-. If it is there, the whole makes one
    // FunctionReturn; if not, the blanks stay in the span of Rparen, so ") -" gives 0:0-0:2. A //
    // starts a comment even where //= could be read as an operator, and the NewLine then starts at
    // the end of the comment.
    run({
        {"function return with blank", ") <-", {"FunctionReturn 0:0-0:4", "NewLine 0:4-1:0"}},
        {"function return", ")<-", {"FunctionReturn 0:0-0:3", "NewLine 0:3-1:0"}},
        {"rparen keeps its blanks", ") -", {"Rparen 0:0-0:2", "Minus 0:2-0:3", "NewLine 0:3-1:0"}},
        {"assign from beats comparison",
         "x<-1",
         {"Identifier(\"x\") 0:0-0:1", "AssignFrom 0:1-0:3", "Int(\"1\") 0:3-0:4",
          "NewLine 0:4-1:0"}},
        {"trailing comment", "a//b", {"Identifier(\"a\") 0:0-0:1", "NewLine 0:4-1:0"}},
        {"slash assign, then a comment starting like it",
         "a/=1//=c",
         {"Identifier(\"a\") 0:0-0:1", "SlashAssign 0:1-0:3", "Int(\"1\") 0:3-0:4",
          "NewLine 0:8-1:0"}},
        {"no compound for bit operators",
         "&= |= ^=",
         {"Amp 0:0-0:1", "Assign 0:1-0:2", "Pipe 0:3-0:4", "Assign 0:4-0:5", "Caret 0:6-0:7",
          "Assign 0:7-0:8", "NewLine 0:8-1:0"}},
    });
    // Every operator once, blank-separated.
    std::string text =
        ". -> <- :: + - ! * / ~ | & ^ = += -= *= /= % %= ++ -- ? < <= >= > == != , : ; "
        "( ) { } [ ] && || ";
    // In the order of the text above. The final NewLine appears only because the brackets there
    // are paired, which brings the depths back to zero.
    const char* expected[] = {
        "Dot",
        "AssignTo",
        "AssignFrom",
        "Scope",
        "Plus",
        "Minus",
        "Bang",
        "Asterisk",
        "Slash",
        "Tilde",
        "Pipe",
        "Amp",
        "Caret",
        "Assign",
        "PlusAssign",
        "MinusAssign",
        "AsteriskAssign",
        "SlashAssign",
        "Percent",
        "PercentAssign",
        "Incr",
        "Decr",
        "Questionmark",
        "Lt",
        "LtE",
        "GtE",
        "Gt",
        "Eq",
        "Neq",
        "Comma",
        "Colon",
        "Semicolon",
        "Lparen",
        "Rparen",
        "Lbrace",
        "Rbrace",
        "Lbrack",
        "Rbrack",
        "And",
        "Or",
        "NewLine",
    };
    auto got = lex(text);
    // The loop indexes expected by the size of got, so unequal sizes must stop the test here.
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Cuts the line at its first blank, which leaves the token name without the span.
        EXPECT_EQ(got[i].substr(0, got[i].find(' ')), expected[i]) << i;
    }
}

TEST(Lexer, IdentifiersAndKeywords) {
    // Keywords are matched with their case: Map is one, map is an identifier. An é outside a
    // string is one Illegal of one column although it is two bytes long. Form feed and vertical
    // tab are not skipped as blanks, so they come out as Illegal as well.
    run({
        {"keywords",
         "velk foo_1 Map map self",
         {"Velk 0:0-0:4", "Identifier(\"foo_1\") 0:5-0:10", "Map 0:11-0:14",
          "Identifier(\"map\") 0:15-0:18", "SelfObj 0:19-0:23", "NewLine 0:23-1:0"}},
        {"underscore start", "_x", {"Identifier(\"_x\") 0:0-0:2", "NewLine 0:2-1:0"}},
        {"long identifiers",
         "sixteen_chars_id a_much_longer_identifier_9",
         {"Identifier(\"sixteen_chars_id\") 0:0-0:16",
          "Identifier(\"a_much_longer_identifier_9\") 0:17-0:43", "NewLine 0:43-1:0"}},
        {"non-ASCII letter", "é", {"Illegal 0:0-0:1", "NewLine 0:1-1:0"}},
        {"hash", "#", {"Illegal 0:0-0:1", "NewLine 0:1-1:0"}},
        {"at sign", "@", {"Illegal 0:0-0:1", "NewLine 0:1-1:0"}},
        {"single quote", "'", {"Illegal 0:0-0:1", "NewLine 0:1-1:0"}},
        {"form feed",
         "a\fb",
         {"Identifier(\"a\") 0:0-0:1", "Illegal 0:1-0:2", "Identifier(\"b\") 0:2-0:3",
          "NewLine 0:3-1:0"}},
        {"vertical tab", "\v", {"Illegal 0:0-0:1", "NewLine 0:1-1:0"}},
    });
}

TEST(Lexer, Numbers) {
    // An Int keeps its source text, so 0x with no digits passes as it is. A number runs on until a
    // character that may end it, such as + or a colon; the dot, % and & do not end it and land in
    // the error text. An x is accepted after a leading 0 only, hence the error for 1x2.
    run({
        {"sum",
         "1+2",
         {"Int(\"1\") 0:0-0:1", "Plus 0:1-0:2", "Int(\"2\") 0:2-0:3", "NewLine 0:3-1:0"}},
        {"hex", "0x1F", {"Int(\"0x1F\") 0:0-0:4", "NewLine 0:4-1:0"}},
        {"hex upper", "0XfF", {"Int(\"0XfF\") 0:0-0:4", "NewLine 0:4-1:0"}},
        {"bare prefix", "0x", {"Int(\"0x\") 0:0-0:2", "NewLine 0:2-1:0"}},
        {"double x", "0xx1", {"Int(\"0xx1\") 0:0-0:4", "NewLine 0:4-1:0"}},
        {"ends at colon", "5:", {"Int(\"5\") 0:0-0:1", "Colon 0:1-0:2", "NewLine 0:2-1:0"}},
        {"fraction", "1.5", {"error: invalid number: 1.5"}},
        {"percent", "2%3", {"error: invalid number: 2%3"}},
        {"and", "1&&x", {"error: invalid number: 1&&x"}},
        {"letters", "12ab", {"error: invalid number: 12ab"}},
        {"x after non-zero", "1x2", {"error: invalid number: 1x2"}},
        {"stops at an ending character", "3ab+1", {"error: invalid number: 3ab"}},
    });
}

// A broken string leaves the lexer inside a string; the parser stops at its Illegal anyway.
TEST(Lexer, StringsAndEscapes) {
    // The bad escape ends its Illegal right after \q, at 0:4. Lexing goes on with b, and the quote
    // meant to close the string opens a new one that runs to the end of the text. A line feed
    // inside a plain string is dropped but the blanks after it stay, giving "a  b". Outside
    // strings the escapes are decoded too: a written \n gives a NewLine two columns wide, with the
    // row unchanged.
    run({
        {"escaped quote", "\"a\\\"b\"", {"String(\"a\\\"b\") 0:0-0:6", "NewLine 0:6-1:0"}},
        {"escapes decoded", "\"\\\\\\t\"", {"String(\"\\\\\\t\") 0:0-0:6", "NewLine 0:6-1:0"}},
        {"bad escape",
         "\"a\\qb\" x",
         {"Illegal 0:0-0:4", "Identifier(\"b\") 0:4-0:5", "Illegal 0:5-1:0"}},
        {"unterminated", "\"abc", {"Illegal 0:0-1:0"}},
        {"across lines", "\"a\n  b\"", {"String(\"a  b\") 0:0-1:4", "NewLine 1:4-2:0"}},
        {"escaped line feed outside strings",
         "a\\nb",
         {"Identifier(\"a\") 0:0-0:1", "NewLine 0:1-0:3", "Identifier(\"b\") 0:3-0:4",
          "NewLine 0:4-1:0"}},
        {"escaped quote starts a string",
         "\\\"ab\"",
         {"String(\"ab\") 0:0-0:5", "NewLine 0:5-1:0"}},
        {"lone backslash", "\\q", {"Illegal 0:0-0:2", "NewLine 0:2-1:0"}},
        {"non-ASCII in strings", "\"é中\"", {"String(\"é中\") 0:0-0:4", "NewLine 0:4-1:0"}},
    });
}

TEST(Lexer, CommentEndingInBackslashEndsAtLineBreak) {
    // A backslash in a comment must not be read as an escape, or it would take the line feed with
    // it and b would be lost in the comment. The comment-only line gives no NewLine of its own.
    run({
        {"trailing comment",
         "a // c\\\nb\n",
         {"Identifier(\"a\") 0:0-0:1", "NewLine 0:7-1:0", "Identifier(\"b\") 1:0-1:1",
          "NewLine 1:1-2:0"}},
        {"comment-only line", "// c\\\nb\n", {"Identifier(\"b\") 1:0-1:1", "NewLine 1:1-2:0"}},
        {"trailing comment with a bad escape",
         "a // \\q\nb",
         {"Identifier(\"a\") 0:0-0:1", "NewLine 0:7-1:0", "Identifier(\"b\") 1:0-1:1",
          "NewLine 1:1-2:0"}},
    });
}

TEST(Lexer, StripNewlineAndNextToken) {
    Lexer a("x\r\n\n\n");
    a.strip_newline();
    // next_token can be called on an rvalue only, as it uses up the lexer. With the line feeds
    // stripped, no NewLine follows the identifier.
    auto items = std::move(a).next_token();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].token, velk::parser::Token(velk::parser::TokenKind::Identifier, "x"));

    // Stripping leaves an empty text, so the stream ends at once, without the NewLine that a lone
    // line feed gives.
    Lexer b("\n\n");
    b.strip_newline();
    EXPECT_FALSE(b.next().has_value());

    // Error items are left out and the iteration carries on.
    auto rest = Lexer("1a\nb").next_token();
    // Guards the call of back(), which needs a non-empty vector. The last item being a NewLine
    // shows that lexing went on past the error of 1a.
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back().token.kind, velk::parser::TokenKind::NewLine);
}

} // namespace
