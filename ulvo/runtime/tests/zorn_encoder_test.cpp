/*
 * Checks the encoder against fixed hex strings. Typed calls add elements to a Zornizer, and Bytes
 * or Packed reads them out; the whole-value Zornize is checked against a shared table of named
 * encodings, which is also decoded and written again. In the hex an element is a varint tag,
 * offset times 16 plus a type in the low four bits, and then its data. A pack gives the byte
 * length of its tags, then the tags, then the data they point into. No test leaves state for
 * another.
 */
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_shared_cases.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/tests/zorn_types.h"
#include "ulvo/runtime/zorn/bigint.h"
#include "ulvo/runtime/zorn/dezornizer.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace z = ulvo::runtime::zorn;
using zorn_test::hex;
using zorn_test::hexs;

namespace {

struct TypedCase {
    const char* name;
    std::function<void(z::Zornizer&)> op;
    const char* expected;
};

TEST(ZornEncoder, TypedOperationsWriteOneElement) {
    // The table captures doc, empty and two_pow_64 by reference, so they must outlive the loop
    // that runs it. doc is written as 0d 2f 06 15 6b 03 01: 2f announces two bytes of tags, 06 is
    // the key at offset 0, 15 the stored value at offset 1, and the data is "k" followed by the
    // stored 03 01.
    z::Document doc;
    doc.SetRaw("k", z::Raw(hex("0301")));
    z::Zornizer empty;
    z::BigInt two_pow_64 = z::BigInt(1) << 64;
    const TypedCase cases[] = {
        {"unsigned 300", [](z::Zornizer& e) { e.ZornizeUint(300); }, "03012c"},
        {"unsigned 0", [](z::Zornizer& e) { e.ZornizeUint(0); }, "03"},
        {"unsigned max", [](z::Zornizer& e) { e.ZornizeUint(UINT64_MAX); }, "03ffffffffffffffff"},
        {"signed -1", [](z::Zornizer& e) { e.ZornizeInt(-1); }, "0401"},
        {"signed 0", [](z::Zornizer& e) { e.ZornizeInt(0); }, "03"},
        {"signed min", [](z::Zornizer& e) { e.ZornizeInt(INT64_MIN); }, "048000000000000000"},
        {"true", [](z::Zornizer& e) { e.ZornizeBool(true); }, "02"},
        {"false", [](z::Zornizer& e) { e.ZornizeBool(false); }, "01"},
        {"null", [](z::Zornizer& e) { e.ZornizeNull(); }, "00"},
        {"text ab", [](z::Zornizer& e) { e.ZornizeString("ab"); }, "066162"},
        {"empty text", [](z::Zornizer& e) { e.ZornizeString(""); }, "06"},
        {"float64 1.0", [](z::Zornizer& e) { e.ZornizeFloat64(1.0); }, "073ff0000000000000"},
        {"float32 1.0", [](z::Zornizer& e) { e.ZornizeFloat32(1.0f); }, "073f800000"},
        {"bytes", [](z::Zornizer& e) { e.ZornizeBytes(hex("0005")); }, "060005"},
        {"raw", [](z::Zornizer& e) { e.ZornizeRaw(z::Raw(hex("0307"))); }, "050307"},
        {"absent raw", [](z::Zornizer& e) { e.ZornizeRaw(z::Raw()); }, "0500"},
        {"document", [&](z::Zornizer& e) { e.ZornizeDocument(&doc); }, "0d2f06156b0301"},
        {"empty document",
         [](z::Zornizer& e) {
             // d is gone when the loop reads e.Bytes(), so the row relies on the encoder keeping
             // no pointer to it after the call. The two rows with a local BigInt do the same.
             z::Document d;
             e.ZornizeDocument(&d);
         },
         "0d0f"},
        {"absent document", [](z::Zornizer& e) { e.ZornizeDocument(nullptr); }, "00"},
        {"packed empty", [&](z::Zornizer& e) { e.ZornizePacked(&empty); }, "0e0f"},
        {"packed absent", [](z::Zornizer& e) { e.ZornizePacked(nullptr); }, "00"},
        {"big zero",
         [](z::Zornizer& e) {
             z::BigInt v;
             e.ZornizeBigInt(&v);
         },
         "03"},
        {"big -300",
         [](z::Zornizer& e) {
             // A negative number is written as its magnitude under type 4: 300 is 01 2c, so -300
             // becomes 04 01 2c. INT64_MIN gives the magnitude 2^63, which int64_t itself cannot
             // hold.
             z::BigInt v(-300);
             e.ZornizeBigInt(&v);
         },
         "04012c"},
        {"big 2^64", [&](z::Zornizer& e) { e.ZornizeBigInt(&two_pow_64); }, "03010000000000000000"},
        {"big absent", [](z::Zornizer& e) { e.ZornizeBigInt<z::BigInt>(nullptr); }, "00"},
        {"any word", [](z::Zornizer& e) { ASSERT_TRUE(e.ZornizeAny(z::Any(hex("0661")))); },
         "0661"},
        {"any ignores the tag's offset",
         [](z::Zornizer& e) { ASSERT_TRUE(e.ZornizeAny(z::Any(hex("1661")))); }, "0661"},
        {"any pack", [](z::Zornizer& e) { ASSERT_TRUE(e.ZornizeAny(z::Any(hex("0e1f0307")))); },
         "0e1f0307"},
        {"absent any", [](z::Zornizer& e) { ASSERT_TRUE(e.ZornizeAny(z::Any())); }, "00"},
    };
    for (const auto& c : cases) {
        z::Zornizer e;
        c.op(e);
        EXPECT_EQ(e.count(), 1u) << c.name;
        EXPECT_EQ(hexs(e.Bytes()), c.expected) << c.name;
    }
}

TEST(ZornEncoder, PackBytesWritesEachByteWithOneDataByte) {
    // With this option bytes become a pack with one PosInt per byte: tags 03 and 13 for offsets 0
    // and 1, then the data 00 05. The zero byte keeps its data byte, where ZornizeUint(0) writes
    // none.
    auto e = z::NewZornizer({z::WithPackBytes()});
    e.ZornizeBytes(hex("0005"));
    EXPECT_EQ(hexs(e.Bytes()), "0e2f03130005");
}

TEST(ZornEncoder, ReadOutsOfEmptySingleAndSeveral) {
    z::Zornizer e;
    EXPECT_EQ(hexs(e.Bytes()), "00");
    EXPECT_EQ(hexs(e.Packed()), "0e0f");

    e.ZornizeUint(7);
    // A single element comes out of Bytes bare, while Packed still wraps it: 0e, then 1f for one
    // byte of tags, then tag 03 and data 07.
    EXPECT_EQ(hexs(e.Bytes()), "0307");
    EXPECT_EQ(hexs(e.Packed()), "0e1f0307");
    // Reading out leaves the encoder as it was.
    EXPECT_EQ(hexs(e.Bytes()), "0307");

    e.ZornizeString("x");
    EXPECT_EQ(hexs(e.Bytes()), "0e2f031607"
                               "78");
    EXPECT_EQ(e.Bytes(), e.Packed());
}

TEST(ZornEncoder, NestedPackedKeepsOffsetsPerCompound) {
    // The record (5, [7], "x") by hand: offsets restart in the nested body.
    z::Zornizer list;
    list.ZornizeUint(7);
    z::Zornizer rec;
    rec.ZornizeUint(5);
    // The nested pack adds three data bytes, 1f 03 07, after the 05 at offset 0; its type 0e sits
    // in the outer tag 1e. The text therefore starts at offset 4 and gets tag 46.
    rec.ZornizePacked(&list);
    rec.ZornizeString("x");
    EXPECT_EQ(hexs(rec.Packed()), "0e3f031e46051f030778");
}

TEST(ZornEncoder, LongHeadsUseTwoByteTags) {
    z::Zornizer e;
    // Each number takes one data byte, so the value i sits at offset i - 1. A one-byte tag reaches
    // offset 7 (7 * 16 + 3 = 115); from offset 8 on the tag passes 127 and needs a second byte.
    for (uint64_t i = 1; i <= 100; ++i) {
        e.ZornizeUint(i);
    }
    auto bytes = e.Packed();
    // One type byte, two bytes for the length of the tags, 8 one-byte and 92 two-byte tags (192
    // bytes) and 100 data bytes make 295. The length is 192 * 16 + 15 = 3087, the varint 8f 18.
    EXPECT_EQ(bytes.size(), 295u);
    EXPECT_EQ(hexs(std::span(bytes).first(8)), "0e8f180313233343");
    // The ninth element's data starts at offset 8: tag 83 01.
    EXPECT_EQ(hexs(std::span(bytes).subspan(11, 2)), "8301");
}

TEST(ZornEncoder, AnyWithUnreadableTagFailsAndWritesNothing) {
    // The first two inputs end while a tag byte is still due. The other two do not fit 64 bits:
    // nine bytes carry 63 bits, so a tenth may add only 0 or 1, yet one input has 02 there and the
    // other goes on to an eleventh byte.
    struct Case {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", "malformed tag: varint terminated prematurely"},
        {"80", "malformed tag: varint terminated prematurely"},
        {"ffffffffffffffffff02", "malformed tag: varint overflows 64-bit integer"},
        {"ffffffffffffffffffff01", "malformed tag: varint overflows 64-bit integer"},
    };
    for (const auto& c : cases) {
        z::Zornizer e;
        // With one element already present, the last check can tell a failed call that adds
        // nothing from one that leaves a partial element or clears the encoder.
        e.ZornizeUint(1);
        auto r = e.ZornizeAny(z::Any(hex(c.bytes)));
        ASSERT_FALSE(r) << c.bytes;
        EXPECT_EQ(r.error().text(), c.text);
        EXPECT_TRUE(r.error().is(z::ErrorKind::MalformedTag));
        EXPECT_EQ(hexs(e.Bytes()), "0301") << "earlier elements stay";
    }
}

TEST(ZornEncoder, DocumentKeysSortedBytewiseAndReplaced) {
    z::Document doc;
    // Keys go in unsorted and b goes in twice, so the order and the replacement seen below are the
    // document's own doing. Six calls leave five entries.
    doc.SetRaw("b", z::Raw(hex("0301")));
    doc.SetRaw("ab", z::Raw(hex("0302")));
    doc.SetRaw("a", z::Raw(hex("0303")));
    doc.SetRaw("\xff", z::Raw(hex("0304")));
    doc.SetRaw("b", z::Raw(hex("0305"))); // replaces
    doc.SetRaw("none", z::Raw());         // absent bytes are written as Null
    EXPECT_EQ(doc.Size(), 5u);
    ASSERT_NE(doc.GetRaw("b"), nullptr);
    EXPECT_EQ(hexs(doc.GetRaw("b")->bytes()), "0305");
    EXPECT_EQ(doc.GetRaw("c"), nullptr);
    // a, ab, b, none, ff: a proper prefix first, high bytes last.
    EXPECT_EQ(hexs(doc.Bytes()), hexs(hex("0d ff01 06 15 36 55 76 8501 a601 e501 f601 8502"
                                          "61 0303 6162 0302 62 0305 6e6f6e65 00 ff 0304")));
    auto d = z::NewDezornizer(doc.Bytes());
    ASSERT_TRUE(d);
    auto back = d->DezornizeDocument();
    ASSERT_TRUE(back && *back);
    std::vector<std::string> keys;
    for (const auto& [k, v] : (*back)->entries()) {
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "ab", "b", "none", "\xff"}));
    EXPECT_EQ(hexs((*back)->GetRaw("none")->bytes()), "00");
}

// The runtime side of every shared encoding: the value the case names.
struct RuntimeCase {
    std::string_view name;
    std::function<tl::expected<z::Buffer, z::Error>()> encode;
    // Decodes into the value's type and writes it again.
    std::function<std::string(std::span<const uint8_t>)> round_trip;
};

// The value moves into shared storage because encode runs after this function has returned.
// round_trip reads into a fresh T, so a field that was not read cannot be hidden by the original
// value. A failure in either direction comes back as text starting with "error: ", which equals no
// hex string.
template <class T> RuntimeCase runtime_case(std::string_view name, T value) {
    auto shared = std::make_shared<T>(std::move(value));
    return RuntimeCase{name, [shared] { return z::Zornize(*shared); },
                       [](std::span<const uint8_t> bytes) -> std::string {
                           T back{};
                           if (auto r = z::Dezornize(&back, bytes); !r) {
                               return "error: " + r.error().text();
                           }
                           auto again = z::Zornize(back);
                           return again ? hexs(*again) : "error: " + again.error().text();
                       }};
}

TEST(ZornEncoder, SharedEncodingsAreWrittenAndRead) {
    z::Document doc_a;
    doc_a.SetRaw("a", z::Raw(hex("0305")));
    z::Document doc_k;
    doc_k.SetRaw("k", z::Raw(hex("0301")));
    const RuntimeCase runtime[] = {
        runtime_case("unsigned 300", uint64_t{300}),
        runtime_case("unsigned 0 (16 bits or wider)", uint16_t{0}),
        runtime_case("signed -1", int64_t{-1}),
        runtime_case("signed -300", int32_t{-300}),
        runtime_case("true", true),
        runtime_case("false", false),
        runtime_case("absent optional", std::optional<uint64_t>()),
        runtime_case("text hi", std::string("hi")),
        runtime_case("text ab", std::string("ab")),
        runtime_case("empty text", std::string()),
        runtime_case("float64 1.0", 1.0),
        runtime_case("float32 1.0", 1.0f),
        runtime_case("empty list", std::vector<uint64_t>()),
        runtime_case("list of unsigned 1, 300", std::vector<uint64_t>{1, 300}),
        runtime_case("list of unsigned 1, 2", std::vector<uint32_t>{1, 2}),
        runtime_case("document a -> unsigned 5", doc_a),
        runtime_case("document k -> stored 03 01", doc_k),
        runtime_case("empty document", z::Document()),
        runtime_case("record (unsigned 5, list [7], text x)", zorn_test::NumListText{5, {7}, "x"}),
        runtime_case("record (unsigned 5, text x)", zorn_test::NumText{5, "x"}),
        runtime_case("map text to unsigned b -> 1, a -> 2",
                     std::map<std::string, uint64_t>{{"b", 1}, {"a", 2}}),
        runtime_case("byte string 01 02", std::vector<uint8_t>{1, 2}),
    };
    // The shared table drives the loop: a shared case without a runtime value fails, while an
    // entry found only in runtime would simply not be run.
    for (const auto& shared : zorn_test::kSharedCases) {
        const RuntimeCase* match = nullptr;
        for (const auto& r : runtime) {
            if (r.name == shared.name) {
                match = &r;
            }
        }
        ASSERT_NE(match, nullptr) << shared.name;
        auto bytes = match->encode();
        ASSERT_TRUE(bytes) << shared.name;
        auto expected = hexs(hex(shared.hex));
        EXPECT_EQ(hexs(*bytes), expected) << shared.name;
        EXPECT_EQ(match->round_trip(hex(shared.hex)), expected) << shared.name;
    }
}

TEST(ZornEncoder, EightBitZeroHasNoDataByte) {
    // Unlike the tool's codec, every zero is a bare PosInt.
    EXPECT_EQ(hexs(*z::Zornize(uint8_t{0})), "03");
    EXPECT_EQ(hexs(*z::Zornize(int8_t{-1})), "0401");
    EXPECT_EQ(hexs(*z::Zornize(int8_t{-128})), "0480");
    EXPECT_EQ(hexs(*z::Zornize(uint8_t{255})), "03ff");
}

} // namespace
