/*
 * Checks the lexer through its printed token lists, then through the Lexer class: the hand-out of
 * tokens with their locations, and the debug log line. The first two tests call tokenize directly
 * and so log nothing; the last one hooks its own sink into the lexer's named logger.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "support/log/log.h"
#include "velklab/parser/lexer.h"

namespace velklab {
namespace {

// Comparing text makes a failure readable and covers each token's kind and text at once.
std::string lexed(std::string_view line) {
    return to_string(tokenize(line));
}

TEST(LabLexer, TokenLists) {
    struct Case {
        std::string line;
        std::string tokens;
    };
    // Three rows worth tracing: in "set x (a (b) c" the depth goes 1, 2, 1 and the line ends, so
    // only Lparen is left of the group. In x("a)b") the first ")" closes the capture, and the rest
    // is lexed as an ordinary word and delimiter. A no-break space separates words elsewhere but
    // stays in docencode's text, where only plain spaces are dropped.
    const Case cases[] = {
        {"", "[]"},
        {" \t \u00a0\u3000 ", "[]"},
        {"get users", "[Get, Users]"},
        {"Get users", "[String(\"Get\"), Users]"},
        {"GET log Log", "[String(\"GET\"), String(\"log\"), Log]"},
        {"invoke bank.transfer(to: bob, amount: (1+2))",
         "[Invoke, String(\"bank\"), Dot, String(\"transfer\"), Lparen, "
         "Config(\"to: bob, amount: (1+2)\"), Rparen]"},
        // An unclosed "(" drops the rest of the line.
        {"invoke a.b(x", "[Invoke, String(\"a\"), Dot, String(\"b\"), Lparen]"},
        {"set x (a (b) c", "[Set, String(\"x\"), Lparen]"},
        {"()", "[Lparen, Config(\"\"), Rparen]"},
        // Quotes mean nothing inside a capture.
        {"x(\"a)b\")", "[String(\"x\"), Lparen, Config(\"\\\"a\"), Rparen, String(\"b\\\"\"), "
                       "Rparen]"},
        {"grant storage_mutate to callers(alice, bob) origins(any) through bank",
         "[Grant, StorageMutate, PrepositionTo, Callers, Lparen, String(\"alice\"), Comma, "
         "String(\"bob\"), Rparen, Origins, Lparen, Any, Rparen, PrepositionThrough, "
         "String(\"bank\")]"},
        // Only directly after callers or origins is "(" plain.
        {"callers x(a)", "[Callers, String(\"x\"), Lparen, Config(\"a\"), Rparen]"},
        {"set default.sender (my user)",
         "[Set, Default, Dot, Sender, Lparen, Config(\"my user\"), Rparen]"},
        {"docencode {\"a\": 1, \"b c\": [2, 3]}",
         "[Docencode, Config(\"{\\\"a\\\":1,\\\"bc\\\":[2,3]}\")]"},
        {"docencode(x y)", "[Docencode, Config(\"(xy)\")]"},
        {"docencode", "[Docencode, Config(\"\")]"},
        {"docencode \tx\u00a0y", "[Docencode, Config(\"\\tx\\u{a0}y\")]"},
        {"a.b/c*d", "[String(\"a\"), Dot, String(\"b\"), Slash, String(\"c\"), Asterisk, "
                    "String(\"d\")]"},
        {"alice? ?", "[String(\"alice?\"), Questionmark]"},
        {"x,", "[String(\"x\"), Comma]"},
        {"x ,", "[String(\"x\"), Comma]"},
        {"a\tb\u00a0c\u2028d", "[String(\"a\"), String(\"b\"), String(\"c\"), String(\"d\")]"},
        {"+25 -1 0x1f {}", "[String(\"+25\"), String(\"-1\"), String(\"0x1f\"), Lbrace, Rbrace]"},
        {"help exit hexbytes Participant ULVO",
         "[Help, Exit, HexBytes, Participant, String(\"ULVO\")]"},
        {"storagekey idx fld key velk manifest", "[StorageKey, Idx, Fld, Key, Velk, Manifest]"},
        {"héllo wörld", "[String(\"héllo\"), String(\"wörld\")]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lexed(c.line), c.tokens) << c.line;
    }
}

// Each listed word alone must give one token that is not a String. "docencode" could not stand in
// this list, since it yields a Config as well.
TEST(LabLexer, EveryKeyword) {
    const char* words[] = {
        "exit",      "help",
        "get",       "set",
        "wipe",      "as",
        "from",      "of",
        "on",        "with",
        "fuel",      "manifest",
        "users",     "register",
        "default",   "events",
        "builtin",   "Log",
        "sender",    "Participant",
        "basefuel",  "logics",
        "compile",   "engines",
        "deploy",    "invoke",
        "enlist",    "create",
        "errdecode", "storagekey",
        "observe",   "hexbytes",
        "velk",      "idx",
        "fld",       "key",
        "grant",     "storage_mutate",
        "callers",   "origins",
        "any",       "to",
        "through",
    };
    for (const char* w : words) {
        const auto tokens = tokenize(w);
        ASSERT_EQ(tokens.size(), 1u) << w;
        EXPECT_NE(tokens[0].kind, TokenKind::String) << w;
        // The kind says everything about a keyword, so its text stays empty.
        EXPECT_TRUE(tokens[0].text.empty()) << w;
    }
}

TEST(LabLexer, HandsOutTokensAtTheZeroLocation) {
    Lexer lexer("register alice (x)");
    int n = 0;
    // The loop ends on the empty optional; the item inside is an expected, which has to be checked
    // separately.
    while (auto item = lexer.next()) {
        ASSERT_TRUE(*item);
        EXPECT_EQ((*item)->start, velk::ast::Location(0, 0));
        EXPECT_EQ((*item)->end, velk::ast::Location(0, 0));
        ++n;
    }
    // Register, the name, Lparen, the captured Config and Rparen.
    EXPECT_EQ(n, 5);
}

TEST(LabLexer, LogsTheTokenListAtDebugLevel) {
    // Works because the Lexer constructor asks for the logger by this same name.
    auto log = velk::log::logger("lab_parser::parser::lexer");
    auto ring = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4);
    // Name, level and message only, so the line compared below holds no time stamp.
    ring->set_pattern("%n %l %v");
    log->sinks().push_back(ring);
    // The logger outlives this test, so its level is saved here and put back afterwards, and the
    // sink is removed again.
    const auto before = log->level();
    // At info the constructor must write nothing, which the empty ring shows before the level is
    // lowered to debug.
    log->set_level(spdlog::level::info);
    Lexer quiet("users");
    EXPECT_TRUE(ring->last_formatted().empty());
    log->set_level(spdlog::level::debug);
    Lexer loud("get users");
    log->set_level(before);
    log->sinks().pop_back();
    // The local pointer still owns the ring, so its lines can be read after the logger has let it
    // go.
    const auto lines = ring->last_formatted();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "lab_parser::parser::lexer debug lexer tokens [Get, Users]\n");
}

} // namespace
} // namespace velklab
