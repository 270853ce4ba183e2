/*
 * Checks the text forms of the fixed-length ids and of ZornBytes: which inputs parse, how values
 * print, and the exact error texts. Parsing trims outer whitespace, then strips quotes, then one
 * hex prefix, and only then looks at the digits. Errors for the fixed-length types quote the input
 * as it was given, before any trimming.
 */
#include "ulvo/protocol/ids.h"

#include <gtest/gtest.h>

namespace ulvo::protocol {
namespace {

const std::string kHash64 = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// The same bytes as kHash64 with some letters in upper case, so parsing must ignore case.
const std::string k64Mixed = "00112233445566778899AaBbCcDdEeFf00112233445566778899aabbccddeeff";

TEST(Identifier, LenientFormsGiveOneValue) {
    const auto want = Identifier::from_str("0x" + kHash64);
    ASSERT_TRUE(want) << want.error();
    EXPECT_EQ(want->to_string(), "0x" + kHash64);
    // Repeated and unbalanced quotes are accepted, as are "0X" and Unicode spaces such as U+3000.
    // Printing gives one form, lower case with "0x".
    for (const std::string& text : {"0x" + k64Mixed, kHash64, "0X" + kHash64,
                                    "  0x" + kHash64 + "\t\n", "\"\"\"0x" + kHash64 + "\"",
                                    " \"" + kHash64 + "\" ", "\u00a0\u3000" + kHash64 + "\u2028"}) {
        const auto got = Identifier::from_str(text);
        ASSERT_TRUE(got) << text << ": " << got.error();
        EXPECT_EQ(*got, *want) << text;
    }
    EXPECT_EQ(want->debug(), "Identifier(0x" + kHash64 + ")");
    EXPECT_EQ(Hash32::from_str(kHash64)->debug(), "Hash32(0x" + kHash64 + ")");
}

TEST(Identifier, ErrorTexts) {
    struct Case {
        std::string input;
        std::string error;
    };
    const std::string k63 = kHash64.substr(1);
    const std::string k62 = kHash64.substr(2);
    // An odd length is reported before a bad character: "\" 0x12\"" leaves five characters, while
    // "\" 0x1\" " leaves four and reaches the space, which is not trimmed inside quotes. Positions
    // count from after the prefix. Only one prefix is removed, so "0x0x12" fails at its second
    // "x". Bytes are shown as single code points: 0xC3 prints as U+00C3, itself two bytes in
    // UTF-8.
    const Case cases[] = {
        {k63, "invalid identifier '" + k63 + "': invalid length: Odd number of digits"},
        {k62, "invalid identifier '" + k62 + "': expected 32 bytes, got 31"},
        {"0x", "invalid identifier '0x': expected 32 bytes, got 0"},
        {"", "invalid identifier '': expected 32 bytes, got 0"},
        {"0", "invalid identifier '0': invalid length: Odd number of digits"},
        {"0xg" + k63, "invalid identifier '0xg" + k63 + "': Invalid character 'g' at position 0"},
        {"0x0g", "invalid identifier '0x0g': Invalid character 'g' at position 1"},
        {"0x0x12", "invalid identifier '0x0x12': Invalid character 'x' at position 1"},
        {"\" 0x12\"", "invalid identifier '\" 0x12\"': invalid length: Odd number of digits"},
        {"\" 0x1\" ", "invalid identifier '\" 0x1\" ': Invalid character ' ' at position 0"},
        {"0\n", "invalid identifier '0\n': invalid length: Odd number of digits"},
        {"a\n12", "invalid identifier 'a\n12': Invalid character '\\n' at position 1"},
        {"a'12", "invalid identifier 'a'12': Invalid character '\\'' at position 1"},
        {"0x\xc3\xa9", "invalid identifier '0x\xc3\xa9': Invalid character '\xc3\x83' at "
                       "position 0"},
    };
    for (const auto& c : cases) {
        const auto got = Identifier::from_str(c.input);
        ASSERT_FALSE(got) << c.input;
        EXPECT_EQ(got.error(), c.error);
    }
    EXPECT_EQ(Hash32::from_str("12").error(),
              "invalid 32-byte hash '12': expected 32 bytes, got 1");
}

TEST(LogicId, LengthsAndIdentifier) {
    // Three bytes and then 32 make the 35 of a logic id; identifier() returns the last 32.
    const std::string text = "0x" + std::string("0a0000") + kHash64;
    const auto id = LogicId::from_str(text);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(id->to_string(), text);
    EXPECT_EQ(id->identifier().to_string(), "0x" + kHash64);
    EXPECT_EQ(id->debug(), "LogicId(" + text + ")");
    // Neither type converts the other's length: 32 bytes are refused here and 35 below.
    EXPECT_EQ(LogicId::from_str(kHash64).error(),
              "invalid logic id '" + kHash64 + "': expected 35 bytes, got 32");
    EXPECT_EQ(Identifier::from_str(text).error(),
              "invalid identifier '" + text + "': expected 32 bytes, got 35");
    // Parentheses matter: they ask for 34 zero bytes and 35 sevens, where braces would list the
    // elements.
    const std::vector<std::uint8_t> b34(34), b35(35, 7);
    EXPECT_EQ(LogicId::try_from(b34).error(), "LogicId needs exactly 35 bytes, 34 passed");
    EXPECT_EQ(LogicId::try_from(b35)->bytes[34], 7);
}

TEST(ZornBytes, AnyEvenLength) {
    // No digits at all is a valid value here, unlike for the fixed-length types, and it prints as
    // a bare "0x".
    for (const char* empty : {"", "0x", "\"\"", " \"0x\" "}) {
        const auto got = ZornBytes::from_str(empty);
        ASSERT_TRUE(got) << empty;
        EXPECT_TRUE(got->bytes.empty());
        EXPECT_EQ(got->to_string(), "0x");
    }
    const std::vector<std::uint8_t> want{0x0a, 0xff};
    EXPECT_EQ(ZornBytes::from_str("0x0AfF")->bytes, want);
    // These errors leave out the input, perhaps long, and give only the reason.
    EXPECT_EQ(ZornBytes::from_str("0xabc").error(), "invalid ZORN hex: Odd number of digits");
    EXPECT_EQ(ZornBytes::from_str("zz").error(),
              "invalid ZORN hex: Invalid character 'z' at position 0");
    EXPECT_EQ((ZornBytes{{1, 2}}.debug()), "ZornBytes(0x0102)");
}

} // namespace
} // namespace ulvo::protocol
