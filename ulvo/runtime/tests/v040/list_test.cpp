/*
 * Exercises fixed-size arrays and growable varrays: a test builds lists from values or encoded
 * data, applies list operations, and compares the outcome as text. The two text helpers turn a
 * result into a hex encoding or a "kind: error" string, so successes and failures are checked in
 * the same way. Where it matters whether an entry is absent or shared, the entries of ListRecord
 * are read directly. Tests share no lists, but calls within one test often build on the state left
 * by earlier calls.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/values/list.h"

using namespace v040_test;
namespace vals = ulvo::runtime::v040::values;
using vals::Value;
using zorn_test::hex;
using zorn_test::hexs;

namespace {

const dt::DatatypePtr& u64() {
    return dt::primitive(dt::Primitive::U64);
}

// A null exception means success and reads as "ok", so operations that return no value can be
// compared with a single string.
std::string text(const vals::Exception& e) {
    return e ? e->kind + ": " + e->error : "ok";
}
std::string text(const vals::ValueResult& r) {
    return r ? hexs(vals::Encode(*r)) : text(r.error());
}

// Each number becomes a present entry, so lists made here have no absent ones.
Value varray(std::initializer_list<uint64_t> ns) {
    std::vector<std::optional<Value>> entries;
    for (uint64_t n : ns) {
        entries.emplace_back(Value::U64(n));
    }
    return *vals::NewMemoryVarrayFromValues(u64(), std::move(entries));
}

TEST(V040List, ArraysDecodeToTheirSizeAndDefaultAbsentEntries) {
    // Without data the array still has three places; reading an absent one gives a u64 zero, which
    // encodes as 03.
    auto a = vals::NewMemoryArray(u64(), 3, std::nullopt);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(vals::ListSize(*a), 3u);
    EXPECT_EQ(vals::Type(*a)->String(), "[3]u64");
    EXPECT_EQ(text(vals::ListGetIdx(*a, 1)), "03");
    const auto nulls = vals::Encode(*a);
    auto back = vals::NewMemoryArray(u64(), 3, std::span<const uint8_t>(nulls));
    ASSERT_TRUE(back.has_value());
    // Looks at the record itself, since ListGetIdx gives a zero for an absent entry too and would
    // hide whether decoding filled it in.
    for (const auto& e : back->ref<vals::ListRecord>().entries) {
        EXPECT_TRUE(e.has_value());
    }
    // Three present zeros encode unlike three absent entries.
    EXPECT_NE(hexs(vals::Encode(*back)), hexs(nulls));
    auto again = vals::NewMemoryRegister(vals::Type(*a), vals::Encode(*back));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(hexs(vals::Encode(*again)), hexs(vals::Encode(*back)));

    // This wire carries no values, so size 3 refuses it and size 0 accepts it.
    const auto null = hex("00");
    EXPECT_EQ(vals::NewMemoryArray(u64(), 3, std::span<const uint8_t>(null)).error().message(),
              "incorrect number of values in wire for array of size 3");
    EXPECT_EQ(vals::ListSize(*vals::NewMemoryArray(u64(), 0, std::span<const uint8_t>(null))), 0u);
    EXPECT_EQ(text(vals::ListGetIdx(*a, 3)),
              "builtin.AccessError: invalid array index: out of bounds");
    // The largest possible index: a bounds check that added 1 to it would wrap to 0 and let it
    // through.
    EXPECT_EQ(text(vals::ListGetIdx(*a, ~uint64_t{0})),
              "builtin.AccessError: invalid array index: out of bounds");
    EXPECT_EQ(text(vals::ListSetIdx(*a, 0, vals::NewString("x"))),
              "builtin.TypeError: invalid array element: not a u64");
    EXPECT_EQ(text(vals::ListSetIdx(*a, 0, Value::Pointer(1))),
              "builtin.TypeError: invalid array element: not a u64");
}

TEST(V040List, AnArrayTooLargeToHoldIsRefused) {
    // The size comes from a decoded descriptor: one that memory cannot hold is an error.
    const uint64_t size = uint64_t{1} << 62;
    // The limit has to be checked on the count: at 4 bytes an entry, 2^62 entries need 2^64 bytes,
    // which wraps to 0 in 64 bits.
    auto a = vals::NewMemoryArray(u64(), size, std::nullopt);
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error().message(), "array of size 4611686018427387904 is too large");
    // The general constructor takes the size from the type and has to pass the refusal on.
    auto r =
        vals::NewMemoryRegister(std::make_shared<const dt::ArrayType>(u64(), size), std::nullopt);
    ASSERT_FALSE(r.has_value());
}

TEST(V040List, SlicesShareEntries) {
    const auto& str = dt::primitive(dt::Primitive::String);
    std::vector<std::optional<Value>> entries{vals::NewString("a"), std::nullopt,
                                              vals::NewString("c")};
    Value list = *vals::NewMemoryVarrayFromValues(str, entries);
    struct Case {
        uint64_t start, stop;
        const char* out;
    };
    // With three entries and an exclusive stop, 1 to 1 is a valid empty slice, 2 to 1 runs
    // backwards, and 0 to 4 goes past the largest stop, 3.
    const Case cases[] = {
        {1, 1, "0e0f"},
        {2, 1, "builtin.ValueError: invalid array index for slice: out of range"},
        {0, 4, "builtin.ValueError: invalid array index for slice: out of range"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(vals::ListSlice(list, c.start, c.stop)), c.out) << c.start << " " << c.stop;
    }
    auto all = vals::ListSlice(list, 0, 3);
    ASSERT_TRUE(all.has_value());
    // Entry 0 must be the very string put in, not an equal copy, and the absent middle entry must
    // stay absent instead of turning into a default.
    const auto& got = all->ref<vals::ListRecord>().entries;
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0]->same(*entries[0]));
    EXPECT_FALSE(got[1].has_value());
    EXPECT_EQ(vals::NewMemoryVarrayFromValues(u64(), entries).error().message(),
              "incorrect value type for varray with element u64");
}

TEST(V040List, VarraysGrowShrinkAppendAndMerge) {
    Value v = *vals::NewMemoryVarray(u64(), std::nullopt);
    // Growing adds one entry that reads as zero. The first shrink takes the size from 1 to 0, so
    // the second finds nothing to remove.
    vals::ListGrow(v);
    EXPECT_EQ(vals::ListSize(v), 1u);
    EXPECT_EQ(text(vals::ListGetIdx(v, 0)), "03");
    EXPECT_EQ(text(vals::ListShrink(v)), "ok");
    EXPECT_EQ(text(vals::ListShrink(v)), "builtin.ValueError: varray is empty");

    Value one = varray({7});
    EXPECT_EQ(text(vals::ListSetIdx(one, 0, vals::NewString("x"))),
              "builtin.TypeError: invalid varray element: not a u64");
    // The refused write must leave the 7 in place.
    EXPECT_EQ(text(vals::ListGetIdx(one, 0)), "0307");
    EXPECT_EQ(text(vals::ListAppend(one, Value::U64(8))), "ok");
    EXPECT_EQ(vals::ListSize(one), 2u);

    Value ab = varray({1, 2});
    // Merging builds a new list: 2 entries and 1 give 3, while ab keeps its 2.
    auto merged = vals::ListMerge(ab, varray({3}));
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(hexs(vals::Encode(*merged)), hexs(vals::Encode(varray({1, 2, 3}))));
    EXPECT_EQ(vals::ListSize(ab), 2u);
    EXPECT_EQ(text(vals::ListMerge(ab, Value::U64(3))),
              "builtin.NotImplemented: invalid merge value: must be memorable varray");

    // A copy is deep: changing it leaves the source as it was.
    Value copy = vals::Copy(ab);
    EXPECT_EQ(text(vals::ListSetIdx(copy, 0, Value::U64(9))), "ok");
    EXPECT_EQ(text(vals::ListGetIdx(ab, 0)), "0301");
}

// One count runs through nested decodes: the level that reaches the limit is refused.
TEST(V040List, NestedDecodeStopsAtTheDepthLimit) {
    const auto inner = std::make_shared<const dt::VarrayType>(u64());
    Value v = varray({1});
    std::vector<std::optional<Value>> one{v};
    const auto data = vals::Encode(*vals::NewMemoryVarrayFromValues(inner->Copy(), one));
    // The last argument is the depth already reached. The same nested bytes pass from 9998 and
    // fail from 9999, so a limit moved by one in either direction breaks one of the two checks.
    EXPECT_TRUE(vals::NewMemoryVarray(inner, std::span<const uint8_t>(data), 9998).has_value());
    auto deep = vals::NewMemoryVarray(inner, std::span<const uint8_t>(data), 9999);
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().message(), "maximum nesting depth exceeded");
}

} // namespace
