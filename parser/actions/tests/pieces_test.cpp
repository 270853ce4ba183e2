#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/parse_input.h"
#include "parser/actions/grammar.h"
#include "parser/actions/tests/random_source.h"
#include "parser/ast/forms.h"

// A file parsed in pieces against the same file parsed in one: the same tree, spans and byte
// form, or the same error text. The limits here cut small files before nearly every definition
// at the start of a line.

namespace velk::parser {
namespace {

constexpr PieceLimits one_piece{0, 1, 1};
constexpr PieceLimits many_pieces{0, 1, 64};
constexpr PieceLimits few_pieces{0, 40, 3};

std::string outcome(const tl::expected<ast::VelkFile, ast::LexicalError>& f) {
    if (!f) {
        return "error " + f.error().message();
    }
    std::string out =
        f->module + " " + (f->qualifier ? std::string(ast::enum_name(*f->qualifier)) : "-") + "\n";
    for (const auto& s : f->body) {
        out += ast::debug(s);
        out += '\n';
    }
    const auto bytes = f->to_bytes();
    out.append(bytes.begin(), bytes.end());
    return out;
}

// Whether the file was parsed in pieces matters only to the speed; with `cut` it must have been.
void expect_same_in_pieces(const std::string& text, const std::string& what, bool cut = false) {
    const std::string whole = outcome(parse(text, one_piece));
    EXPECT_EQ(outcome(parse(text, many_pieces)), whole) << what;
    EXPECT_EQ(outcome(parse(text, few_pieces)), whole) << what;
    if (cut) {
        const auto pieces = parse_in_pieces(text, many_pieces);
        ASSERT_TRUE(pieces.has_value()) << what;
        EXPECT_EQ(outcome(*pieces), whole) << what;
    }
}

TEST(ParseInPieces, GeneratedModules) {
    expect_same_in_pieces(bench::generated_module(3), "generated module", true);
    expect_same_in_pieces(bench::calls_module(300), "calls module", true);
}

// Random files, and copies with a few bytes cut out, which fail in every kind of way and in
// any piece.
TEST(ParseInPieces, RandomFilesAndDamagedCopies) {
    for (std::uint64_t seed = 0; seed < 8; ++seed) {
        testing::RandomSource source(seed);
        const std::string text = source.file(3 + static_cast<int>(seed % 3));
        expect_same_in_pieces(text, "file " + std::to_string(seed),
                              parse(text, one_piece).has_value());
        for (int cut = 0; cut < 2; ++cut) {
            std::string damaged = text;
            const std::size_t at = source.below(static_cast<std::uint32_t>(damaged.size()));
            damaged.erase(at, 1 + source.below(4));
            expect_same_in_pieces(damaged,
                                  "cut " + std::to_string(seed) + "." + std::to_string(cut));
        }
    }
}

// Where a cut would fall at a definition keyword that is not where a piece may begin, and
// files whose pieces end in empty parts, blank lines, comments or errors of their own.
TEST(ParseInPieces, Boundaries) {
    const std::string f = "function f(a U64) -> (r U64):\n    r = a\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"blank lines and comments between",
         "velk a\n\n" + f + "\n\n# note\n\n" + f + "\n" + f + "# end\n"},
        {"pub and endpoint definitions",
         "velk package a\n" + f + "pub function g() -> (r U64):\n    r = 1\n" +
             "endpoint pure e(a U64) -> (r U64):\n    r = a\nendpoint x():\n    pass\n" + f},
        {"nested blocks up to the cut",
         "velk a\nfunction g(a U64):\n    if a:\n        for i in range(a):\n"
         "            if i:\n                a = 1\n            else:\n                a = 2\n" +
             f + f},
        {"a definition inside a call", "velk a\n" + f + "x = g(1,\nfunction)\n" + f},
        {"an unclosed call before a definition", "velk a\n" + f + "x = g(1,\n" + f + f},
        {"an error in the last piece", "velk a\n" + f + f + "function h(:\n"},
        {"an error in the first piece", "velk a\nfunction h(:\n" + f + f},
        {"a lexical error in a later piece", "velk a\n" + f + f + "    r = \"open\n" + f},
        {"a bad header", "velk\n" + f + f},
        {"no header line end", "velk a"},
        {"the same definition twice", "velk a\n" + f + f + f + f},
        {"a comment line before a definition", "velk a\n" + f + "// c\n" + f + "  // d\n" + f},
        {"a line of blanks before a definition", "velk a\n" + f + "   \n" + f + "\t\n" + f},
        {"a comment after the last statement", "velk a\n" + f + "    r = a // c\n" + f + f},
        {"a string across lines", "velk a\n" + f + "    r = \"a\nfunction g():\n\"\n" + f},
        {"a bracket across lines", "velk a\n" + f + "    r = g(1,\n2)\n" + f + f},
        {"line ends with carriage returns", "velk a\r\n" + f + "\r\n" + f + f},
        {"text past ASCII", "velk a\n" + f + "    r = \"t\u00e4\U0001F600\"\n" + f + f},
        {"a definition keyword inside a name", "velk a\n" + f + "functions = 1\n" + f + f},
    };
    for (const auto& [what, text] : cases) {
        expect_same_in_pieces(text, what);
    }
    // Cut after empty lines, and not after a line of blanks or a comment (the lexer of the whole
    // text dedents from there); a file with no other place is parsed in one piece.
    expect_same_in_pieces("velk a\n" + f + "\n\n" + f + f, "empty lines between", true);
    expect_same_in_pieces("velk a\n" + f + "// c\n" + f + "  \n" + f + f, "blank and comment",
                          true);
    EXPECT_FALSE(
        parse_in_pieces("velk a\n// c\n" + f + "  \n" + f + "// d\n" + f, many_pieces).has_value());
}

// A file nested too deep in a later piece is refused as in one piece.
TEST(ParseInPieces, NestingTooDeep) {
    std::string deep = "velk a\nfunction f() -> (r U64):\n    r = ";
    deep += std::string(1100, '(') + "1" + std::string(1100, ')') + "\n";
    const std::string f = "function f(a U64) -> (r U64):\n    r = a\n";
    expect_same_in_pieces(deep + f, "deep first");
    expect_same_in_pieces("velk a\n" + f + f + deep.substr(7) + f, "deep later");
}

// The default entry point cuts only large files and gives the same result.
TEST(ParseInPieces, DefaultLimits) {
    const std::string text = bench::generated_module(48);
    ASSERT_GE(text.size(), default_piece_limits.bytes);
    EXPECT_EQ(outcome(parse(text)), outcome(parse(text, one_piece)));
}

} // namespace
} // namespace velk::parser
