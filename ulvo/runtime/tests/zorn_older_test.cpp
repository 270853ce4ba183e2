/*
 * Checks the decoder in the older namespace against the current one: what it refuses, how it words
 * and classifies errors, and what it reads alike. Its narrower interface is pinned at compile time
 * by concepts, the rest by running short hex encodings through old::Dezornize for whole values or
 * through a decoder from old::NewDezornizer for single reads. In that hex 00 is a Null, 03 starts
 * a PosInt, 06 a Word and 0e a pack, whose tags come before its data.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/tests/zorn_types.h"
#include "ulvo/runtime/zorn/dezornizer.h"
#include "ulvo/runtime/zorn/older.h"

namespace z = ulvo::runtime::zorn;
namespace old = ulvo::runtime::zorn::older;
using zorn_test::hex;
using zorn_test::hexs;

namespace {

// The older decoder offers only the reads the 0.3.2 engine uses.
template <class D>
concept HasIsNull = requires(D d) {
    d.IsNull();
};
template <class D>
concept HasUnpacked = requires(D d) {
    d.Unpacked();
};
template <class D>
concept HasBool = requires(D d) {
    d.DezornizeBool();
};
template <class D>
concept HasBytes32 = requires(D d) {
    d.DezornizeBytes32();
};
// Holds only if all four width-specific reads compile; no decoder is built to find out.
template <class D>
concept HasWidths = requires(D d) {
    d.DezornizeUint64();
    d.DezornizeUint8();
    d.DezornizeInt64();
    d.DezornizeInt8();
};
static_assert(HasIsNull<z::Dezornizer> && HasUnpacked<z::Dezornizer> && HasBool<z::Dezornizer> &&
              HasBytes32<z::Dezornizer> && HasWidths<z::Dezornizer>);
static_assert(!HasIsNull<old::Dezornizer> && !HasUnpacked<old::Dezornizer> &&
              !HasBool<old::Dezornizer> && !HasBytes32<old::Dezornizer> &&
              !HasWidths<old::Dezornizer>);

// Turns three outcomes into one string so that a table can list them side by side: the hex of the
// bytes, "absent" for a read that succeeds on a Null, or the error text after "error: ". The input
// must be one that NewDezornizer accepts, as its result is used without a check.
std::string bytes_of(std::string_view input, std::initializer_list<z::Option> options = {}) {
    auto in = hex(input);
    auto d = old::NewDezornizer(in, options);
    auto r = d->DezornizeBytes();
    if (!r) {
        return "error: " + r.error().text();
    }
    return *r ? hexs(**r) : "absent";
}

TEST(ZornOlder, BytesOnlyInTheConfiguredForm) {
    struct Case {
        const char* bytes;
        bool pack_bytes;
        const char* expected;
    } cases[] = {
        {"060102", false, "0102"},
        {"0e2f03130102", false,
         "incompatible wire: unexpected wiretype 'pack'. expected one of: {null, word}"},
        {"0e2f03130102", true, "0102"},
        {"060102", true,
         "incompatible wire: unexpected wiretype 'word'. expected one of: {null, pack}"},
        {"00", false, "absent"},
        {"00", true, "absent"},
    };
    for (const auto& c : cases) {
        std::string got =
            c.pack_bytes ? bytes_of(c.bytes, {z::WithPackBytes()}) : bytes_of(c.bytes);
        // rfind with position 0 matches only at the start of the string; the seven characters cut
        // off are the prefix that bytes_of adds.
        if (got.rfind("error: ", 0) == 0) {
            got = got.substr(7);
        }
        EXPECT_EQ(got, c.expected) << c.bytes << " " << c.pack_bytes;
    }
    // Lists of bytes go through the same rule.
    std::vector<uint8_t> list;
    auto r = old::Dezornize(&list, hex("0e2f03130102"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "incompatible wire: unexpected wiretype 'pack'. expected one of: {null, word}");
    // The current decoder takes the same pack with no option set, which is the difference these
    // two calls show.
    ASSERT_TRUE(z::Dezornize(&list, hex("0e2f03130102")));
    EXPECT_EQ(list, (std::vector<uint8_t>{1, 2}));
}

TEST(ZornOlder, PackedRefusesNull) {
    // An empty expected text means that the read succeeds.
    struct Case {
        const char* bytes;
        const char* expected;
    } cases[] = {
        {"00", "null pack element"},
        {"0301", "incompatible wire: unexpected wiretype 'posint'. expected one of: {null, pack, "
                 "document}"},
        {"0e2f03130102", ""},
    };
    for (const auto& c : cases) {
        auto in = hex(c.bytes);
        auto d = old::NewDezornizer(in);
        auto p = d->DezornizePacked();
        EXPECT_EQ(p ? "" : p.error().text(), c.expected) << c.bytes;
    }
    auto in = hex("00");
    auto p = old::NewDezornizer(in)->DezornizePacked();
    ASSERT_FALSE(p);
    EXPECT_TRUE(p.error().is(z::ErrorKind::NullPack));
}

TEST(ZornOlder, FieldFailuresKeepOnlyTheirText) {
    zorn_test::Pair p;
    // The pack holds one element and Pair has two fields, so second finds nothing to read. The
    // inner causes survive in the text only: of the three kinds asked for below, the error answers
    // to IncompatibleWire alone.
    auto in = hex("0e1f0307");
    auto r = old::Dezornize(&p, in);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "incompatible wire: struct field [Pair.second <uint64>]: "
                                "insufficient data in wire for decode");
    EXPECT_TRUE(r.error().is(z::ErrorKind::IncompatibleWire));
    EXPECT_FALSE(r.error().is(z::ErrorKind::InsufficientWire));
    EXPECT_FALSE(r.error().is(z::ErrorKind::StructField));
}

struct SeesConfig {
    // Starts as true so that the test can see it overwritten: after a read given WithPackBytes,
    // false means that the option did not reach d.config().
    bool pack_bytes = true;
    tl::expected<void, z::Error> Dezornize(old::Dezornizer& d) {
        pack_bytes = d.config().packBytes;
        auto v = d.DezornizeUint();
        if (!v) {
            return tl::unexpected(v.error());
        }
        return {};
    }
};

TEST(ZornOlder, SelfDecodingTypesGetNoConfiguration) {
    SeesConfig s;
    auto in = hex("0301");
    ASSERT_TRUE(old::Dezornize(&s, in, {z::WithPackBytes()}));
    EXPECT_FALSE(s.pack_bytes);
}

TEST(ZornOlder, SameRulesOtherwise) {
    zorn_test::Everything v;
    v.text = "t";
    v.counts = {{"k", 1}};
    v.pair_ref = std::make_unique<zorn_test::Pair>(zorn_test::Pair{1, 2});
    v.outers = {{"o", {3, 4}}};
    v.big = z::BigInt(-9);
    v.raw = z::Raw(hex("0301"));
    v.any = z::Any(hex("0301"));
    auto bytes = *old::Zornize(v);
    zorn_test::Everything back;
    auto r = old::Dezornize(&back, bytes);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(back == v);

    struct Case {
        const char* bytes;
        const char* expected;
    } cases[] = {
        {"0e2f0310 01", "incompatible wire: nil value"},
        {"03ff", "incompatible value error: overflow for signed integer"},
        {"0e1f0e0f", "incompatible wire: unexpected wiretype 'pack'. expected one of: {null, "
                     "posint, negint}"},
    };
    // Inputs longer than four hex digits are read as a list of int8_t, 03ff as a single one.
    // 0e2f031001 is the list 1, Null; 03ff is 255, above the int8_t limit of 127; 0e1f0e0f is a
    // list whose one element is an empty pack.
    for (const auto& c : cases) {
        auto in = hex(c.bytes);
        std::vector<int8_t> list;
        int8_t one = 0;
        auto r1 =
            std::string(c.bytes).size() > 4 ? old::Dezornize(&list, in) : old::Dezornize(&one, in);
        ASSERT_FALSE(r1) << c.bytes;
        EXPECT_EQ(r1.error().text(), c.expected) << c.bytes;
    }
}

} // namespace
