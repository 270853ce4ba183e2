/*
 * Compares the output of rt::format with expected texts, row by row, over the verbs, flags, widths
 * and argument types it accepts. A local type with its own append_text and a small enum stand
 * beside the built-in types, byte spans and U256.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/common/format.h"
#include "ulvo/runtime/common/u256.h"

namespace {
namespace common_format_test_cases {

namespace rt = ulvo::runtime;

struct Named {
    const char* name;
};
// Supplies the text of a Named argument. It stays in the namespace of Named so that
// argument-dependent lookup can find it.
void append_text(std::string& out, const Named& n) {
    out += n.name;
}

// Formatted as the number 7, not as the character its uint8_t base could suggest.
enum class Code : uint8_t { A = 7 };

TEST(Format, Placeholders) {
    const std::vector<uint8_t> bytes{1, 2, 0xff};
    // The arguments go from the lowest 64 bits up, so a 1 in second place is the first value too
    // large for uint64_t.
    const rt::U256 big(0, 1, 0, 0); // 2^64
    struct Case {
        std::string got;
        const char* want;
    };
    // A width counts the sign and the 0x prefix: -7 under %04d becomes "-007", and 10 under %#06x
    // becomes "0x000a". With %#v an unsigned number turns to hex while a signed one stays decimal.
    // A verb without an argument leaves a marker in the text.
    const Case cases[] = {
        {rt::format("plain"), "plain"},
        {rt::format("%v and %v", 5, -3), "5 and -3"},
        {rt::format("%v", uint64_t{18446744073709551615u}), "18446744073709551615"},
        {rt::format("%v|%s", "text", std::string("owned")), "text|owned"},
        {rt::format("%v %v", true, false), "true false"},
        {rt::format("%d", int64_t{-9223372036854775807 - 1}), "-9223372036854775808"},
        {rt::format("%#x", uint64_t{255}), "0xff"},
        {rt::format("%x", uint64_t{0}), "0"},
        {rt::format("%#v", uint64_t{4096}), "0x1000"},
        {rt::format("%#v", int64_t{-5}), "-5"},
        {rt::format("%#v", "q\"t"), "\"q\\\"t\""},
        {rt::format("%02x", 7u), "07"},
        {rt::format("%04d", -7), "-007"},
        {rt::format("%5v|", "ab"), "   ab|"},
        {rt::format("%#06x", 10u), "0x000a"},
        {rt::format("not a %v: $%v", Named{"ptr"}, 5), "not a ptr: $5"},
        {rt::format("&%v", 3), "&3"},
        {rt::format("%v", Code::A), "7"},
        {rt::format("%x|%#x|%s", std::span<const uint8_t>(bytes), std::span<const uint8_t>(bytes),
                    std::span<const uint8_t>(bytes.data(), 2)),
         "0102ff|0x0102ff|\x01\x02"},
        {rt::format("%v", std::span<const uint8_t>(bytes)), "[1 2 255]"},
        {rt::format("%v %#x %d", big, big, big), "18446744073709551616 0x10000000000000000 "
                                                 "18446744073709551616"},
        {rt::format("%q", "a\nb"), "\"a\\nb\""},
        {rt::format("100%%"), "100%"},
        {rt::format("%v %v", 1), "1 %!v(MISSING)"},
        {rt::format("%w", rt::Error("cause")), "cause"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

} // namespace common_format_test_cases
} // namespace
