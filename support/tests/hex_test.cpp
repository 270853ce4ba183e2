/*
 * Checks hex writing and reading from two sides: fixed examples that spell out the expected text,
 * bytes and error messages, and sweeps that compare the fast paths with digits worked out one at a
 * time. from_hex takes an optional "0x", while from_hex_digits takes bare digits and
 * from_hex_exact fills a buffer whose size sets the length. The sweeps lean on hex_digit_value,
 * which is itself checked first against a plain lookup. Error positions are offsets into the text
 * as given, with a prefix counted. The tests share no state and can run in any order.
 */
#include "support/hex.h"

#include "support/unicode.h"

#include <cctype>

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
    // Three digits cannot pair up into bytes. In "0x0g" the prefix fills offsets 0 and 1 and the
    // good digit offset 2, so the bad one is reported at 3, not at 1 as it would be if counting
    // began after the prefix.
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
    // The prefix is allowed here too and does not count towards the two bytes. The refusals below
    // differ in cause: "12" is well formed but one byte short, while "12zz" has the right length
    // and bad digits.
    EXPECT_TRUE(from_hex_exact("0x1234", out));
    EXPECT_EQ(out[0], 0x12);
    EXPECT_FALSE(from_hex_exact("12", out));
    EXPECT_FALSE(from_hex_exact("12zz", out));
}

// The digit values that the tests below take as their definition, spelt out: the neighbours
// of each digit range are no digits.
TEST(Hex, DigitValues) {
    const std::string digits = "0123456789abcdef";
    for (int c = 0; c < 256; ++c) {
        // The index in the digit string is the digit's value: 'A' is lowered to 'a' and found at
        // 10. A character that is not found must give -1, since 0 is the value of a real digit.
        const auto at = digits.find(static_cast<char>(std::tolower(c)));
        const int want = at == std::string::npos ? -1 : static_cast<int>(at);
        EXPECT_EQ(hex_digit_value(static_cast<unsigned char>(c)), want) << c;
    }
    for (unsigned char c : {'/', ':', '@', 'G', '`', 'g', '\xff'}) {
        EXPECT_EQ(hex_digit_value(c), -1) << int{c};
    }
}

// Every byte and every pair of characters, against the digit-at-a-time definition.
TEST(Hex, EveryByteAndEveryPair) {
    std::vector<std::uint8_t> all(256);
    for (std::size_t b = 0; b < 256; ++b) {
        all[b] = static_cast<std::uint8_t>(b);
    }
    const std::string text = to_hex(all);
    ASSERT_EQ(text.size(), 512u);
    for (std::size_t b = 0; b < 256; ++b) {
        // Each byte takes two characters, high digit first: byte 0xab is 171, so its digits stand
        // at 342 ('a') and 343 ('b').
        EXPECT_EQ(text[2 * b], "0123456789abcdef"[b >> 4]);
        EXPECT_EQ(text[2 * b + 1], "0123456789abcdef"[b & 15]);
    }
    EXPECT_EQ(from_hex_digits(text).value(), all);
    std::string upper = text;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(from_hex_digits(upper).value(), all);
    // Every character in the middle of a long text, where whole blocks are read at once.
    for (unsigned c = 0; c < 256; ++c) {
        // The 96 characters make 48 bytes. Offset 37 is odd, so it is the low digit of byte 37 / 2
        // = 18, whose high digit stays 7: with 'a' placed there, byte 18 must read 0x7a.
        std::string long_text(96, '7');
        long_text[37] = static_cast<char>(c);
        auto got = from_hex_digits(long_text);
        EXPECT_EQ(got.has_value(), hex_digit_value(static_cast<unsigned char>(c)) >= 0) << c;
        if (!got) {
            EXPECT_EQ(got.error().position, 37u);
        } else {
            EXPECT_EQ(got->at(18), 0x70 | hex_digit_value(static_cast<unsigned char>(c)));
        }
    }
    for (unsigned hi = 0; hi < 256; ++hi) {
        for (unsigned lo = 0; lo < 256; ++lo) {
            const std::string pair{static_cast<char>(hi), static_cast<char>(lo)};
            const int h = hex_digit_value(static_cast<unsigned char>(hi));
            const int l = hex_digit_value(static_cast<unsigned char>(lo));
            auto got = from_hex_digits(pair);
            // When both characters are bad the first one is reported, so the low one is blamed
            // only if the high one is a digit. The reported character is cast to unsigned char
            // before the comparison because a plain char may be negative from 0x80 up.
            if (h < 0 || l < 0) {
                ASSERT_FALSE(got.has_value()) << hi << " " << lo;
                EXPECT_EQ(got.error().position, h < 0 ? 0u : 1u);
                EXPECT_EQ(static_cast<unsigned char>(got.error().character), h < 0 ? hi : lo);
            } else {
                ASSERT_TRUE(got.has_value()) << hi << " " << lo;
                EXPECT_EQ(got->at(0), h << 4 | l);
            }
        }
    }
}

// Without a prefix: the length is refused before any character, then the first bad one counts,
// wherever it stands in a long text.
TEST(Hex, DigitsWithoutPrefix) {
    // "0x1" has an 'x' that is no digit, yet its three characters give the length error, which
    // shows the order of the checks. The long text has 1000 + 1 + 99 = 1100 characters, an even
    // number, so it gets past the length check, and the 'g' must win over the 'z's after it.
    struct Case {
        std::string text;
        const char* error; // none: reads
    } cases[] = {
        {"", nullptr},
        {"0x", "Invalid character 'x' at position 1"},
        {"0x1", "Odd number of digits"},
        {"zz1", "Odd number of digits"},
        {"AbCd", nullptr},
        {std::string(1000, 'a') + "g" + std::string(99, 'z'),
         "Invalid character 'g' at position 1000"},
        {std::string(998, 'a') + "-0", "Invalid character '-' at position 998"},
    };
    for (const auto& c : cases) {
        auto got = from_hex_digits(c.text);
        if (c.error == nullptr) {
            EXPECT_TRUE(got.has_value()) << c.text;
        } else {
            ASSERT_FALSE(got.has_value()) << c.text;
            EXPECT_EQ(got.error().to_string(), c.error);
        }
    }
    EXPECT_EQ(from_hex_digits("AbCd").value(), (std::vector<std::uint8_t>{0xab, 0xcd}));
}

// Every length and every place of a bad character across the widths read at once (32, 16
// and 1 byte), against the digits worked out one at a time.
TEST(Hex, BlocksOfEveryWidth) {
    for (std::size_t n = 0; n <= 100; ++n) {
        std::vector<std::uint8_t> bytes(n);
        std::string expected;
        for (std::size_t i = 0; i < n; ++i) {
            // As 37 is odd, no byte repeats within a run of up to 100, so a block put in the wrong
            // place changes the result. For n = 2 the bytes are 27 and 64, which give "1b40".
            bytes[i] = static_cast<std::uint8_t>(i * 37 + n * 11 + 5);
            expected += "0123456789abcdef"[bytes[i] >> 4];
            expected += "0123456789abcdef"[bytes[i] & 15];
        }
        ASSERT_EQ(to_hex(bytes), expected) << n;
        std::string mixed = expected;
        // A step of three lands on high and low digits in turn (0, 3, 6, ...), so both kinds are
        // met in upper case and in lower case.
        for (std::size_t i = 0; i < mixed.size(); i += 3) {
            mixed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[i])));
        }
        ASSERT_EQ(from_hex_digits(mixed).value(), bytes) << n;
        for (std::size_t at = 0; at < mixed.size(); ++at) {
            for (const char bad : {'g', '/', ':', '@', 'G', '`', '\xff', '\0'}) {
                // Each round starts from a good copy, so exactly one character is bad and its
                // offset is the only right answer. The '\0' case also shows that the text's size,
                // not a terminator, ends the reading.
                std::string text = mixed;
                text[at] = bad;
                auto got = from_hex_digits(text);
                ASSERT_FALSE(got.has_value()) << n << " " << at;
                EXPECT_EQ(got.error(), (HexError{HexError::Kind::InvalidCharacter, at, bad}))
                    << n << " " << at;
                // The buffer has exactly the size the text calls for, so the refusal can only come
                // from the bad character and not from the length.
                std::vector<std::uint8_t> out(n);
                EXPECT_FALSE(from_hex_exact(text, out)) << n << " " << at;
            }
        }
    }
}
