#include "support/hex.h"

#include "support/unicode.h"

#include <gtest/gtest.h>

using namespace velk::support;

TEST(Hex, WritesLowercase) {
    std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xab, 0xff};
    EXPECT_EQ(to_hex(bytes), "000fabff");
    EXPECT_EQ(to_hex({}), "");
}

TEST(Hex, ReadsEitherCaseWithOptionalPrefix) {
    struct Case {
        const char* text;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"", {}},
        {"0x", {}},
        {"00ff", {0x00, 0xff}},
        {"0xABcd", {0xab, 0xcd}},
    };
    for (const auto& c : cases) {
        auto got = from_hex(c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.bytes) << c.text;
    }
}

TEST(Hex, RefusesBadText) {
    EXPECT_EQ(from_hex("abc").error().kind, HexError::Kind::OddLength);
    auto bad = from_hex("0x0g").error();
    EXPECT_EQ(bad.kind, HexError::Kind::InvalidCharacter);
    EXPECT_EQ(bad.position, 3u);
    EXPECT_EQ(bad.to_string(), "Invalid character 'g' at position 3");
    // "0X" is not a prefix.
    EXPECT_FALSE(from_hex("0X00").has_value());
}

// A bad byte shows as the character of its code in the form of a character literal, so the
// text is valid UTF-8 whatever the input.
TEST(Hex, BadCharacterTextIsACharacterLiteral) {
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"0g", "Invalid character 'g' at position 1"},
        {"0x{}", "Invalid character '{' at position 2"},
        {"\n0", "Invalid character '\\n' at position 0"},
        {"'0", "Invalid character '\\'' at position 0"},
        {"0\"", "Invalid character '\"' at position 1"},
        {"\\0", "Invalid character '\\\\' at position 0"},
        {"00\xc3\xa9", "Invalid character '\xc3\x83' at position 2"},
        {"\xff"
         "0",
         "Invalid character '\xc3\xbf' at position 0"},
        {"\x85"
         "0",
         "Invalid character '\\u{85}' at position 0"},
    };
    for (const auto& c : cases) {
        auto got = from_hex(c.text);
        ASSERT_FALSE(got.has_value()) << c.text;
        EXPECT_EQ(got.error().to_string(), c.error) << c.text;
        EXPECT_TRUE(is_valid_utf8(got.error().to_string())) << c.text;
    }
    EXPECT_EQ(invalid_character_text('z', 63), "Invalid character 'z' at position 63");
}

TEST(Hex, ExactLength) {
    std::array<std::uint8_t, 2> out{};
    EXPECT_TRUE(from_hex_exact("0x1234", out));
    EXPECT_EQ(out[0], 0x12);
    EXPECT_FALSE(from_hex_exact("12", out));
    EXPECT_FALSE(from_hex_exact("12zz", out));
}
