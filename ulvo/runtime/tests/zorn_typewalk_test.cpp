/*
 * Tests reading zorn wire bytes into typed C++ targets. Most cases are table rows: into decodes a
 * hex string into a target that may hold a starting value, then writes the target out again, and
 * check compares that hex or the error text with the expected string. Tests that look at error
 * kinds, causes or the target's state after a failure call z::Dezornize directly. In the wire
 * bytes the low four bits of a tag give the type; inside a pack or document the bits above it give
 * an element's offset.
 */
#include <complex>
#include <limits>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/tests/zorn_types.h"
#include "ulvo/runtime/zorn/bigint.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace z = ulvo::runtime::zorn;
using zorn_test::hex;
using zorn_test::hexs;

namespace {

// Decodes into a T that starts as `start`; shows the result written again, or the error.
template <class T>
std::string into(std::string_view bytes, T start = T{},
                 std::initializer_list<z::Option> opts = {}) {
    // Moved, since some targets, such as std::unique_ptr, cannot be copied.
    T target = std::move(start);
    auto r = z::Dezornize(&target, hex(bytes), opts);
    if (!r) {
        return "error: " + r.error().text();
    }
    // Written without opts, so a map read from a document under WithDocStrMaps shows up here in
    // its pack form.
    auto again = z::Zornize(target);
    return again ? hexs(*again) : "unwritable";
}

struct Case {
    const char* name;
    std::string got;
    std::string expected;
};

void check(std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        std::string expected = c.expected;
        if (expected.rfind("error", 0) != 0) {
            // Passing the expected hex through hex and hexs gives it the same form as got, so rows
            // may group bytes with spaces.
            expected = hexs(hex(expected));
        }
        EXPECT_EQ(c.got, expected) << c.name;
    }
}

// The wire type carries an integer's sign, 03 for zero and up and 04 for below zero, and a
// big-endian magnitude follows. So 04012c is -(256 + 44) = -300, and 048000 is -32768, which
// int16_t holds, while 038000 is +32768, which it does not. Floats are not converted between
// widths: a 4-byte payload is refused for double and an 8-byte one for float.
TEST(ZornTypeWalk, ScalarTargets) {
    check({
        {"Null leaves text unchanged", into<std::string>("00", "keep"), "066b656570"},
        {"text", into<std::string>("066869"), "066869"},
        {"float64 from 4 bytes", into<double>("073f800000"),
         "error: incompatible wire: malformed data for 64-bit float"},
        {"float32 from 8 bytes", into<float>("073ff0000000000000"),
         "error: incompatible wire: malformed data for 32-bit float"},
        {"float32 not a number", into<float>("077fc00000"),
         "error: incompatible value error: float is not a number"},
        {"float from posint", into<double>("0301"),
         "error: incompatible wire: unexpected wiretype 'posint'. expected one of: {null, float}"},
        {"float64", into<double>("073ff0000000000000"), "073ff0000000000000"},
        {"16-bit excess", into<uint16_t>("03010203"),
         "error: incompatible value error: excess data for 16-bit integer"},
        {"32-bit signed excess", into<int32_t>("040102030405"),
         "error: incompatible value error: excess data for 32-bit integer"},
        {"16-bit signed overflow", into<int16_t>("038000"),
         "error: incompatible value error: overflow for signed integer"},
        {"16-bit signed minimum", into<int16_t>("048000"), "048000"},
        {"enum", into<zorn_test::Level>("04012c"), "04012c"},
        {"named 8-bit value", into<zorn_test::Tone>("03c8"), "03c8"},
        {"bool", into<bool>("02"), "02"},
        {"big integer", into<z::BigInt>("0400ff"), "04ff"},
        {"big integer Null keeps the target", into<z::BigInt>("00", z::BigInt(7)), "0307"},
        {"unsupported target", into<std::complex<double>>("03"),
         "error: incompatible value error: unsupported type: complex128 [complex128]"},
    });
}

// Containers whose initialisers fill them before a read.
struct Preset {
    // The starting entries, 9 here and z in the map, show whether a read replaces or appends:
    // reading 1, 2 must give 1, 2 and not 9, 1, 2.
    std::vector<uint64_t> list = {9};
    std::map<std::string, uint64_t> counts = {{"z", 1}};
};
// Fields are matched with wire elements in the order listed here, list first and counts second.
ULVO_ZORN_RECORD(Preset, ULVO_ZORN_FIELD(list), ULVO_ZORN_FIELD(counts))

TEST(ZornTypeWalk, ListsArraysAndMaps) {
    using Counts = std::map<std::string, uint64_t>;
    // In 0e2f03130102, 0e is a pack, 2f says the head is 2 bytes long, and head bytes 03 and 13
    // place posints at body offsets 0 and 1; the body is 01 02. An element ends where the next
    // begins, so a posint with no bytes is 0. A map is a pack of alternating keys and values,
    // which makes an odd count an error. A fixed array needs at least its own number of elements
    // and is zeroed by a top-level Null, whereas a list keeps what it held.
    check({
        {"list", into<std::vector<uint64_t>>("0e2f03130102"), "0e2f03130102"},
        {"array of three from two", into<std::array<uint64_t, 3>>("0e2f03130102"),
         "error: insufficient data in wire for decode"},
        {"array of one ignores the rest", into<std::array<uint64_t, 1>>("0e2f03130102"),
         "0e1f0301"},
        {"array from Null is zero", into<std::array<uint64_t, 2>>("00", {4, 5}), "0e2f0303"},
        {"list from word", into<std::vector<uint64_t>>("0601"),
         "error: incompatible wire: unexpected wiretype 'word'. expected one of: {null, pack}"},
        {"Null list keeps the target", into<std::vector<uint64_t>>("00", {9}), "0e1f0309"},
        {"optional list from Null", into<std::optional<std::vector<uint64_t>>>("00"), "00"},
        {"optional list, empty", into<std::optional<std::vector<uint64_t>>>("0e0f"), "0e0f"},
        {"bytes from a pack", into<std::vector<uint8_t>>("0e2f03130102"), "060102"},
        {"byte array", into<std::array<uint8_t, 2>>("060102"), "060102"},
        {"byte array wrong length", into<std::array<uint8_t, 3>>("060102"),
         "error: incompatible wire: mismatched data length for byte array"},
        {"byte array from empty word keeps the target", into<std::array<uint8_t, 2>>("06", {7, 7}),
         "060707"},
        {"named byte array", into<std::array<zorn_test::Tone, 2>>("0601c8"), "0601c8"},
        {"named byte list, empty word is absent",
         into<std::optional<std::vector<zorn_test::Tone>>>("06"), "00"},
        {"plain byte list, empty word is present", into<std::optional<std::vector<uint8_t>>>("06"),
         "06"},
        {"map", into<Counts>("0e4f0613263361026201"), "0e4f0613263361026201"},
        {"later equal key replaces", into<Counts>("0e4f06132633 61 01 61 02"), "0e2f06136102"},
        {"odd element count", into<Counts>("0e3f061326 61 01 62"),
         "error: insufficient data in wire for decode"},
        {"map from a document", into<Counts>("0d2f06156b0301"),
         "error: incompatible wire: unexpected wiretype 'document'. expected one of: {null, "
         "pack}"},
        {"map from a document with docStrMaps",
         into<Counts>("0d4f 06 15 36 45 6b 0301 6e 00", {}, {z::WithDocStrMaps()}),
         "0e4f06132633 6b 01 6e"},
        {"document", into<z::Document>("0d2f06156b0301"), "0d2f06156b0301"},
        {"reference", into<std::unique_ptr<uint64_t>>("0305"), "0305"},
        {"reference from Null", into<std::optional<uint64_t>>("00"), "00"},
        {"list of references with a Null",
         into<std::vector<std::optional<uint64_t>>>("0e2f0003 05"), "0e2f0003 05"},
        {"raw", into<z::Raw>("050307"), "050307"},
        {"raw from Null", into<z::Raw>("00"),
         "error: incompatible wire: unexpected wiretype 'null'. expected one of: {raw}"},
        {"any", into<z::Any>("0e1f0307"), "0e1f0307"},
        {"read lists and maps replace an initialiser's entries",
         into<Preset>("0e2f0e5e 2f03130102 2f06136102"), "0e2f0e5e 2f03130102 2f06136102"},
        {"read empty lists and maps too", into<Preset>("0e2f0e1e 0f 0f"), "0e2f0e1e0f0f"},
        {"a Null field keeps the initialiser's entries", into<Preset>("0e2f0000"),
         "0e2f0e3e 1f0309 2f06137a01"},
        {"document maps replace them as well",
         into<Preset>("0e2f0e5d 2f03130102 2f0615610302", {}, {z::WithDocStrMaps()}),
         "0e2f0e5e 2f03130102 2f06136102"},
    });
}

// Head byte 10 in 0e2f0310 01 is type 0 at offset 1, so that element is Null; a posint of zero
// would have been 13. A list of std::optional accepts a Null element because it can hold the
// absence, which the element types here cannot.
TEST(ZornTypeWalk, NullElementsAreErrors) {
    // Only a Null at the top level means "leave the target unchanged".
    check({
        {"list", into<std::vector<uint64_t>>("0e2f0310 01", {7}),
         "error: incompatible wire: nil value"},
        {"array", into<std::array<bool, 2>>("0e2f0200"), "error: incompatible wire: nil value"},
        {"map value", into<std::map<std::string, std::string>>("0e2f0610 61"),
         "error: incompatible wire: nil value"},
        {"map key", into<std::map<std::string, uint64_t>>("0e2f0003 05"),
         "error: incompatible wire: nil value"},
        {"byte pack", into<std::vector<uint8_t>>("0e2f0310 01"),
         "error: incompatible wire: nil value"},
        {"list of lists", into<std::vector<std::vector<uint64_t>>>("0e1f0e 2f0300"),
         "error: incompatible wire: nil value"},
    });
}

TEST(ZornTypeWalk, RecordFields) {
    using zorn_test::Outer;
    using zorn_test::Pair;
    // Fields are taken by position, so surplus elements are dropped, but a missing or Null
    // uint64_t field is an error. Each record level adds its own label, so one failure can name
    // both Outer.inner and Pair.second.
    check({
        {"record", into<Pair>("0e2f03130102"), "0e2f03130102"},
        {"extra elements ignored", into<Pair>("0e3f031323010203"), "0e2f03130102"},
        {"record from Null keeps the target", into<Pair>("00", {1, 2}), "0e2f03130102"},
        {"record from a document", into<Pair>("0d0f"),
         "error: incompatible wire: unexpected wiretype 'document'. expected one of: {null, "
         "pack}"},
        {"missing field", into<Pair>("0e1f0307"),
         "error: incompatible wire: struct field [Pair.second <uint64>]: insufficient data in "
         "wire for decode"},
        {"Null field", into<Pair>("0e2f0310 07"),
         "error: incompatible wire: struct field [Pair.second <uint64>]: nil value"},
        {"nested record labels every level", into<Outer>("0e2f061e 61 1f0307"),
         "error: incompatible wire: struct field [Outer.inner <Pair>]: incompatible wire: struct "
         "field [Pair.second <uint64>]: insufficient data in wire for decode"},
        {"skipped fields are not read", into<zorn_test::Partial>("0e2f03160174"), "0e2f03160174"},
    });

    // The wire holds only 7, so the first field can be read and the second cannot. Starting from
    // 1, 2 would make a partial write visible as 7, 2.
    Pair p{1, 2};
    auto missing = z::Dezornize(&p, hex("0e1f0307"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(z::ErrorKind::StructField));
    EXPECT_TRUE(missing.error().is(z::ErrorKind::InsufficientWire));
    EXPECT_EQ(p, (Pair{1, 2})) << "the target is written only after the whole value";

    auto null_field = z::Dezornize(&p, hex("0e2f0310 07"));
    ASSERT_FALSE(null_field);
    // Unlike the missing field above, a nil value does not show through the label's own kind;
    // callers have to look at cause().
    EXPECT_FALSE(null_field.error().is(z::ErrorKind::NilValue));
    ASSERT_NE(null_field.error().cause(), nullptr);
    EXPECT_TRUE(null_field.error().cause()->is(z::ErrorKind::NilValue));
}

struct DocRecord {
    uint64_t id = 0;
    std::string label;
    uint64_t absent = 5;
    bool operator==(const DocRecord&) const = default;
};
// The tag makes i the document key for id, while label and absent use their field names. Error
// texts still name the member, as in DocRecord.id.
ULVO_ZORN_RECORD(DocRecord, ULVO_ZORN_FIELD_TAG(id, "i"), ULVO_ZORN_FIELD(label),
                 ULVO_ZORN_FIELD(absent))

TEST(ZornTypeWalk, RecordsFromDocuments) {
    z::Document doc;
    ASSERT_TRUE(doc.Set("i", uint64_t{9}));
    ASSERT_TRUE(doc.Set("label", std::string("x")));
    DocRecord r;
    ASSERT_TRUE(z::Dezornize(&r, doc.Bytes(), {z::WithDocStructs()}));
    EXPECT_EQ(r, (DocRecord{9, "x", 5})) << "a missing key leaves the field as made";

    // r.label holds x from the read above, so the check below sees a real change. A Null is
    // accepted here, where a Null uint64_t field in a pack is an error.
    doc.SetRaw("label", z::Raw(hex("00")));
    ASSERT_TRUE(z::Dezornize(&r, doc.Bytes(), {z::WithDocStructs()}));
    EXPECT_EQ(r.label, "") << "Null stores the zero value";

    doc.SetRaw("i", z::Raw(hex("0661")));
    auto bad = z::Dezornize(&r, doc.Bytes(), {z::WithDocStructs()});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "incompatible wire: struct field [DocRecord.id <uint64>]: "
                                  "incompatible wire: unexpected wiretype 'word'. expected one "
                                  "of: {null, posint}");

    // This failure is reported without a struct field label, unlike the wrong wire type above.
    doc.SetRaw("i", z::Raw(hex("")));
    auto tag = z::Dezornize(&r, doc.Bytes(), {z::WithDocStructs()});
    ASSERT_FALSE(tag);
    EXPECT_EQ(tag.error().text(), "malformed tag: varint terminated prematurely");
}

// Sees the element before any Null test.
struct NullAware {
    bool was_null = false;
    uint64_t value = 0;
    // The walk hands the element to this method even when it is Null, so the type decides for
    // itself what Null means.
    tl::expected<void, z::Error> Dezornize(z::Dezornizer& d) {
        // Recorded before the read and its error return, so it is set even when the read fails.
        was_null = d.IsNull();
        auto v = d.DezornizeUint64();
        if (!v) {
            return tl::unexpected(v.error());
        }
        value = *v;
        return {};
    }
};

TEST(ZornTypeWalk, SelfDecodingTypes) {
    NullAware n;
    ASSERT_TRUE(z::Dezornize(&n, hex("00")));
    EXPECT_TRUE(n.was_null);

    std::vector<NullAware> list;
    // The same head is a nil value error for a list of uint64_t. Here the second element, head
    // byte 10, reaches NullAware::Dezornize and the list keeps both entries.
    ASSERT_TRUE(z::Dezornize(&list, hex("0e2f0310 07")));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[0].was_null);
    EXPECT_EQ(list[0].value, 7u);
    EXPECT_TRUE(list[1].was_null);

    auto bad = z::Dezornize(&n, hex("0661"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(),
              "incompatible wire: unexpected wiretype 'word'. expected one of: {null, posint}");
}

TEST(ZornTypeWalk, TargetMustBeSettable) {
    auto r = z::Dezornize(static_cast<uint64_t*>(nullptr), hex("0301"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "object is not settable");
    EXPECT_TRUE(r.error().is(z::ErrorKind::ObjectNotSettable));
}

// Writes a filled Everything, reads it into a fresh one and writes that again; both the bytes and
// the values must agree. Several integers sit at the limit of their width, such as -128 in 8 bits
// and 65535 in 16.
TEST(ZornTypeWalk, EveryKindRoundTrips) {
    zorn_test::Everything v;
    v.flag = true;
    v.i8 = -128;
    v.i16 = -300;
    v.i32 = 70000;
    v.i64 = INT64_MIN + 1;
    v.u8 = 255;
    v.u16 = 65535;
    v.u32 = 1;
    v.u64 = UINT64_MAX;
    v.f32 = -0.5f;
    v.f64 = 1e300;
    v.text = "h\xc3\xa9";
    v.bytes = {0, 1, 2};
    v.word = {9, 8, 7, 6};
    v.pair = {1, 2};
    v.names = {"", "b"};
    v.tones = {zorn_test::Tone::High};
    v.counts = {{"a", 0}, {"b", 1}};
    v.flags = {{-5, {true}}, {3, {}}};
    // A present 0 and, on the next line, a present empty list must stay distinct from absent ones,
    // which are written as 00.
    v.maybe = 0;
    v.maybe_list = std::vector<uint64_t>{};
    v.pair_ref = std::make_unique<zorn_test::Pair>(zorn_test::Pair{3, 4});
    v.level = zorn_test::Level::Deep;
    v.big = z::BigInt("-123456789012345678901234567890");
    v.maybe_big = z::BigInt(0);
    v.doc.SetRaw("k", z::Raw(hex("0301")));
    v.raw = z::Raw(hex("0e0f"));
    v.any = z::Any(hex("0d0f"));
    v.outers = {{"o", {5, 6}}, {"", {}}};

    auto bytes = z::Zornize(v);
    ASSERT_TRUE(bytes);
    zorn_test::Everything back;
    auto r = z::Dezornize(&back, *bytes);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(hexs(*z::Zornize(back)), hexs(*bytes));
    EXPECT_TRUE(back == v);

    // Absent references stay absent; an absent Raw or Any is written as the encoding of
    // Null and reads back as that encoding.
    zorn_test::Everything empty;
    zorn_test::Everything empty_back;
    ASSERT_TRUE(z::Dezornize(&empty_back, *z::Zornize(empty)));
    EXPECT_EQ(hexs(empty_back.raw.bytes()), "00");
    EXPECT_EQ(hexs(empty_back.any.bytes()), "00");
    // The read side holds the byte 00 in raw and any, so the original gets the same byte before
    // the two are compared.
    empty.raw = z::Raw(hex("00"));
    empty.any = z::Any(hex("00"));
    EXPECT_TRUE(empty_back == empty);
}

} // namespace
