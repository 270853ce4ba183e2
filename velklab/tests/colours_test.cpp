// Colour codes, grey shades and stripping colour back out of a text.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "velklab/aesthetics/colours.h"

namespace velklab::aesthetics {
namespace {

TEST(LabColours, FixedCodes) {
    EXPECT_EQ(RESET, "\x1b[0m");
    EXPECT_EQ(RED, "\x1b[31m");
    EXPECT_EQ(GREEN, "\x1b[32m");
    EXPECT_EQ(YELLOW, "\x1b[33m");
    EXPECT_EQ(BLUE, "\x1b[34m");
    EXPECT_EQ(MAGENTA, "\x1b[35m");
    EXPECT_EQ(CYAN, "\x1b[36m");
    EXPECT_EQ(BROWN, "\x1b[38;5;94m");
    EXPECT_EQ(DIM, "\x1b[2m");
}

TEST(LabColours, GreyShadesCapAt255) {
    struct Case {
        std::uint8_t shade;
        const char* fg;
        const char* bg;
    } cases[] = {
        {0, "\x1b[38;5;232m", "\x1b[48;5;232m"},   {5, "\x1b[38;5;237m", "\x1b[48;5;237m"},
        {23, "\x1b[38;5;255m", "\x1b[48;5;255m"},  {24, "\x1b[38;5;255m", "\x1b[48;5;255m"},
        {200, "\x1b[38;5;255m", "\x1b[48;5;255m"}, {255, "\x1b[38;5;255m", "\x1b[48;5;255m"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grey_shade(c.shade), c.fg) << int(c.shade);
        EXPECT_EQ(bg_grey_shade(c.shade), c.bg) << int(c.shade);
    }
}

TEST(LabColours, DimHasNoReset) {
    EXPECT_EQ(dim_color("x"), "\x1b[2mx");
    EXPECT_EQ(dim_color(""), "\x1b[2m");
}

TEST(LabColours, RemoveAesthetics) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"\x1b[31mboom\x1b[0m", "boom"},
        {"a\x1b[38;5;94mb\x1b[2mc", "abc"},
        {"\x1b[m", ""},
        // shortest run: the first "m" closes the code
        {"\x1b[amb m", "b m"},
        // no "m" on the same line: kept
        {"\x1b[31 no end", "\x1b[31 no end"},
        {"\x1b[3\n1m", "\x1b[3\n1m"},
        {"\x1b[3\n\x1b[1m", "\x1b[3\n"},
        // an escape without "[" stays
        {"\x1b]0m", "\x1b]0m"},
        {"\x1b", "\x1b"},
        // a code spanning another escape is removed whole
        {"\x1b[a\x1b[0mz", "z"},
        {"\x1b[31m\x1b[31mnested\x1b[0m\x1b[0m", "nested"},
        {"é\x1b[32mü\x1b[0m", "éü"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remove_aesthetics(c.in), c.out) << c.in;
    }
}

// Written in pieces, with flushes between some: what reaches the stream's own buffer after each
// piece, and in the end.
TEST(LabColours, PlainOutputStripsEveryPiece) {
    struct Case {
        std::vector<std::string> pieces; // "|" flushes
        std::vector<std::string> seen;   // after each piece
        std::string end;
    } cases[] = {
        {{"\x1b[31merror: \x1b[0mboom\n"}, {"error: boom\n"}, "error: boom\n"},
        // a line is passed on at its line feed or at a flush
        {{"a\x1b[32m", "b", "\x1b[0m\n"}, {"", "", "ab\n"}, "ab\n"},
        {{">>> \x1b[33m", "|"}, {"", ">>> "}, ">>> "},
        // a code cut by a flush is kept back until it closes
        {{"x\x1b[3", "|", "1my\n"}, {"", "x", "xy\n"}, "xy\n"},
        {{"x\x1b", "|", "[0m", "|"}, {"", "x", "x", "x"}, "x"},
        {{"\x1b[a \x1b[0", "|", "m!"}, {"", "", ""}, "!"},
        // what is no code, also at the end, is kept
        {{"\x1b[31 no end", "|", "\nnext\x1b[0m"},
         {"", "", "\x1b[31 no end\n"},
         "\x1b[31 no end\nnext"},
        {{"\x1b]0m", "|"}, {"", "\x1b]0m"}, "\x1b]0m"},
        {{"\x1b[3\n1m\n"}, {"\x1b[3\n1m\n"}, "\x1b[3\n1m\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream target;
        {
            PlainOutput plain(target);
            for (std::size_t i = 0; i < c.pieces.size(); ++i) {
                if (c.pieces[i] == "|") {
                    target.flush();
                } else {
                    target << c.pieces[i];
                }
                EXPECT_EQ(target.str(), c.seen[i]) << c.pieces.front() << " piece " << i;
            }
        }
        EXPECT_EQ(target.str(), c.end) << c.pieces.front();
        target << "\x1b[31mafter";
        EXPECT_EQ(target.str(), c.end + "\x1b[31mafter");
    }
}

// Single characters take the same road as texts.
TEST(LabColours, PlainOutputStripsCharacters) {
    std::ostringstream target;
    {
        PlainOutput plain(target);
        for (char ch : std::string("\x1b[1mhi\x1b[0m\n")) {
            target.put(ch);
        }
        EXPECT_EQ(target.str(), "hi\n");
        target << 42 << std::endl;
        EXPECT_EQ(target.str(), "hi\n42\n");
    }
}

} // namespace
} // namespace velklab::aesthetics
