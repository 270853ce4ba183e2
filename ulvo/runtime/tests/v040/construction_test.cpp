// The instructions that make values: from type definitions, primitive codes, literals and
// call arguments.

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/tests/zorn_test_util.h"

using namespace v040_test;
using zorn_test::hex;
using zorn_test::hexs;

namespace {

const dt::DatatypePtr& prim(dt::Primitive p) {
    return dt::primitive(p);
}

// Element kind 1 is a type definition; it carries the encoded type and lists no dependencies.
v040::ArtifactElement typedef_element(const dt::DatatypePtr& t) {
    auto bytes = dt::Encode(t.get());
    EXPECT_TRUE(bytes.has_value());
    return {1, {}, *bytes};
}

// The literal is made directly and not through NewLiteral, so the data passed in must already fit
// the type. A mismatch would show only when the element is decoded.
v040::ArtifactElement literal_element(const dt::DatatypePtr& t, const char* data) {
    v040::Literal lit{t, hex(data)};
    auto z = lit.Zornize();
    EXPECT_TRUE(z.has_value());
    return {4, {}, z->Bytes()};
}

// Elements: 0 []u64, 1 map[u64]u64, 2 the event Moved (one topic; fields a u64, b string),
// literals 3 the bytes 06 61 62 (the encoding of the text ab), 4 u64 3, 5 u64 2^21,
// 6 an empty []u64; the call site
// follows.
struct Constructing : Logic {
    // Programs name elements by position, so the order of these calls fixes the numbers used in
    // their code. A new element belongs at the end, or every later index shifts.
    Constructing() {
        const auto u64 = prim(dt::Primitive::U64);
        add(typedef_element(std::make_shared<const dt::VarrayType>(u64)));
        add(typedef_element(std::make_shared<const dt::MappingType>(dt::Primitive::U64, u64)));
        add(typedef_element(std::make_shared<const dt::EventType>(
            "Moved", 1, dt::NewFields({{"a", u64}, {"b", prim(dt::Primitive::String)}}))));
        add(literal_element(prim(dt::Primitive::Bytes), "06066162"));
        add(literal_element(u64, "0303"));
        add(literal_element(u64, "03200000"));
        add(literal_element(std::make_shared<const dt::VarrayType>(u64), "0e0f"));
        // The limit is low enough that one case can ask for a varray it cannot pay for, while the
        // other programs fit within it.
        meter = ulvo::runtime::v040::metering::NewMeter({ulvo::runtime::SetEffortLimit(1000)});
    }
    void add(v040::ArtifactElement e) {
        art->Elements.push_back(std::make_shared<v040::ArtifactElement>(std::move(e)));
    }
};

TEST(V040Construction, Programs) {
    struct Case {
        const char* what;
        // The call site is added after the elements above, so it does not disturb the positions
        // the code refers to.
        ulvo::runtime::Instructions code;
        dt::Primitive out;  // output x, or Null for none
        const char* result; // x's encoding, or "kind: message"
        // The figure includes only what was charged before the program stopped, so a refused
        // instruction that adds nothing shows its check ran before its charge.
        uint64_t effort;
    };
    const dt::Primitive none = dt::Primitive::Null;
    const auto u64 = dt::Primitive::U64;
    // A varray costs 5 an entry: the one of three spends 90 and the empty one 55, which also
    // differ in how the length is loaded. In the case the meter cannot pay, 3 is raised to 4 and
    // squared twice to 256, so the entries need 1280 with 890 left; the refusal charges nothing
    // and 110 stands. A length of 2^21 would be too dear as well, but the length bound is checked
    // first and names the error. With pform, a bad code is reported even though the data register
    // is unset.
    const Case cases[] = {
        {"pmake u64", {{0x2a, {0, 5}}, {0x05, {0, 0}}}, u64, "03", 15},
        {"pmake null",
         {{0x2a, {0, 0}}},
         none,
         "builtin.TypeError: non-declarable primitive type: 0x0",
         0},
        {"pmake past u256",
         {{0x2a, {0, 8}}},
         none,
         "builtin.TypeError: non-declarable primitive type: 0x8",
         0},
        {"pform a text",
         {{0x11, {1, 3}}, {0x2b, {2, 1}}, {0x28, {0, 3, 2}}, {0x05, {0, 0}}},
         dt::Primitive::String,
         "066162",
         55},
        {"pform from a number",
         {{0x2a, {2, 5}}, {0x28, {0, 3, 2}}},
         none,
         "builtin.TypeError: not a bytes: $2",
         10},
        {"pform code before data",
         {{0x28, {0, 9, 2}}},
         none,
         "builtin.TypeError: non-declarable primitive type: 0x9",
         0},
        {"pform a text as u64",
         {{0x11, {1, 3}}, {0x2b, {2, 1}}, {0x28, {0, 5, 2}}},
         none,
         "builtin.TypeError: register value not created: data does not decode to a u64",
         30},
        {"form of no element",
         {{0x11, {1, 9}}, {0x27, {0, 1, 2}}},
         none,
         "builtin.ReferenceNotFound: typedef 0x9 not found: could not find element at 0x9",
         10},
        {"make a mapping",
         {{0x11, {1, 1}}, {0x29, {0, 1}}, {0x30, {2, 0}}, {0x05, {2, 0}}},
         u64,
         "03",
         55},
        {"make an event",
         {{0x11, {1, 2}}, {0x29, {0, 1}}},
         none,
         "builtin.TypeError: register value not created: unsupported datatype for memory "
         "register generation: datatypes.Kind(5)",
         10},
        {"vmake three",
         {{0x11, {1, 4}},
          {0x2b, {2, 1}},
          {0x10, {3}},
          {0x2c, {0, 3, 2}},
          {0x30, {4, 0}},
          {0x05, {4, 0}}},
         u64,
         "0303",
         90},
        {"vmake none",
         {{0x2a, {2, 5}}, {0x10, {3}}, {0x2c, {0, 3, 2}}, {0x30, {4, 0}}, {0x05, {4, 0}}},
         u64,
         "03",
         55},
        {"vmake of a mapping type",
         {{0x11, {3, 1}}, {0x2c, {0, 3, 2}}},
         none,
         "builtin.TypeError: typedef 0x1 is not a varray",
         10},
        {"vmake without a length",
         {{0x10, {3}}, {0x2c, {0, 3, 2}}},
         none,
         "builtin.TypeError: not a u64: $2",
         10},
        {"vmake past the bound",
         {{0x11, {1, 5}}, {0x2b, {2, 1}}, {0x10, {3}}, {0x2c, {0, 3, 2}}},
         none,
         "builtin.ValueError: varray length 2097152 exceeds 1048576",
         40},
        {"vmake the meter cannot pay",
         {{0x11, {1, 4}},
          {0x2b, {2, 1}},
          {0x70, {2}},
          {0x74, {2, 2, 2}},
          {0x74, {2, 2, 2}},
          {0x10, {3}},
          {0x2c, {0, 3, 2}}},
         none,
         "builtin.MeterExhausted: meter exhausted",
         110},
        {"two literals are two values",
         {{0x11, {1, 6}},
          {0x2b, {2, 1}},
          {0x2b, {3, 1}},
          {0x31, {2}},
          {0x30, {4, 3}},
          {0x05, {4, 0}}},
         u64,
         "03",
         85},
        {"a typedef used as a literal",
         {{0x10, {1}}, {0x29, {0, 1}}, {0x2b, {2, 1}}},
         none,
         "builtin.ReferenceNotFound: literal 0x0 not found: element at 0x0 is not a literal",
         30},
        {"evmake without arguments",
         {{0x11, {1, 2}}, {0x10, {4}}, {0x2e, {0, 1, 4}}},
         none,
         "builtin.TypeError: not a cargs: $4",
         20},
        {"evmake of a varray type",
         {{0x10, {1}}, {0x0a, {4}}, {0x2e, {0, 1, 4}}},
         none,
         "builtin.TypeError: typedef 0x0 is not an event",
         15},
        {"evmake with unhashable arguments",
         {{0x11, {1, 2}}, {0x0a, {4}}, {0x0a, {5}}, {0x55, {4, 1, 5}}, {0x2e, {0, 1, 4}}},
         none,
         "builtin.NotImplemented: does not implement hashable: $1",
         40},
        {"evmake without its topic",
         {{0x11, {1, 2}}, {0x0a, {4}}, {0x2e, {0, 1, 4}}},
         none,
         "builtin.ValueError: invalid values for event",
         15},
    };
    // Each case gets its own elements and meter, so no effort or changed value passes from one
    // program to the next.
    for (const Case& c : cases) {
        Constructing l;
        // With an output type of Null the program yields nothing, which suits the cases that are
        // expected to fail.
        EXPECT_EQ(l.run(c.code, c.out), c.result) << c.what;
        EXPECT_EQ(l.meter.State().EffortSpent, c.effort) << c.what;
    }
}

TEST(V040Construction, EventMessages) {
    // Two of the three fields are topics: a and b, at positions 0 and 1. The third, c, is not.
    const auto type =
        std::make_shared<const dt::EventType>("Moved", 2,
                                              dt::NewFields({{"a", prim(dt::Primitive::U64)},
                                                             {"b", prim(dt::Primitive::String)},
                                                             {"c", prim(dt::Primitive::Bool)}}));
    ulvo::runtime::v040::values::RegisterSet set;
    // Position 2 is left unset on purpose: a field that is not a topic may be missing.
    set.Set(0, ulvo::runtime::v040::values::Value::U64(4));
    set.Set(1, ulvo::runtime::v040::values::NewString("x"));
    auto m = v040::NewEventMessage(type, set);
    ASSERT_TRUE(m.has_value()) << m.error().message();
    // The topics are the hash of the event's signature followed by one hash for each topic field,
    // so 1 + 2 = 3.
    ASSERT_EQ(m->body.Topics.size(), 3u);
    EXPECT_EQ(m->body.Topics[0], type->SigHash());
    EXPECT_EQ(m->body.Topics[1], ulvo::runtime::v040::values::Hash(set.Get(0)));
    // Two values were given, and the body holds two; the missing c adds no entry.
    EXPECT_EQ(m->body.Values->Size(), 2u);

    // A field may be absent, but one that is present must have its declared type, so a u64 in the
    // bool c is refused by position and name.
    set.Set(2, ulvo::runtime::v040::values::Value::U64(1));
    EXPECT_EQ(v040::NewEventMessage(type, set).error().message(),
              "type mismatch for field &2 'c'. expected: bool. got: u64");
    // Position 2 still holds the wrong type, yet the missing topic at position 1 is what gets
    // reported, so it is found first. Unlike c, a topic cannot be left out.
    set.Unset(1);
    EXPECT_EQ(v040::NewEventMessage(type, set).error().message(), "value not found for position 1");
}

} // namespace
