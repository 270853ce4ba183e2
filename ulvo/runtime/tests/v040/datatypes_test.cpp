/*
 * Checks the v040 datatype descriptors: their bytes, text forms, equality and limits. A type is
 * built in memory or written by hand with a Zornizer, goes through dt::Encode or dt::Decode, and
 * is then compared by Equals, by String or by its hex. Failures are compared with the full message
 * text, so rewording an error in the library breaks these tests. The tests share no state beyond
 * the primitives handed out by dt::primitive, and can run in any order.
 */
#include <functional>

#include <gtest/gtest.h>

#include "support/digest.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/datatypes/datatypes.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace {
namespace v040_datatypes_test_cases {

namespace dt = ulvo::runtime::v040::datatypes;
using ulvo::runtime::zorn::Buffer;
using ulvo::runtime::zorn::NewDezornizer;
using ulvo::runtime::zorn::Zornizer;
using zorn_test::hex;
using zorn_test::hexs;
using zorn_test::nested_varrays;
using zorn_test::on_big_stack;

const dt::DatatypePtr& prim(dt::Primitive p) {
    return dt::primitive(p);
}

// Yields an empty string when encoding fails. The check is an EXPECT because gtest's ASSERT macros
// need a function that returns void.
std::string enc(const dt::DatatypePtr& t) {
    auto b = dt::Encode(t.get());
    EXPECT_TRUE(b.has_value());
    return b ? hexs(*b) : "";
}

// A failed decode records its message and yields nullptr, so callers assert on the result before
// they dereference it.
dt::DatatypePtr roundtrip(const dt::DatatypePtr& t) {
    auto b = dt::Encode(t.get());
    EXPECT_TRUE(b.has_value());
    auto d = dt::Decode(*b);
    EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().message());
    return d ? *d : nullptr;
}

dt::TypeFieldsPtr fields(std::vector<dt::TypeField> f) {
    return dt::NewFields(std::move(f));
}

TEST(V040Datatypes, WorkedBytes) {
    auto u64 = prim(dt::Primitive::U64);
    auto cls = std::make_shared<dt::ClassType>("P", fields({{"x", u64}}), dt::MethodTable{});
    // The class reads as follows. 0e opens a pack and 5f gives a five-byte head: 03, 16, 2e, ae01.
    // The low four bits of a tag are the wire type and the rest is the offset into the body, so
    // ae01 is the varint 174 = 10 * 16 + 14, a pack at offset 10. The body holds kind 04, the name
    // 50 ("P"), eight bytes of field table and 0f, the empty method table. In the u64 case the
    // kind is 0, which takes a tag but no body byte, so only the 05 follows the head.
    const std::pair<dt::DatatypePtr, const char*> cases[] = {
        {u64, "0e2f030305"},
        {prim(dt::Primitive::Ptr), "0e2f030401"},
        {std::make_shared<dt::VarrayType>(prim(dt::Primitive::String)), "0e2f031e022f030303"},
        {cls, "0e5f03162eae010450"
              "2f061e782f030305"
              "0f"},
    };
    for (const auto& [t, bytes] : cases) {
        EXPECT_EQ(enc(t), bytes) << t->String();
    }
    // A null type comes back as an error value, not as the Null descriptor 00.
    EXPECT_EQ(dt::Encode(nullptr).error().message(), "cannot encode nil datatype");
}

TEST(V040Datatypes, DecodePrimitives) {
    // A lone null byte is a whole descriptor: it stands for the Null primitive and needs no pack
    // around it.
    auto null = dt::Decode(hex("00"));
    ASSERT_TRUE(null);
    EXPECT_TRUE(dt::is_primitive(**null, dt::Primitive::Null));
    auto u64 = dt::Decode(hex("0e2f030305"));
    ASSERT_TRUE(u64);
    EXPECT_TRUE(dt::is_primitive(**u64, dt::Primitive::U64));
    // ptr and cargs encode but do not decode.
    for (auto p : {dt::Primitive::Cargs, dt::Primitive::Ptr}) {
        auto b = dt::Encode(prim(p).get());
        ASSERT_TRUE(b);
        EXPECT_FALSE(dt::Decode(*b)) << dt::primitive_string(p);
    }
}

TEST(V040Datatypes, StringForms) {
    auto u64 = prim(dt::Primitive::U64);
    auto str = prim(dt::Primitive::String);
    // Class and event print their name alone, so null fields and an absent method table do no harm
    // here. A mapping's key is a bare Primitive, while its value is a full datatype.
    const std::pair<dt::DatatypePtr, const char*> cases[] = {
        {std::make_shared<dt::ArrayType>(u64, 4), "[4]u64"},
        {std::make_shared<dt::VarrayType>(str), "[]string"},
        {std::make_shared<dt::MappingType>(dt::Primitive::String, u64), "map[string]u64"},
        {std::make_shared<dt::ClassType>("Point", nullptr, std::nullopt), "Point"},
        {std::make_shared<dt::EventType>("Moved", 0, nullptr), "Moved"},
        {prim(dt::Primitive::Identifier), "identifier"},
        {prim(dt::Primitive::Cargs), "cargs"},
    };
    for (const auto& [t, text] : cases) {
        EXPECT_EQ(t->String(), text);
    }
    // A field table prints the types in slot order and leaves the field names out.
    EXPECT_EQ(fields({{"a", u64}, {"b", str}})->String(), "(u64, string)");
    EXPECT_EQ(fields({})->String(), "()");
    EXPECT_EQ(dt::kind_string(dt::Kind::Event), "event");
    EXPECT_EQ(dt::kind_string(dt::Kind::Varray), "varray");
}

TEST(V040Datatypes, CompoundRoundTripsAndCopies) {
    auto u64 = prim(dt::Primitive::U64);
    auto str = prim(dt::Primitive::String);
    auto f = fields({{"a", u64}, {"b", std::make_shared<dt::VarrayType>(str)}});
    // Point and Bare differ in having a method table or none, and both states have to survive the
    // trip. Nested elements make the decoder recurse into descriptors inside descriptors.
    const dt::DatatypePtr cases[] = {
        std::make_shared<dt::ArrayType>(u64, 3),
        std::make_shared<dt::VarrayType>(std::make_shared<dt::ArrayType>(str, 2)),
        std::make_shared<dt::MappingType>(dt::Primitive::Identifier,
                                          std::make_shared<dt::VarrayType>(u64)),
        std::make_shared<dt::ClassType>("Point", f, dt::MethodTable{{3, 9}, {0, 7}}),
        std::make_shared<dt::ClassType>("Bare", f, std::nullopt),
        std::make_shared<dt::EventType>("Moved", 1, fields({{"x", u64}, {"y", str}})),
    };
    for (const auto& t : cases) {
        auto back = roundtrip(t);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->Equals(*t)) << t->String();
        EXPECT_TRUE(t->Copy()->Equals(*t)) << t->String();
        // Equal types must also give equal bytes; Equals alone would not show a change in the
        // written form.
        EXPECT_EQ(enc(back), enc(t)) << t->String();
    }
}

TEST(V040Datatypes, EqualsTable) {
    auto u64 = prim(dt::Primitive::U64);
    auto i64 = prim(dt::Primitive::I64);
    auto f = fields({{"a", u64}});
    struct Case {
        dt::DatatypePtr a, b;
        bool equal;
    };
    // Unequal pairs mostly differ in one property: size, kind, key, method slot, field name or
    // topic count. The first pair compares the shared u64 with a newly made one, so equality has
    // to go by value and not by address.
    const Case cases[] = {
        {u64, std::make_shared<dt::PrimitiveType>(dt::Primitive::U64), true},
        {u64, i64, false},
        {std::make_shared<dt::ArrayType>(u64, 2), std::make_shared<dt::ArrayType>(u64, 3), false},
        {std::make_shared<dt::ArrayType>(u64, 2), std::make_shared<dt::VarrayType>(u64), false},
        {std::make_shared<dt::MappingType>(dt::Primitive::U64, u64),
         std::make_shared<dt::MappingType>(dt::Primitive::I64, u64), false},
        {std::make_shared<dt::ClassType>("C", f, dt::MethodTable{{1, 2}}),
         std::make_shared<dt::ClassType>("C", fields({{"a", u64}}), dt::MethodTable{{1, 2}}), true},
        {std::make_shared<dt::ClassType>("C", f, dt::MethodTable{{1, 2}}),
         std::make_shared<dt::ClassType>("C", f, dt::MethodTable{{1, 3}}), false},
        {std::make_shared<dt::ClassType>("C", f, std::nullopt),
         std::make_shared<dt::ClassType>("C", fields({{"b", u64}}), std::nullopt), false},
        {std::make_shared<dt::EventType>("E", 0, f), std::make_shared<dt::EventType>("E", 1, f),
         false},
        {std::make_shared<dt::EventType>("E", 1, f),
         std::make_shared<dt::ClassType>("E", f, std::nullopt), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].a->Equals(*cases[i].b), cases[i].equal) << i;
        // The swapped call checks symmetry, which matters most where the two sides are of
        // different classes, as with array against varray.
        EXPECT_EQ(cases[i].b->Equals(*cases[i].a), cases[i].equal) << i;
    }
}

TEST(V040Datatypes, AbsentTablesStayAbsent) {
    // A class without fields and without a method table writes two Nulls and reads them back
    // as absent tables.
    auto c = std::make_shared<dt::ClassType>("C", nullptr, std::nullopt);
    auto back = roundtrip(c);
    ASSERT_TRUE(back);
    const auto& bc = dynamic_cast<const dt::ClassType&>(*back);
    // Absent is distinct from empty for methods: std::nullopt is written as Null, while an empty
    // MethodTable is written as the pack 0f.
    EXPECT_EQ(bc.fields(), nullptr);
    EXPECT_FALSE(bc.methods().has_value());
    EXPECT_TRUE(back->Equals(*c));
    // An empty field table is written as Null too.
    auto e = std::make_shared<dt::EventType>("E", 0, fields({}));
    auto eb = roundtrip(e);
    ASSERT_TRUE(eb);
    // For fields the distinction is lost: an empty table goes in and a null pointer comes out, so
    // code that reads a decoded event must allow for null fields.
    EXPECT_EQ(dynamic_cast<const dt::EventType&>(*eb).fields(), nullptr);
    EXPECT_EQ(enc(e), enc(eb));
}

TEST(V040Datatypes, DecodeErrors) {
    auto u64 = prim(dt::Primitive::U64);
    struct Case {
        const char* name;
        std::function<void(Zornizer&)> body;
        const char* error;
    };
    // Each body writes only the inside of the descriptor, and Packed() wraps it. The first number
    // is the kind: 0 primitive, 1 array, 2 varray, 3 mapping, 4 class, 5 event, which makes 6 the
    // first unknown one.
    const Case cases[] = {
        {"primitive 8",
         [](auto& z) {
             z.ZornizeUint(0);
             z.ZornizeUint(8);
         },
         "invalid primitive type value: 8"},
        {"map key 8",
         [&](auto& z) {
             z.ZornizeUint(3);
             // The key is written as a plain number, not as a nested descriptor, so it has a range
             // check and a message of its own.
             z.ZornizeUint(8);
             z.embed(*u64->Encode());
         },
         "invalid key type: 8"},
        {"kind 6", [](auto& z) { z.ZornizeUint(6); }, "unrecognized datatype kind: 6"},
        {"array without size",
         [&](auto& z) {
             z.ZornizeUint(1);
             // The element's descriptor comes before the size, so the data runs out at the read of
             // the size.
             z.embed(*u64->Encode());
         },
         "insufficient data in wire for decode"},
    };
    for (const auto& c : cases) {
        Zornizer z;
        c.body(z);
        auto r = dt::Decode(z.Packed());
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message(), c.error) << c.name;
    }
    EXPECT_FALSE(dt::Decode(hex("")));
    EXPECT_FALSE(dt::Decode(hex("0305"))); // not a pack
}

TEST(V040Datatypes, EventTopicsKeepTheLowByte) {
    Zornizer z;
    z.ZornizeUint(5);
    z.ZornizeString("E");
    // 257 is 0x101, and its low byte is 1. The decode also accepts one topic with no fields at
    // all, so it does not apply the field count rule that NewEvent enforces.
    z.ZornizeUint(257);
    z.ZornizeNull();
    auto r = dt::Decode(z.Packed());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(dynamic_cast<const dt::EventType&>(**r).topics(), 1);
}

// Writes a class whose field table holds `n` u64 fields.
Buffer class_with_fields(int n) {
    // A field table is a flat run of name, descriptor, name, descriptor; the position of a pair
    // gives the slot.
    Zornizer table;
    auto u64 = dt::primitive(dt::Primitive::U64);
    for (int i = 0; i < n; ++i) {
        table.ZornizeString("f" + std::to_string(i));
        table.embed(*u64->Encode());
    }
    Zornizer z;
    z.ZornizeUint(4);
    z.ZornizeString("Big");
    z.ZornizePacked(&table);
    // Null in the last place means no method table.
    z.ZornizeNull();
    return z.Packed();
}

TEST(V040Datatypes, FieldTableLimit) {
    auto ok = dt::Decode(class_with_fields(256));
    ASSERT_TRUE(ok) << ok.error().message();
    const auto& c = dynamic_cast<const dt::ClassType&>(**ok);
    EXPECT_EQ(c.field_count(), 256u);
    EXPECT_EQ(c.fields()->slot_of("f255"), 255);
    // Encoding the decoded class gives the handwritten bytes again, which ties this helper's
    // layout to the encoder's.
    EXPECT_EQ(enc(*ok), hexs(class_with_fields(256)));
    auto r = dt::Decode(class_with_fields(257));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "cannot have more than 256 fields for FieldTable");
}

TEST(V040Datatypes, NestingDepthIsBoundAcrossNestedDecodes) {
    // Each descriptor is one pack, so 9999 varrays and the primitive sit at the limit.
    std::string ok, refused;
    // Decoding recurses once per level, hence the large stack. The results are locals of the
    // lambda, so the deep chains are also destroyed on that stack, and only short strings leave
    // it.
    on_big_stack([&] {
        // 9999 varray packs and one primitive pack make 10000 levels; one more varray makes 10001
        // and is refused.
        auto r = dt::Decode(nested_varrays(9999));
        ok = r ? (*r)->String().substr(0, 4) : r.error().message();
        auto s = dt::Decode(nested_varrays(10000));
        refused = s ? "decoded" : s.error().message();
    });
    EXPECT_EQ(ok, "[][]");
    EXPECT_EQ(refused, "maximum nesting depth exceeded");

    // A field table's descriptors count one level below the table itself.
    Zornizer table;
    table.ZornizeString("x");
    table.embed(dt::primitive(dt::Primitive::U64)->Encode().value());
    Zornizer cls;
    cls.ZornizeUint(4);
    cls.ZornizeString("C");
    cls.ZornizePacked(&table);
    cls.ZornizeNull();
    // The class pack is level 1, its field table level 2 and the u64 descriptor level 3, so a
    // limit of 2 fails and 3 is just enough.
    for (int limit : {2, 3}) {
        auto top = NewDezornizer(cls.Packed(), {ulvo::runtime::zorn::WithMaxDepth(limit)});
        ASSERT_TRUE(top);
        auto r = dt::Decode(*top);
        EXPECT_EQ(r ? "decoded" : r.error().message(),
                  limit == 3 ? "decoded" : "maximum nesting depth exceeded");
    }
}

TEST(V040Datatypes, FieldTables) {
    auto u64 = prim(dt::Primitive::U64);
    auto str = prim(dt::Primitive::String);
    auto f = fields({{"a", u64}, {"b", str}, {"a", str}});
    EXPECT_EQ(f->slot_of("a"), 2); // a repeated name keeps its last slot
    EXPECT_EQ(f->slot_of("b"), 1);
    EXPECT_EQ(f->slot_of("c"), std::nullopt);
    auto copy = f->Copy();
    EXPECT_TRUE(copy->identical(*f));
    // The copy is equal in content but owns its fields at other addresses. Asking for a slot past
    // the end gives null.
    EXPECT_NE(copy->at(0), f->at(0));
    EXPECT_EQ(copy->at(3), nullptr);

    // Null leaves a table as it was; a failing read leaves it unchanged too.
    auto table = fields({{"x", u64}})->Copy();
    auto null = NewDezornizer(hex("00"));
    ASSERT_TRUE(null);
    ASSERT_TRUE(table->Dezornize(*null));
    EXPECT_EQ(table->size(), 1u);
    Zornizer bad;
    bad.ZornizeString("y");
    // A number stands where y's descriptor should be, so the read fails after a name has already
    // been taken in; the table must still hold x.
    bad.ZornizeUint(7);
    auto d = NewDezornizer(bad.Packed());
    ASSERT_TRUE(d);
    EXPECT_FALSE(table->Dezornize(*d));
    EXPECT_EQ(table->at(0)->Name, "x");
}

TEST(V040Datatypes, NewEventRules) {
    auto u64 = prim(dt::Primitive::U64);
    auto four = fields({{"a", u64}, {"b", u64}, {"c", u64}, {"d", u64}});
    EXPECT_TRUE(dt::NewEvent("E", 4, four));
    // Five topics exceed the four fields as well, so this message shows that the topic bound is
    // tested before the field count.
    EXPECT_EQ(dt::NewEvent("E", 5, four).error().message(), "topics must be less than 4");
    auto arr = fields({{"a", std::make_shared<dt::VarrayType>(u64)}});
    // Two topics on one varray field break two rules, and the count is reported first. With one
    // topic the count fits and the field's type is refused.
    EXPECT_EQ(dt::NewEvent("E", 2, arr).error().message(), "insufficient fields for topic count");
    EXPECT_EQ(dt::NewEvent("E", 1, arr).error().message(),
              "cannot have non-primitive in event type field");
}

TEST(V040Datatypes, SigHashIsTheNameOnly) {
    auto u64 = prim(dt::Primitive::U64);
    dt::EventType a("Moved", 0, fields({}));
    dt::EventType b("Moved", 1, fields({{"x", u64}}));
    EXPECT_EQ(a.SigHash(), b.SigHash());
    // 06 is the wire tag of a string, so the hash covers the name in its encoded form. Events that
    // share a name share the hash, whatever their topics or fields.
    auto text = hex("06");
    std::string name = "Moved";
    text.insert(text.end(), name.begin(), name.end());
    EXPECT_EQ(a.SigHash(), velk::support::blake2b_256(text));
}

} // namespace v040_datatypes_test_cases
} // namespace
