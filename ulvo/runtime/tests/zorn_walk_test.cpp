/*
 * Tests writing C++ values to zorn wire bytes, and the key order that map encoding rests on. enc
 * turns a value into hex or an error text for the table rows, whose expected hex goes through hex
 * and hexs so that it may contain spaces. Tests of what a failure leaves behind use a Zornizer or
 * a Document directly. SelfWriter, ComplexField and TaggedDoc supply special cases: a type that
 * encodes itself, a field of an unsupported kind, and a record with its own document key and a
 * skipped field.
 */
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <unordered_map>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/tests/zorn_types.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace z = ulvo::runtime::zorn;
using zorn_test::hex;
using zorn_test::hexs;

namespace {

template <class T> std::string enc(const T& v, std::initializer_list<z::Option> options = {}) {
    auto r = z::Zornize(v, options);
    return r ? hexs(*r) : "error: " + r.error().text();
}

// Writes `count` unsigned values, or fails when asked to.
struct SelfWriter {
    int count = 0;
    bool fail = false;
    // The number of values written decides the shape: none becomes Null, one stands bare as 0301,
    // and two come out as a pack.
    tl::expected<z::Zornizer, z::Error> Zornize() const {
        if (fail) {
            return tl::unexpected(z::IncompatibleValueError("own failure"));
        }
        z::Zornizer e;
        for (int i = 0; i < count; ++i) {
            e.ZornizeUint(static_cast<uint64_t>(i + 1));
        }
        return e;
    }
};

// Makes encoding fail from inside a record. The error names the field's type, complex64, and not
// ComplexField.
struct ComplexField {
    std::complex<float> c;
};
ULVO_ZORN_RECORD(ComplexField, ULVO_ZORN_FIELD(c))

struct TaggedDoc {
    uint64_t id = 0;
    std::string label;
    uint64_t skipped = 0;
};
ULVO_ZORN_RECORD(TaggedDoc, ULVO_ZORN_FIELD_TAG(id, "i"), ULVO_ZORN_FIELD(label),
                 ULVO_ZORN_SKIP(skipped))

TEST(ZornValueWalk, WritesEachKind) {
    // The omitted fields get nonzero values too, so 0e2f03160174, which holds just 1 and t, shows
    // that they are left out by rule and not for being empty.
    zorn_test::Partial partial;
    partial.shown = 1;
    partial.skipped = 2;
    partial.set_hidden(3);
    partial.tagged = "t";
    struct Case {
        const char* name;
        std::string got;
        const char* expected;
    } cases[] = {
        {"null reference", enc(std::optional<uint64_t>()), "00"},
        {"null unique_ptr", enc(std::unique_ptr<uint64_t>()), "00"},
        {"reference", enc(std::make_unique<uint64_t>(5)), "0305"},
        {"null list", enc(std::optional<std::vector<uint64_t>>()), "00"},
        {"list 1, 2", enc(std::vector<uint64_t>{1, 2}), "0e2f03130102"},
        {"empty list", enc(std::vector<uint64_t>()), "0e0f"},
        {"list of bools", enc(std::vector<bool>{true, false}), "0e2f0201"},
        {"record 5, x", enc(zorn_test::NumText{5, "x"}), "0e2f03160578"},
        {"record skips '-' and private fields", enc(partial), "0e2f03160174"},
        {"nested record", enc(zorn_test::Outer{"a", {1, 2}}), "0e2f061e 61 2f03130102"},
        {"map b -> 1, a -> 2", enc(std::map<std::string, uint64_t>{{"b", 1}, {"a", 2}}),
         "0e4f0613263361026201"},
        {"empty map", enc(std::map<std::string, uint64_t>()), "0e0f"},
        {"null map", enc(std::optional<std::map<std::string, uint64_t>>()), "00"},
        {"bytes", enc(std::vector<uint8_t>{1, 2}), "060102"},
        {"empty bytes", enc(std::vector<uint8_t>()), "06"},
        {"null bytes", enc(std::optional<std::vector<uint8_t>>()), "00"},
        {"byte array", enc(std::array<uint8_t, 2>{1, 2}), "060102"},
        {"named byte list",
         enc(std::vector<zorn_test::Tone>{zorn_test::Tone::Low, zorn_test::Tone::High}), "0601c8"},
        {"array of 16-bit", enc(std::array<uint16_t, 2>{1, 300}), "0e2f031301012c"},
        {"enum", enc(zorn_test::Level::Deep), "04012c"},
        {"raw", enc(z::Raw(hex("0307"))), "050307"},
        {"any", enc(z::Any(hex("0307"))), "0307"},
        {"big integer", enc(z::BigInt(-1)), "0401"},
        {"zornizable, two values", enc(SelfWriter{2}), "0e2f03130102"},
        {"zornizable, one value", enc(SelfWriter{1}), "0301"},
        {"zornizable, none", enc(SelfWriter{0}), "00"},
        {"zornizable inside a list", enc(std::vector<SelfWriter>{{1}, {0}}), "0e2f0310 01"},
        {"untyped nil", enc(nullptr),
         "error: incompatible value error: unsupported type: cannot encode untyped nil"},
        {"zornizable failing", enc(SelfWriter{1, true}),
         "error: incompatible value error: own failure"},
        {"unsupported kind", enc(ComplexField{}),
         "error: incompatible value error: unsupported type: complex64 [complex64]"},
        {"function", enc(std::function<void()>()),
         "error: incompatible value error: unsupported type: func [func]"},
    };
    for (const auto& c : cases) {
        std::string expected = c.expected;
        if (expected.rfind("error", 0) != 0) {
            expected = hexs(hex(expected));
        }
        EXPECT_EQ(c.got, expected) << c.name;
    }
}

TEST(ZornValueWalk, FailedElementLeavesNothingInTheParent) {
    z::Zornizer e;
    e.ZornizeUint(9);
    // The first element encodes well before the second fails. The parent must still hold just the
    // 9 written earlier, so a half-written list never shows in its bytes.
    auto r = e.Zornize(std::vector<SelfWriter>{{1}, {1, true}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "incompatible value error: own failure");
    EXPECT_EQ(hexs(e.Bytes()), "0309");
}

// Entries come out sorted by key value, whatever order the container iterates in. In the first row
// the keys are -2, 0 and 1: head bytes 04 11, 13 12 and 13 22 are the three key and value pairs,
// and the body is only 02 01, since false, true and 0 take no body bytes.
TEST(ZornValueWalk, MapKeysInValueOrder) {
    struct Case {
        const char* name;
        std::string got;
        const char* expected;
    } cases[] = {
        {"negative integers first",
         enc(std::unordered_map<int64_t, bool>{{1, true}, {-2, false}, {0, true}}),
         "0e6f04 11 13 12 13 22 02 01"},
        {"custom comparator does not change the order",
         enc(std::map<uint64_t, bool, std::greater<>>{{1, true}, {2, false}}),
         "0e4f03121321 01 02"},
        {"false before true", enc(std::map<bool, uint64_t>{{true, 1}, {false, 2}}),
         "0e4f01031213 02 01"},
        {"texts byte-wise, prefix first",
         enc(std::unordered_map<std::string, uint64_t>{{"\xff", 1}, {"ab", 2}, {"a", 3}}),
         "0e6f06 13 26 43 56 63 61 03 6162 02 ff 01"},
        {"float array keys",
         enc(std::map<std::array<float, 1>, uint64_t>{{{2.0f}, 1}, {{-1.0f}, 2}}),
         "0e5f0e637ed301 1f07bf800000 02 1f0740000000 01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, hexs(hex(c.expected))) << c.name;
    }
}

// A record key is refused by its type, even in an empty map, and inside an array the error names
// the record and not the array. A not-a-number is found only by looking at the values, and then
// the error names the whole array type.
TEST(ZornValueWalk, UnorderableKeysAreRefused) {
    struct Case {
        const char* name;
        std::string got;
        const char* expected;
    } cases[] = {
        {"record keys", enc(std::map<zorn_test::Pair, uint64_t>()),
         "error: incompatible value error: unsupported type: Pair [struct]"},
        {"array of record keys names the element",
         enc(std::map<std::array<zorn_test::Pair, 2>, uint64_t>()),
         "error: incompatible value error: unsupported type: Pair [struct]"},
        {"array key holding a not-a-number",
         enc(std::map<std::array<double, 2>, uint64_t>{
             {{1.0, std::numeric_limits<double>::quiet_NaN()}, 1}, {{0.0, 0.0}, 2}}),
         "error: incompatible value error: unsupported type: [2]float64 [array]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.name;
    }
    z::Zornizer e;
    ASSERT_FALSE(e.Zornize(std::map<zorn_test::Pair, uint64_t>{{{1, 2}, 3}}));
    // The failed map adds no value to the encoder, not even an empty one.
    EXPECT_EQ(e.count(), 0u);
}

// In the document row, head bytes 8501 are one varint: 5 + 128 = 133 = 8 * 16 + 5, a raw value at
// offset 8. The bytes before it are the key i (1), the value 0305 (2) and the key label (5).
TEST(ZornValueWalk, OptionsReachNestedCompounds) {
    // packBytes is inherited by the list's child encoder.
    EXPECT_EQ(enc(std::vector<std::vector<uint8_t>>{{7}}, {z::WithPackBytes()}),
              hexs(hex("0e1f0e 1f0307")));
    // docStructs: keys from the annotation or the field name, "-" left out, sorted.
    EXPECT_EQ(enc(TaggedDoc{5, "x", 9}, {z::WithDocStructs()}),
              hexs(hex("0d5f 06 15 36 8501 69 0305 6c6162656c 0678")));
    // docStrMaps applies to text-keyed maps only.
    EXPECT_EQ(enc(std::map<std::string, uint64_t>{{"a", 1}}, {z::WithDocStrMaps()}),
              hexs(hex("0d2f0615 61 0301")));
    EXPECT_EQ(enc(std::map<uint64_t, uint64_t>{{1, 2}}, {z::WithDocStrMaps()}),
              hexs(hex("0e2f0313 01 02")));
}

TEST(ZornValueWalk, DocumentFailuresWrapTheirCause) {
    z::Document doc;
    // A value that cannot be encoded must leave no k behind, which the size check below confirms.
    auto r = doc.Set("k", std::map<zorn_test::Pair, uint64_t>());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "document value could not be encoded for key 'k': incompatible "
                                "value error: unsupported type: Pair [struct]");
    EXPECT_TRUE(r.error().is(z::ErrorKind::IncompatibleValue));
    EXPECT_EQ(doc.Size(), 0u);

    ASSERT_TRUE(doc.Set("n", uint64_t{5}));
    EXPECT_EQ(hexs(doc.GetRaw("n")->bytes()), "0305");

    // Two layers wrap the cause here, the document's message with the key and the map's own in
    // front of it, and the error still answers to the innermost kind.
    auto m = z::Zornize(std::map<std::string, ComplexField>{{"c", {}}}, {z::WithDocStrMaps()});
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().text(),
              "could not encode into document: document value could not be encoded for key 'c': "
              "incompatible value error: unsupported type: complex64 [complex64]");
    EXPECT_TRUE(m.error().is(z::ErrorKind::IncompatibleValue));
}

TEST(ZornKeyOrder, ValueLtAndValueCmp) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(z::ValueLt(false, true));
    EXPECT_FALSE(z::ValueLt(true, false));
    EXPECT_FALSE(z::ValueLt(true, true));
    EXPECT_TRUE(z::ValueLt(int8_t{-1}, int8_t{0}));
    EXPECT_TRUE(z::ValueLt(uint64_t{1}, UINT64_MAX));
    // A not-a-number is less in neither direction, so by this test it looks tied with 1.0 and a
    // sort could not place it. KeySort refuses such keys instead, as the test below shows.
    EXPECT_FALSE(z::ValueLt(nan, 1.0));
    EXPECT_FALSE(z::ValueLt(1.0, nan));
    EXPECT_TRUE(z::ValueLt(std::string("a"), std::string("ab")));
    // Bytes compare as unsigned: z is 0x7a and comes before 0x80, which a signed char would read
    // as -128.
    EXPECT_TRUE(z::ValueLt(std::string("z"), std::string("\x80")));
    EXPECT_TRUE(z::ValueLt(std::array<int, 2>{1, 2}, std::array<int, 2>{1, 3}));
    EXPECT_FALSE(z::ValueLt(std::array<int, 2>{1, 2}, std::array<int, 2>{1, 2}));

    EXPECT_EQ(z::ValueCmp(false, true), -1);
    EXPECT_EQ(z::ValueCmp(true, true), 0);
    EXPECT_EQ(z::ValueCmp(2.0, 1.0), 1);
    EXPECT_EQ(z::ValueCmp(std::string("b"), std::string("a")), 1);
    // The first differing element decides, 1 against 2; the later 9 and 0 are not weighed.
    EXPECT_EQ(z::ValueCmp(std::array<uint8_t, 2>{1, 9}, std::array<uint8_t, 2>{2, 0}), -1);
}

// idx records where a key stood in the input, so the expected lists are input positions in sorted
// order. For 5, 1, 5, 1, 5 the ones stood at 1 and 3 and the fives at 0, 2 and 4; with ties
// reversed that gives 3, 1, 4, 2, 0.
TEST(ZornKeyOrder, KeySortOrderAndTies) {
    auto idxs = [](const auto& keys) {
        std::vector<int64_t> out;
        for (const auto& k : keys) {
            out.push_back(k.idx);
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<uint64_t> values;
        std::vector<int64_t> expected;
    } cases[] = {
        {"empty", {}, {}},
        {"one", {4}, {0}},
        {"3, 1, 2", {3, 1, 2}, {1, 2, 0}},
        {"ties come out in reverse input order", {5, 1, 5, 1, 5}, {3, 1, 4, 2, 0}},
        {"already sorted", {1, 2, 3, 4}, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        std::vector<z::Key<uint64_t>> keys;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            keys.push_back(z::NewKey(static_cast<int64_t>(i), c.values[i]));
        }
        auto sorted = z::KeySort(std::move(keys));
        ASSERT_TRUE(sorted) << c.name;
        EXPECT_EQ(idxs(*sorted), c.expected) << c.name;
    }

    // One key is enough to be refused, although a single key needs no comparison.
    std::vector<z::Key<std::array<float, 1>>> bad = {
        z::NewKey(0, std::array<float, 1>{std::numeric_limits<float>::quiet_NaN()})};
    auto r = z::KeySort(std::move(bad));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "incompatible value error: unsupported type: [1]float32 [array]");

    std::vector<std::string> texts = {"b", "", "ab", "a"};
    z::ValueSort(texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"", "a", "ab", "b"}));
}

} // namespace
