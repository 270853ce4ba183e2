/*
 * Pins the exact results of the text helpers: character classes, splitting, case mapping, quoting
 * and the readers that turn text or bytes into numbers and identifiers. Most tests walk a table or
 * a list of literals in which malformed UTF-8, empty input and values at a size limit stand beside
 * plain ones, and fault texts are compared word for word. The last test feeds the readers, and
 * some of the text functions, seeded random strings and checks properties instead of fixed
 * answers.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ulvo/runtime/common/text.h"

namespace {
namespace common_text_test_cases {

namespace rt = ulvo::runtime;
namespace text = ulvo::runtime::text;

// Takes ints so that call sites can list plain numbers; each is cut to its low eight bits.
std::vector<uint8_t> B(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int x : v) {
        out.push_back(static_cast<uint8_t>(x));
    }
    return out;
}

// Folds a result into one string, empty on success and otherwise kind, space, message, so that one
// comparison covers both outcomes.
template <class T> std::string fault(const rt::Checked<T>& r) {
    return r ? std::string() : r.error().kind + " " + r.error().error;
}

TEST(Text, CharacterClasses) {
    struct Case {
        std::string s;
        bool alpha, numeric, lower, upper;
    };
    // Lower and upper ask only that no letter breaks the rule, so text without letters, even empty
    // text, passes both. Alpha and numeric need at least one character. The feminine ordinal and
    // the titlecase letter are letters of neither case and fail both.
    const Case cases[] = {
        {"", false, false, true, true},
        {"abc", true, false, true, false},
        {"ab1", false, false, true, false},
        {"123", false, true, true, true},
        {"\xc2\xbd\xc2\xb2", false, true, true, true}, // one half, superscript two
        {"-1", false, false, true, true},
        {"abc1!", false, false, true, false},
        {"aBc", true, false, false, false},
        {"ABC!", false, false, false, true},
        {"\xc2\xaa", true, false, false, false},    // feminine ordinal, Lo
        {"\xc7\x85", true, false, false, false},    // titlecase Dz
        {"h\xc3\xa9llo", true, false, true, false}, // accented e
        {"\xff", false, false, true, true},         // U+FFFD is neither letter nor number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(text::is_alpha(c.s), c.alpha);
        EXPECT_EQ(text::is_numeric(c.s), c.numeric);
        EXPECT_EQ(text::is_lower(c.s), c.lower);
        EXPECT_EQ(text::is_upper(c.s), c.upper);
    }
    EXPECT_TRUE(text::has_prefix("", ""));
    EXPECT_FALSE(text::has_prefix("ab", "abc"));
    EXPECT_TRUE(text::has_suffix("abc", "bc"));
    EXPECT_TRUE(text::contains("", ""));
    EXPECT_TRUE(text::contains("hello", "ll"));
}

TEST(Text, Split) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(text::split("a,b,,c", ","), (V{"a", "b", "", "c"}));
    // With a real separator there is one more piece than there are separators, so empty text still
    // gives one empty piece.
    EXPECT_EQ(text::split("", ","), (V{""}));
    EXPECT_EQ(text::split(",", ","), (V{"", ""}));
    EXPECT_EQ(text::split("abc", "x"), (V{"abc"}));
    EXPECT_EQ(text::split("aaa", "aa"), (V{"", "a"})); // no overlap
    EXPECT_EQ(text::split("h\xc3\xa9llo", ""), (V{"h", "\xc3\xa9", "l", "l", "o"}));
    // An empty separator cuts between characters, and a byte that is not valid UTF-8 becomes a
    // piece of its own, unchanged.
    EXPECT_EQ(text::split("\xc3\xa9\xff", ""), (V{"\xc3\xa9", "\xff"}));
    // Unlike the comma case above, there is no character to return here, hence no piece at all.
    EXPECT_EQ(text::split("", ""), V{});
    // Pieces point into the input.
    std::string s = "x-y";
    EXPECT_EQ(text::split(s, "-")[1].data(), s.data() + 2);
    // The count agrees with the pieces.
    for (const auto& [text_in, sep] :
         std::vector<std::pair<std::string_view, std::string_view>>{{"a,b,,c", ","},
                                                                    {"", ","},
                                                                    {",", ","},
                                                                    {"aaa", "aa"},
                                                                    {"h\xc3\xa9llo", ""},
                                                                    {"\xc3\xa9\xff", ""},
                                                                    {"", ""},
                                                                    {"\xc3", ""}}) {
        // The rows cover both modes, with the last one a lead byte whose continuation is missing,
        // which still counts as one piece.
        EXPECT_EQ(text::split_count(text_in, sep), text::split(text_in, sep).size()) << text_in;
    }
}

TEST(Text, CaseMapping) {
    // The literal is broken in two because a hex escape takes every hex digit that follows:
    // "\x9fe" would be read as one oversized escape.
    EXPECT_EQ(text::to_upper("stra\xc3\x9f"
                             "e"),
              "STRA\xc3\x9f"
              "E"); // sharp s stays
    EXPECT_EQ(text::to_lower("\xc3\x80"
                             "B"),
              "\xc3\xa0"
              "b");
    // Case mapping replaces an invalid byte with U+FFFD, so the result can be longer than the
    // input: one byte becomes three.
    EXPECT_EQ(text::to_lower("\xff"), "\xef\xbf\xbd");
    EXPECT_EQ(text::to_upper("a\xffz"), "A\xef\xbf\xbdZ");
    // The length is passed because a plain literal would end at the NUL; the mapping must carry on
    // past it.
    EXPECT_EQ(text::to_lower(std::string("A\0B", 3)), std::string("a\0b", 3));
    EXPECT_EQ(text::to_upper("\xc7\x85"), "\xc7\x84");
    EXPECT_EQ(text::byte_as_text(0x41), "A");
    // The byte is taken as a code point, not as raw UTF-8: 0xe9 is U+00E9, which encodes as the
    // two bytes c3 a9.
    EXPECT_EQ(text::byte_as_text(0xe9), "\xc3\xa9");
    EXPECT_EQ(text::byte_as_text(0xc3), "\xc3\x83");
}

TEST(Text, Quoting) {
    EXPECT_EQ(text::quoted("08"), "\"08\"");
    EXPECT_EQ(text::quoted("a\"b\\"), "\"a\\\"b\\\\\"");
    EXPECT_EQ(text::quoted("\t\n\x01\x7f"), "\"\\t\\n\\x01\\x7f\"");
    // An invalid byte is escaped as \xff, while the valid accented letter after it stays as it is.
    // Quoting thus keeps the bad byte visible where case mapping would replace it.
    EXPECT_EQ(text::quoted("\xff\xc3\xa9"), "\"\\xff\xc3\xa9\"");
    // Valid characters that do not print are written by code point, with four hex digits here and
    // eight for the one beyond U+FFFF below.
    EXPECT_EQ(text::quoted("\xc2\xa0\xe2\x80\x8b"), "\"\\u00a0\\u200b\"");
    EXPECT_EQ(text::quoted("\xf3\xa0\x80\x81"), "\"\\U000e0001\"");
}

TEST(Text, NumberReaders) {
    struct Row {
        const char* in;
        uint64_t value;
        const char* fault;
    };
    // The base follows the prefix, and a bare leading zero means octal: "010" is 8 and "08" fails
    // because 8 is no octal digit. A single underscore may stand between digits or right after a
    // prefix, but not at either end or doubled. The largest accepted value is 2^64 - 1; one more
    // is a range fault, not a syntax fault.
    const Row rows[] = {
        {"0x1F", 31, ""},
        {"0X1f", 31, ""},
        {"010", 8, ""},
        {"017", 15, ""},
        {"0", 0, ""},
        {"0b101", 5, ""},
        {"0o17", 15, ""},
        {"1_000", 1000, ""},
        {"0x_ff", 255, ""},
        {"18446744073709551615", UINT64_MAX, ""},
        {"08", 0, "ToU64: parsing \"08\": invalid syntax"},
        {"-1", 0, "ToU64: parsing \"-1\": invalid syntax"},
        {"", 0, "ToU64: parsing \"\": invalid syntax"},
        {"0x", 0, "ToU64: parsing \"0x\": invalid syntax"},
        {"1__0", 0, "ToU64: parsing \"1__0\": invalid syntax"},
        {"_1", 0, "ToU64: parsing \"_1\": invalid syntax"},
        {"1_", 0, "ToU64: parsing \"1_\": invalid syntax"},
        {" 1", 0, "ToU64: parsing \" 1\": invalid syntax"},
        {"1\n", 0, "ToU64: parsing \"1\\n\": invalid syntax"},
        {"18446744073709551616", 0, "ToU64: parsing \"18446744073709551616\": value out of range"},
        {"0x10000000000000000", 0, "ToU64: parsing \"0x10000000000000000\": value out of range"},
        // The first fault met decides; underscores are judged last.
        {"99999999999999999999x", 0,
         "ToU64: parsing \"99999999999999999999x\": value out of range"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        auto got = text::read_u64_literal(r.in, "ToU64");
        if (*r.fault != 0) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().kind, "builtin.ValueError");
            EXPECT_EQ(got.error().error, r.fault);
        } else {
            ASSERT_TRUE(got) << got.error().error;
            EXPECT_EQ(*got, r.value);
        }
    }
    // The caller's name only labels the message; the same reader serves both names.
    EXPECT_EQ(text::read_u64_literal("x", "ToI64").error().error,
              "ToI64: parsing \"x\": invalid syntax");
}

TEST(Text, U256HexReader) {
    struct Row {
        std::string in;
        const char* fault;
    };
    // Several rows break more than one rule and so fix the order of the checks. "0x0" followed by
    // 65 ones is also too long, yet the leading zero is reported; "f" and "ff" are told of the
    // missing prefix. A lone zero digit is allowed, and 64 digits are the most that fit in 256
    // bits.
    const Row rows[] = {
        {"", "empty hex string"},
        {"f", "hex string without 0x prefix"},
        {"ff", "hex string without 0x prefix"},
        {"1f", "hex string without 0x prefix"},
        {"0x", "hex string \"0x\""},
        {"0x01", "hex number with leading zero digits"},
        {"0x0" + std::string(65, '1'), "hex number with leading zero digits"},
        {"0x" + std::string(65, '1'), "hex number > 256 bits"},
        {"0xg1", "invalid hex string"},
        {"0x0", ""},
        {"0XfF", ""},
        {"0x" + std::string(64, 'f'), ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        auto got = text::read_u256_hex(r.in);
        if (*r.fault != 0) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), (rt::Untraced{"builtin.ValueError", r.fault, false}));
        } else {
            ASSERT_TRUE(got);
        }
    }
    EXPECT_EQ(*text::read_u256_hex("0x0"), rt::U256());
    EXPECT_EQ(*text::read_u256_hex("0XfF"), rt::U256(255));
    EXPECT_EQ(*text::read_u256_hex("0x" + std::string(64, 'f')), rt::U256::max());
}

TEST(Text, IdentifiersAndByteNumbers) {
    const char* longer = "data too long for identifier";
    std::array<uint8_t, 32> zero{};
    std::array<uint8_t, 32> ff{};
    // Short input is aligned to the right, so a single byte lands in the last place.
    ff[31] = 0xff;
    EXPECT_EQ(*text::hex_to_id("", longer), zero);
    EXPECT_EQ(*text::hex_to_id("0x", longer), zero);
    EXPECT_EQ(*text::hex_to_id("0xff", longer), ff);
    EXPECT_EQ(*text::hex_to_id("FF", longer), ff);
    // Only a lower-case "0x" is stripped; with "0X" the X reaches the hex decoder, which refuses
    // it.
    EXPECT_EQ(fault(text::hex_to_id("0Xff", longer)),
              "builtin.ValueError string hex decode failed");
    EXPECT_EQ(fault(text::hex_to_id("fff", longer)), "builtin.ValueError string hex decode failed");
    // 66 digits are 33 bytes, one more than an identifier holds.
    EXPECT_EQ(fault(text::hex_to_id(std::string(66, 'a'), longer)),
              "builtin.ValueError data too long for identifier");
    EXPECT_EQ(fault(text::hex_to_id(std::string(64, 'a'), longer)), "");
    EXPECT_EQ(fault(text::bytes_to_id(std::vector<uint8_t>(33), "data too long for address")),
              "builtin.ValueError data too long for address");
    auto id = *text::bytes_to_id(B({1, 2}), longer);
    EXPECT_EQ(id[30], 1);
    EXPECT_EQ(id[31], 2);
    EXPECT_EQ(id[29], 0);

    EXPECT_EQ(*text::bytes_to_u64(B({1, 0})), 256u);
    EXPECT_EQ(*text::bytes_to_u64({}), 0u);
    // The length decides, not the value: these nine bytes are all zero and are still refused.
    EXPECT_EQ(fault(text::bytes_to_u64(std::vector<uint8_t>(9))),
              "builtin.ArithmeticOverflow u64 size overflow");
    EXPECT_EQ(*text::bytes_to_i64(std::vector<uint8_t>(8, 0xff)), -1);
    // Short input is filled with zeros, not with the sign. One 0xff is therefore 255, and it takes
    // all eight bytes to reach a negative number, as in the line above.
    EXPECT_EQ(*text::bytes_to_i64(B({0xff})), 255);
    EXPECT_EQ(*text::bytes_to_i64(std::vector<uint8_t>(7, 0xff)), (int64_t{1} << 56) - 1);
    EXPECT_EQ(fault(text::bytes_to_i64(std::vector<uint8_t>(9))),
              "builtin.ArithmeticOverflow i64 size overflow");
    EXPECT_EQ(*text::bytes_to_u256(std::vector<uint8_t>(32, 0xff)), rt::U256::max());
    EXPECT_EQ(fault(text::bytes_to_u256(std::vector<uint8_t>(33))),
              "builtin.ArithmeticOverflow u256 size overflow");

    // Zero has no significant byte and gives an empty vector, which bytes_to_u64 above reads back
    // as 0.
    EXPECT_TRUE(text::minimal_be(0).empty());
    EXPECT_EQ(text::minimal_be(255), B({0xff}));
    EXPECT_EQ(text::minimal_be(256), B({1, 0}));
    // A negative number goes in as its two's complement bits, so -1 needs all eight bytes.
    EXPECT_EQ(text::minimal_be(static_cast<uint64_t>(int64_t{-1})), std::vector<uint8_t>(8, 0xff));
}

// Every reader on random bytes: no crash, and success and failure agree with a round trip.
TEST(Text, ReadersOnRandomInput) {
    // The fixed seed makes a failing string come back on the next run.
    std::mt19937 rng(7);
    const char alphabet[] = "0123456789abcdefxXoObB_-+ \xff\xc3";
    for (int n = 0; n < 3000; ++n) {
        std::string s;
        std::size_t len = rng() % 24;
        for (std::size_t i = 0; i < len; ++i) {
            // One is subtracted to leave out the literal's closing NUL.
            s += alphabet[rng() % (sizeof alphabet - 1)];
        }
        if (auto v = text::read_u64_literal(s, "ToU64")) {
            // to_string writes no leading zero, so the decimal text cannot be taken for octal.
            EXPECT_EQ(*text::read_u64_literal(std::to_string(*v), "ToU64"), *v);
        } else {
            EXPECT_EQ(v.error().error.rfind("ToU64: parsing \"", 0), 0u);
        }
        if (auto v = text::read_u256_hex(s)) {
            // The reader refuses leading zeros, so this also needs hex() to give the shortest
            // digits.
            EXPECT_EQ(*text::read_u256_hex("0x" + v->hex()), *v);
        }
        if (auto v = text::hex_to_id(s, "long")) {
            // Decoding needs whole pairs of digits, and since a stripped "0x" is two characters
            // long, the full length is even either way.
            EXPECT_EQ(s.size() % 2, 0u);
        }
        std::string lower = text::to_lower(s);
        // Lowering twice must change nothing more, also where the first pass put in U+FFFD.
        EXPECT_EQ(text::to_lower(lower), lower);
        std::size_t total = 0;
        for (std::string_view p : text::split(s, "")) {
            total += p.size();
        }
        // Pieces must add up to the input, so no byte is lost or repeated around malformed
        // sequences.
        EXPECT_EQ(total, s.size());
        EXPECT_EQ(text::quoted(s).front(), '"');
    }
}

} // namespace common_text_test_cases
} // namespace
