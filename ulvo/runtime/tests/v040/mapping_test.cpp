/*
 * Exercises in-memory mappings: keyed reads and writes, entries made on demand, ordered encoding,
 * merging, and the refusal of keys and values of the wrong form. Results go through the text
 * helpers, so an encoding, "ok" or an error is compared as a string. Much of the checking concerns
 * ownership, that is, which values two maps share and which are separate; it is done with same, or
 * by changing one side and reading the other. Each test makes its own maps, and the order of calls
 * on them matters.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/tests/map_form_cases.h"
#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/values/mapping.h"

using namespace v040_test;
namespace vals = ulvo::runtime::v040::values;
using vals::Value;
using zorn_test::hexs;

namespace {
namespace v040_mapping_test {

std::string text(const vals::Exception& e) {
    return e ? e->kind + ": " + e->error : "ok";
}
// A value is shown by its encoding, so a u64 of 5 reads as 0305; a failure falls through to the
// exception overload.
std::string text(const vals::ValueResult& r) {
    return r ? hexs(vals::Encode(*r)) : text(r.error());
}

// The key type is given as a bare primitive, the value type as a full datatype; with no data the
// mapping starts empty.
Value strings_to_u64() {
    return *vals::NewMemoryMapping(dt::Primitive::String, dt::primitive(dt::Primitive::U64),
                                   std::nullopt);
}

TEST(V040Mapping, KeyedOperations) {
    Value m = strings_to_u64();
    const Value a = vals::NewString("a");
    struct Case {
        const char* what;
        std::string got, want;
    };
    // The calls run here, while the table is being initialised, and the loop below only compares
    // strings. Braced initialisers are evaluated from first to last, so each row sees the map as
    // the rows above left it: "get" needs "set" before it, and the missing-key rows must come
    // before "set".
    const Case cases[] = {
        {"wrong key type", text(vals::MapGetKey(m, Value::U64(1))),
         "builtin.TypeError: invalid map key"},
        {"wrong value type", text(vals::MapSetKey(m, a, vals::NewString("x"))),
         "builtin.TypeError: invalid map value"},
        {"missing key", text(vals::MapGetKey(m, a)), "builtin.AccessError: map key does not exist"},
        {"delete a missing key", text(vals::MapDelKey(m, a)),
         "builtin.AccessError: map key does not exist"},
        {"set", text(vals::MapSetKey(m, a, Value::U64(5))), "ok"},
        {"get", text(vals::MapGetKey(m, a)), "0305"},
        {"has", vals::MapHasKey(m, a).value() ? "yes" : "no", "yes"},
        {"delete", text(vals::MapDelKey(m, a)), "ok"},
        {"has after delete", vals::MapHasKey(m, a).value() ? "yes" : "no", "no"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what;
    }
    // Also shows that the refused write and the failed lookups left no entry behind.
    EXPECT_EQ(vals::MapSize(m), 0u);
}

TEST(V040Mapping, GenKeyMakesTheEntryOnce) {
    Value m = *vals::NewMemoryMapping(dt::Primitive::U64, dt::primitive(dt::Primitive::String),
                                      std::nullopt);
    // The result is a pair: whether the entry was made by this call, and its value. The second
    // call must report false and hand back the same value, leaving the size at 1.
    auto first = vals::MapGenKey(m, Value::U64(1));
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->first);
    auto second = vals::MapGenKey(m, Value::U64(1));
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->first);
    EXPECT_TRUE(second->second.same(first->second));
    EXPECT_EQ(vals::MapSize(m), 1u);
}

TEST(V040Mapping, EncodingIsOrderedByKeyAndDecodesBack) {
    Value m = strings_to_u64();
    EXPECT_EQ(hexs(vals::Encode(m)), "0e0f");
    // Set in reverse key order on purpose: an encoding that followed insertion order would put b
    // before a and fail the search below.
    ASSERT_EQ(text(vals::MapSetKey(m, vals::NewString("b"), Value::U64(1))), "ok");
    ASSERT_EQ(text(vals::MapSetKey(m, vals::NewString("a"), Value::U64(2))), "ok");
    // Key a (value 2) first, then b (value 1): the element data in the pack's body.
    const std::string enc = hexs(vals::Encode(m));
    // 61 and 62 are ASCII a and b, each followed by its number without the leading 03 that a u64
    // has when encoded alone.
    EXPECT_NE(enc.find("61026201"), std::string::npos) << enc;
    const auto bytes = vals::Encode(m);
    // Decoding needs the mapping's type alongside the bytes; encoding the decoded map again must
    // give identical output.
    auto back = vals::NewMemoryRegister(vals::Type(m), std::span<const uint8_t>(bytes));
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(hexs(vals::Encode(*back)), enc);
    EXPECT_EQ(text(vals::MapGetKey(*back, vals::NewString("a"))), "0302");
}

TEST(V040Mapping, MergeCopiesTheReceiverAndSharesTheOthersEntries) {
    Value left = strings_to_u64();
    // The values here are strings while those of the left map are u64, and the merge is still
    // expected to succeed.
    Value right = *vals::NewMemoryMapping(dt::Primitive::String,
                                          dt::primitive(dt::Primitive::String), std::nullopt);
    ASSERT_EQ(text(vals::MapSetKey(left, vals::NewString("a"), Value::U64(1))), "ok");
    const Value shared = vals::NewString("s");
    ASSERT_EQ(text(vals::MapSetKey(right, vals::NewString("b"), shared)), "ok");
    auto merged = vals::MapMerge(left, right);
    ASSERT_TRUE(merged.has_value());
    // One key from each side gives 2 entries, and both sources keep their single one, so the merge
    // writes into neither.
    EXPECT_EQ(vals::MapSize(*merged), 2u);
    EXPECT_EQ(vals::MapSize(left), 1u);
    EXPECT_EQ(vals::MapSize(right), 1u);
    // The value from the right map is handed over as the same object, unlike those of the left
    // map, which are copied.
    EXPECT_TRUE(vals::MapGetKey(*merged, vals::NewString("b"))->same(shared));
    EXPECT_EQ(text(vals::MapMerge(left, Value::U64(1))),
              "builtin.ValueError: merge insert must be a memory map");
    // The copy is deep: the receiver's own values are not shared.
    ASSERT_EQ(text(vals::MapSetKey(*merged, vals::NewString("a"), Value::U64(9))), "ok");
    EXPECT_EQ(text(vals::MapGetKey(left, vals::NewString("a"))), "0301");
}

// A key or value of the types' own memory form takes a short way through the checks; every
// other form must still be refused as before, and a default must stay fresh per entry.
TEST(V040Mapping, KeysAndValuesOfOtherFormsAreRefused) {
    Value m = *vals::NewMemoryMapping(dt::Primitive::U64, dt::primitive(dt::Primitive::U64),
                                      std::nullopt);
    Value by_i64 = *vals::NewMemoryMapping(dt::Primitive::I64, dt::primitive(dt::Primitive::U64),
                                           std::nullopt);
    // The cases are written once in map_forms and reach this runtime only through the callables
    // passed in: set, get, size, making a string and copying a map. Set and get return text, so
    // refusals are compared by kind and message.
    map_forms::expect_other_forms_refused(
        m, by_i64, [](Value& map, Value k, Value x) { return text(vals::MapSetKey(map, k, x)); },
        [](Value& map, Value k) { return text(vals::MapGetKey(map, k)); },
        [](Value& map) { return vals::MapSize(map); },
        [](const char* t) { return vals::NewString(t); },
        [](Value& map) { return vals::CopyMapping(map.ref<vals::MappingRecord>()); });
}

TEST(V040Mapping, EachMadeEntryHasAFreshDefault) {
    Value nums = *vals::NewMemoryMapping(dt::Primitive::U64, dt::primitive(dt::Primitive::U64),
                                         std::nullopt);
    auto a = vals::MapGenKey(nums, Value::U64(1));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(hexs(vals::Encode(a->second)), "03");
    // Changing entry 1 to 7 before making entry 2 would expose a default shared between them:
    // entry 2 would then read 0307 instead of 03.
    ASSERT_EQ(text(vals::MapSetKey(nums, Value::U64(1), Value::U64(7))), "ok");
    auto b = vals::MapGenKey(nums, Value::U64(2));
    ASSERT_TRUE(b.has_value());
    EXPECT_TRUE(b->first);
    EXPECT_EQ(hexs(vals::Encode(b->second)), "03");

    // A default that holds a record is a new one for each entry.
    const dt::DatatypePtr inner_type = std::make_shared<const dt::MappingType>(
        dt::Primitive::U64, dt::primitive(dt::Primitive::U64));
    Value outer = *vals::NewMemoryMapping(dt::Primitive::U64, inner_type, std::nullopt);
    auto x = vals::MapGenKey(outer, Value::U64(1));
    auto y = vals::MapGenKey(outer, Value::U64(2));
    ASSERT_TRUE(x.has_value() && y.has_value());
    EXPECT_FALSE(x->second.same(y->second));
    // The write goes through the value that MapGenKey returned for key 1; were the inner map
    // shared, the one under key 2 would have size 1.
    ASSERT_EQ(text(vals::MapSetKey(x->second, Value::U64(5), Value::U64(5))), "ok");
    EXPECT_EQ(vals::MapSize(y->second), 0u);
}

} // namespace v040_mapping_test
} // namespace
