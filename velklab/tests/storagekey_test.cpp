// Storage-key derivation, map-key encodings and the integer reader.
#include <gtest/gtest.h>

#include "support/digest.h"
#include "support/hex.h"
#include "velklab/src/numbers.h"
#include "velklab/src/storagekey.h"

namespace velklab {
namespace {

std::string hex(const zorn::Bytes& b) {
    return velk::support::to_hex(b);
}

TEST(LabStorageKey, WorkedValues) {
    // The empty second argument means that no name lookup takes part, so the text is read by its
    // form alone.
    auto mapkey = [](std::string_view t) { return MapKey{map_key_bytes(t, {})}; };
    // Without steps the key is the slot itself, written as 64 hex digits. Index 5 and field 3
    // share one digest of the slot and differ only in the number added: the keys end in 28 and 26,
    // both 0x23 plus the step.
    struct Case {
        std::vector<StorageKeyElementUlvo> steps;
        std::string key;
    } cases[] = {
        {{}, std::string(63, '0') + "2"},
        {{ArrayIndex{5}}, "1f3dc547bbbdc4b55a481334238e74b446a86a85cdc5fddb00fa3b05d3bba028"},
        {{ClassField{3}}, "1f3dc547bbbdc4b55a481334238e74b446a86a85cdc5fddb00fa3b05d3bba026"},
        {{mapkey("7")}, "74faac19f52a381e4348d82b18103b95ec2d516cb5aae045be1cec0c852d4215"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(key_hex(generate_storage_key(2, c.steps)), c.key) << c.key;
    }
}

TEST(LabStorageKey, StepsAgainstIndependentDigests) {
    // slot 9, then field 1, then map key "ab" (bytes 06 ab), then index 4
    zorn::U256 slot(9);
    // The expected key is built by hand from plain digests, so a mistake in generate_storage_key
    // cannot cancel itself out. A field step hashes the 32 big-endian bytes of the current key and
    // adds the field number.
    auto d1 = velk::support::blake2b_256(slot.to_be_bytes());
    auto after_field = wrapping_add(zorn::U256::from_be_bytes(d1), 1);
    std::vector<std::uint8_t> key_bytes{0x06, 0xab};
    auto k = velk::support::blake2b_256(key_bytes);
    // A map step hashes 65 bytes: the 32 of the current key, a dot, and the 32-byte digest of the
    // encoded map key. Nothing is added to the result.
    std::vector<std::uint8_t> joined;
    auto held = after_field.to_be_bytes();
    joined.insert(joined.end(), held.begin(), held.end());
    joined.push_back('.');
    joined.insert(joined.end(), k.begin(), k.end());
    auto after_map = zorn::U256::from_be_bytes(velk::support::blake2b_256(joined));
    // The array step starts from the map step's result, not from the slot, so the order of the
    // steps determines the key.
    auto d3 = velk::support::blake2b_256(after_map.to_be_bytes());
    auto expected = wrapping_add(zorn::U256::from_be_bytes(d3), 4);
    EXPECT_EQ(generate_storage_key(9, {ClassField{1}, MapKey{key_bytes}, ArrayIndex{4}}), expected);
}

TEST(LabStorageKey, AdditionWrapsAround) {
    const auto max = zorn::U256::from_words(~0ull, ~0ull, ~0ull, ~0ull);
    EXPECT_EQ(wrapping_add(max, 1), zorn::U256(0));
    // The maximum plus 5 is 2^256 + 4, of which 4 remains.
    EXPECT_EQ(wrapping_add(max, 5), zorn::U256(4));
    // The words run from most to least significant, so the carry out of the last word lands in the
    // third.
    EXPECT_EQ(wrapping_add(zorn::U256::from_words(0, 0, 0, ~0ull), 1),
              zorn::U256::from_words(0, 0, 1, 0));
    // The low word is 2^64 - 2, and adding 3 leaves 1 with a carry. The carry turns both full
    // words to 0 and raises 7 to 8.
    EXPECT_EQ(wrapping_add(zorn::U256::from_words(7, ~0ull, ~0ull, ~0ull - 1), 3),
              zorn::U256::from_words(8, 0, 0, 1));
}

TEST(LabStorageKey, MapKeyEncodings) {
    // The readings are tried in order: decimal integer, hex pairs, then plain text. The first byte
    // is 03 for zero and above, 04 for negatives and 06 for bytes or text. Thus "0x10" loses its
    // prefix and reads as decimal ten, 0a, while "0x0a" is no decimal and becomes the byte 0a.
    // "abc" has an odd number of digits, so it ends up as text.
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"7", "0307"},
        {"0", "03"},
        {"+5", "0305"},
        {"0x10", "030a"},
        {"0x0x10", "030a"},
        {"0X10", "030a"},
        {"0x0a", "060a"},
        {"0x", "06"},
        {"", "06"},
        {"-5", "0405"},
        {"-0", "03"},
        {"-256", "040100"},
        {"18446744073709551615", "03ffffffffffffffff"},
        {"18446744073709551616", "03010000000000000000"},
        {"abcd", "06abcd"},
        {"ABcd", "06abcd"},
        {"abc", "06616263"},
        {"+", "062b"},
        {"true", "0674727565"},
        // the whole text, prefixes included, when nothing else reads it
        {"0xzz", "0630787a7a"},
        // "0x" after "0X" is not removed again, and is not hex
        {"0X0x12", "06305830783132"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(map_key_bytes(c.text, {})), c.bytes) << c.text;
    }
    // above 2^256 - 1 only the text reading is left
    std::string huge(79, '9');
    // An odd count of 79 digits also rules out hex pairs. The result is the 06 byte plus 79
    // characters, 80 in all.
    EXPECT_EQ(map_key_bytes(huge, {}).front(), 0x06);
    EXPECT_EQ(map_key_bytes(huge, {}).size(), 80u);
    std::string max256 =
        "115792089237316195423570985008687907853269984665640564039457584007913129639935";
    // The largest number that fits still reads as an integer and fills all 32 bytes.
    EXPECT_EQ(hex(map_key_bytes(max256, {})), "03" + std::string(64, 'f'));
}

TEST(LabStorageKey, NamesShadowEveryOtherReading) {
    ulvo::protocol::Identifier id;
    id.bytes.fill(0x5a);
    // The lookup knows "7" on purpose, a text that would otherwise read as the number 0307.
    NameAddress names = [&](std::string_view t) -> std::optional<ulvo::protocol::Identifier> {
        if (t == "7" || t == "alice") {
            return id;
        }
        return std::nullopt;
    };
    EXPECT_EQ(hex(map_key_bytes("7", names)), "06" + hex(zorn::Bytes(32, 0x5a)));
    EXPECT_EQ(map_key_bytes("alice", names).size(), 33u);
    // A lookup that returns nullopt lets the text go on to the other readings.
    EXPECT_EQ(hex(map_key_bytes("8", names)), "0308");
}

TEST(LabIntegers, ReaderTexts) {
    // A row with a value expects success and leaves error unused. In "2560x" the limit of 255 is
    // already passed at 256, so the size error wins over the bad digit after it. A minus is
    // refused even in "-0", which map_key_bytes accepts as zero.
    struct Case {
        std::string text;
        std::uint64_t max;
        std::optional<std::uint64_t> value;
        std::string_view error;
    } cases[] = {
        {"5", UINT64_MAX, 5, {}},
        {"+5", UINT64_MAX, 5, {}},
        {"007", UINT64_MAX, 7, {}},
        {"18446744073709551615", UINT64_MAX, UINT64_MAX, {}},
        {"18446744073709551616", UINT64_MAX, {}, kIntegerTooLarge},
        {"", UINT64_MAX, {}, kEmptyInteger},
        {"+", UINT64_MAX, {}, kInvalidDigit},
        {"-0", UINT64_MAX, {}, kInvalidDigit},
        {" 1", UINT64_MAX, {}, kInvalidDigit},
        {"1 ", UINT64_MAX, {}, kInvalidDigit},
        {"++1", UINT64_MAX, {}, kInvalidDigit},
        {"1a", UINT64_MAX, {}, kInvalidDigit},
        {"255", 255, 255, {}},
        {"256", 255, {}, kIntegerTooLarge},
        {"2560x", 255, {}, kIntegerTooLarge},
    };
    for (const auto& c : cases) {
        auto v = parse_unsigned(c.text, c.max);
        if (c.value) {
            ASSERT_TRUE(v) << c.text;
            EXPECT_EQ(*v, *c.value);
        } else {
            ASSERT_FALSE(v) << c.text;
            EXPECT_EQ(v.error(), c.error) << c.text;
        }
    }
    // The negative range reaches one further than the positive one: the magnitude
    // 9223372036854775808 is valid only with a minus.
    EXPECT_EQ(parse_signed("-9223372036854775808").value(), INT64_MIN);
    EXPECT_EQ(parse_signed("-9223372036854775809").error(), kIntegerTooSmall);
    EXPECT_EQ(parse_signed("9223372036854775808").error(), kIntegerTooLarge);
    EXPECT_EQ(parse_signed("-").error(), kInvalidDigit);
    EXPECT_EQ(strict_hex("0aFF").value(), (std::vector<std::uint8_t>{0x0a, 0xff}));
    // Unlike map_key_bytes, strict_hex removes no prefix, so the x counts as a bad digit.
    EXPECT_FALSE(strict_hex("0x00"));
    EXPECT_FALSE(strict_hex("abc"));
}

} // namespace
} // namespace velklab
