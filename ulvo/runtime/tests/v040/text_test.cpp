/*
 * Checks the runtime's operations on strings and byte strings: ordering, size, element reads and
 * writes, slicing, merging and hexadecimal text. Both overloads of shown turn an outcome into one
 * string, either the hex of the encoded value or the error's kind and message, so successes and
 * failures can share one table. In that hex a leading 06 marks text or bytes, and a lone 00 is an
 * absent byte string.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/values/text.h"

namespace vl = ulvo::runtime::v040::values;
using ulvo::runtime::zorn::Buffer;
using vl::Value;
using zorn_test::hexs;

namespace {
namespace v040_text_test {

std::string shown(const vl::ValueResult& r) {
    if (!r) {
        return r.error()->kind + ": " + r.error()->error;
    }
    return hexs(vl::Encode(*r));
}

std::string shown(const vl::Exception& e) {
    return e ? e->kind + ": " + e->error : "ok";
}

TEST(V040Text, OrderAndSize) {
    // The row "\xff" against "a" gives 1 because bytes compare as unsigned; as signed chars 0xff
    // would be -1 and sort first.
    const std::tuple<const char*, const char*, int> cases[] = {
        {"ab", "abc", -1}, {"abd", "abc", 1}, {"", "", 0}, {"b", "abc", 1}, {"\xff", "a", 1},
    };
    for (const auto& [a, b, want] : cases) {
        EXPECT_EQ(vl::TextCompare(vl::NewString(a), vl::NewString(b)), want) << a << " " << b;
    }
    EXPECT_EQ(vl::TextSize(vl::NewString("h\xc3\xa9")), 3u); // bytes, not characters
    EXPECT_EQ(vl::TextCompare(vl::AbsentBytes(), vl::NewBytes({})), 0);
}

TEST(V040Text, IndexAndSlice) {
    Value s = vl::NewString("a\xe9z");
    EXPECT_EQ(shown(vl::GetIdx(s, 0)), "0661");
    EXPECT_EQ(shown(vl::GetIdx(s, 1)), "06c3a9"); // the byte as a code point
    EXPECT_EQ(shown(vl::GetIdx(s, 3)), "builtin.AccessError: invalid string index: out of bounds");
    EXPECT_EQ(shown(vl::GetIdx(vl::NewBytes({7}), 1)),
              "builtin.AccessError: invalid bytes index: out of bounds");

    // The rows run in order on one string. The three refused writes must leave it untouched, since
    // the final bytes 61 e9 71 show only the last write, q at index 2.
    const std::tuple<uint64_t, Value, const char*> sets[] = {
        {3, vl::NewString("q"), "builtin.AccessError: invalid string index: out of bounds"},
        {0, vl::NewBytes({1}), "builtin.TypeError: invalid element: not string"},
        {0, vl::NewString("qq"), "builtin.ValueError: invalid element: must have size of 1"},
        {2, vl::NewString("q"), "ok"},
    };
    Value alias = s;
    for (const auto& [i, e, want] : sets) {
        EXPECT_EQ(shown(vl::SetIdx(s, i, e)), want);
    }
    EXPECT_EQ(hexs(vl::Encode(alias)), "0661e971"); // changed in place

    // The end is exclusive and may equal the start; an end before the start or past the length of
    // 3 is refused.
    EXPECT_EQ(shown(vl::Slice(s, 1, 1)), "06");
    EXPECT_EQ(shown(vl::Slice(s, 2, 1)), "builtin.AccessError: invalid slice index: out of bounds");
    EXPECT_EQ(shown(vl::Slice(s, 0, 4)), "builtin.AccessError: invalid slice index: out of bounds");

    // A byte-string slice shares the buffer: a write through it is seen by the whole.
    Value b = vl::NewBytes({1, 2, 3, 4});
    // The part covers indexes 1 and 2, so its index 1 is index 2 of the whole: 01 02 03 04 becomes
    // 01 02 09 04.
    Value part = *vl::Slice(b, 1, 3);
    ASSERT_EQ(vl::SetIdx(part, 1, vl::NewBytes({9})), nullptr);
    EXPECT_EQ(hexs(vl::Encode(b)), "0601020904");
    EXPECT_EQ(shown(vl::SetIdx(b, 0, vl::NewString("x"))),
              "builtin.TypeError: invalid element: not bytes");
    EXPECT_EQ(shown(vl::Slice(vl::AbsentBytes(), 0, 0)), "00"); // absent stays absent
}

TEST(V040Text, MergeAndHex) {
    EXPECT_EQ(shown(vl::Merge(vl::NewString("ab"), vl::NewString("c"))), "06616263");
    EXPECT_EQ(shown(vl::Merge(vl::NewString("ab"), vl::NewBytes({}))),
              "builtin.TypeError: merge value is not string");
    EXPECT_EQ(shown(vl::Merge(vl::AbsentBytes(), vl::AbsentBytes())), "06"); // present
    EXPECT_EQ(shown(vl::Merge(vl::NewBytes({1}), vl::NewString("a"))),
              "builtin.TypeError: merge value is not bytes");
    ulvo::runtime::Bytes32 id{};
    id[0] = 0xAB;
    id[31] = 0x01;
    Value h = vl::Hex(Value::Identifier(id));
    EXPECT_EQ(h.ref<vl::StringRecord>().val, "ab" + std::string(60, '0') + "01");
}

} // namespace v040_text_test
} // namespace
