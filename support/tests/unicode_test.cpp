/*
 * Pins the Unicode helpers to fixed expectations: debug escapes, decoding and encoding, character
 * classes, case mappings, white space and lossy repair. The larger tests walk a table and name the
 * failing input, so one bad row does not hide the others. Two treatments of malformed input are
 * held apart: to_utf32 gives a U+FFFD for each byte of a bad sequence, to_utf8_lossy one for a
 * whole ill-formed prefix.
 */
#include "support/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

using namespace velk::support;

namespace {

TEST(DebugStr, Escapes) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The row that begins with a NUL gives its length, 4, because a string made from the bare
    // literal would stop at the NUL and be empty.
    const Case cases[] = {
        {"", R"("")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {std::string("\0\t\n\r", 4), R"("\0\t\n\r")"},
        {"it's", R"("it's")"},
        {"é中", "\"é中\""},
        {" ~", "\" ~\""},
        {"\x7f", R"("\u{7f}")"},
        {"\xc2\x85", R"("\u{85}")"},                                  // C1 control
        {"\xc2\xa0", R"("\u{a0}")"},                                  // no-break space
        {"\xe2\x80\x8b", R"("\u{200b}")"},                            // zero-width space (Cf)
        {"\xe2\x80\x8d", R"("\u{200d}")"},                            // zero-width joiner
        {"\xcc\x81x", R"("\u{301}x")"},                               // combining acute, first
        {"e\xcc\x81", R"("e\u{301}")"},                               // combining acute, later
        {"\xee\x80\x80", R"("\u{e000}")"},                            // private use
        {"\xf3\xb0\x80\x80", R"("\u{f0000}")"},                       // supplementary private use
        {"\xef\xbe\x9e\xef\xbe\x9f", "\"\xef\xbe\x9e\xef\xbe\x9f\""}, // halfwidth sound marks
        {"\xcd\xb8", R"("\u{378}")"},                                 // unassigned
        {"\xe3\x80\x80", R"("\u{3000}")"},                            // ideographic space
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},                 // emoji stays
    };
    for (const auto& c : cases) {
        EXPECT_EQ(debug_str(c.in), c.out) << c.in;
    }
}

TEST(DebugStr, CharLiterals) {
    EXPECT_EQ(debug_char_literal('g'), "'g'");
    // The quote that delimits a character literal is the one escaped, so the double quote below
    // stays bare, the reverse of debug_str.
    EXPECT_EQ(debug_char_literal('\''), "'\\''");
    EXPECT_EQ(debug_char_literal('"'), "'\"'");
    EXPECT_EQ(debug_char_literal('\n'), "'\\n'");
}

TEST(Utf8, RoundTripAndMalformedBytes) {
    // One character of each encoded length, from one byte to four, takes both directions through
    // all their branches.
    std::string text = "aé中\xf0\x9f\x98\x80";
    auto chars = to_utf32(text);
    EXPECT_EQ(chars, (std::u32string{U'a', U'é', U'中', U'\U0001F600'}));
    EXPECT_EQ(to_utf8(chars), text);
    // Truncated, overlong and surrogate encodings decode to U+FFFD one byte at a time.
    EXPECT_EQ(to_utf32("\xe4\xb8"), (std::u32string{0xfffd, 0xfffd}));
    // The pair would be an overlong '/'. 0xc0 is refused as a lead, and 0xaf is then a stray
    // continuation byte.
    EXPECT_EQ(to_utf32("\xc0\xaf"), (std::u32string{0xfffd, 0xfffd}));
    // The bits would give 0xd800, the first surrogate. The lead is refused, then both continuation
    // bytes fail as leads.
    EXPECT_EQ(to_utf32("\xed\xa0\x80"), (std::u32string{0xfffd, 0xfffd, 0xfffd}));
}

} // namespace

TEST(UnicodeClasses, GeneralCategories) {
    struct Case {
        char32_t c;
        bool letter, number, upper, lower, print;
    };
    // The rows mark where the classes part: U+00BD and U+00B2 are numbers without being decimal
    // digits, U+00AA is a letter of neither case, as is titlecase U+01C5, and U+00A0 does not
    // print although the ASCII space does.
    const Case cases[] = {
        {U'a', true, false, false, true, true},     {U'Z', true, false, true, false, true},
        {U'7', false, true, false, false, true},    {U' ', false, false, false, false, true},
        {U'\t', false, false, false, false, false}, {0xbd, false, true, false, false, true},
        {0xb2, false, true, false, false, true},    {0xaa, true, false, false, false, true},
        {0x1c5, true, false, false, false, true},   {0xe9, true, false, false, true, true},
        {0xfffd, false, false, false, false, true}, {0x200b, false, false, false, false, false},
        {0xa0, false, false, false, false, false},  {0x0301, false, false, false, false, true},
        {0x4e2d, true, false, false, false, true},  {0x10ffff, false, false, false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(k.c));
        EXPECT_EQ(velk::support::is_letter(k.c), k.letter);
        EXPECT_EQ(velk::support::is_number(k.c), k.number);
        EXPECT_EQ(velk::support::is_upper(k.c), k.upper);
        EXPECT_EQ(velk::support::is_lower(k.c), k.lower);
        EXPECT_EQ(velk::support::is_print(k.c), k.print);
    }
}

TEST(UnicodeClasses, SimpleCaseMappings) {
    using velk::support::to_lower_simple;
    using velk::support::to_upper_simple;
    EXPECT_EQ(to_upper_simple(U'a'), U'A');
    EXPECT_EQ(to_lower_simple(U'A'), U'a');
    EXPECT_EQ(to_upper_simple(0xdf), 0xdfu);   // sharp s has no simple upper case
    EXPECT_EQ(to_lower_simple(0xc0), 0xe0u);   // A grave
    EXPECT_EQ(to_upper_simple(0x1c5), 0x1c4u); // titlecase Dz to upper
    EXPECT_EQ(to_lower_simple(0x1c5), 0x1c6u); // and to lower
    EXPECT_EQ(to_upper_simple(0x3c3), 0x3a3u); // sigma
    EXPECT_EQ(to_lower_simple(0x130), U'i');   // dotted capital I
    EXPECT_EQ(to_upper_simple(U'1'), U'1');
    // Above U+FFFF, so code points cut to 16 bits would fail here.
    EXPECT_EQ(to_upper_simple(0x10428), 0x10400u);
}

TEST(WhiteSpace, PinnedTable) {
    // Of the run U+2000 to U+200A only the two ends are listed.
    const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,
                               0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : spaces) {
        EXPECT_TRUE(velk::support::is_white_space(c)) << std::hex << static_cast<int>(c);
    }
    // Many of these sit just outside a range, such as 0x08 and 0x0E around 0x09 to 0x0D, where a
    // bound off by one would show.
    const char32_t others[] = {0x00, 0x08,   0x0E,   0x1F,   0x21,   'a',    0x84,
                               0x86, 0x200B, 0x180E, 0xFEFF, 0x2FFF, 0x3001, 0x10FFFF};
    for (char32_t c : others) {
        EXPECT_FALSE(velk::support::is_white_space(c)) << std::hex << static_cast<int>(c);
    }
}

TEST(WhiteSpace, TrimBothEnds) {
    // The byte-order mark and the 'a' are separate literals because a hex escape takes in every
    // hex digit that follows, and 'a' is one.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {" \t\n", ""},
        {"\u00a0a b\u3000\u2028", "a b"},
        {"\xef\xbb\xbf"
         "a",
         "\xef\xbb\xbf"
         "a"},              // a byte-order mark is no white space
        {" \xff ", "\xff"}, // malformed bytes stay
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(velk::support::trim_white_space(in), out) << in;
    }
}

// Runs of ASCII are read eight bytes at a time: a bad or multi-byte sequence anywhere around
// those words, and at either end, is still replaced or kept one sequence at a time.
TEST(Unicode, LossyAndValidAroundAsciiRuns) {
    const std::string fffd = "\xEF\xBF\xBD";
    // Lengths 0 to 17 put the middle at each offset of an eight-byte word and beyond two whole
    // words; the lengths 0, 5, 10 and 15 after it leave a tail with and without a full word.
    for (std::size_t before = 0; before < 18; ++before) {
        for (std::size_t after = 0; after < 18; after += 5) {
            const std::string a(before, 'a');
            const std::string b(after, 'b');
            // The cut sequence e2 82 becomes one U+FFFD, not two, whether the text ends there or a
            // 'b' follows. After the complete e2 82 ac, the stray 80 gets one of its own.
            for (const auto& [middle, lossy, valid] :
                 {std::tuple<std::string, std::string, bool>{"", "", true},
                  {"\xff", fffd, false},
                  {"\xc3\xa9", "\xc3\xa9", true},
                  {"\xe2\x82", fffd, false},
                  {"\xe2\x82\xac\x80", "\xe2\x82\xac" + fffd, false}}) {
                const std::string text = a + middle + b;
                EXPECT_EQ(to_utf8_lossy(text), a + lossy + b) << before << " " << after;
                EXPECT_EQ(is_valid_utf8(text), valid) << before << " " << after;
            }
        }
    }
}
