/*
 * Checks how v071 datatypes are encoded, decoded, compared, copied, printed and built. Tests make
 * types with prim and fields, or write encoded packs by hand through pack_of, and compare what
 * Encode, Decode, Equals and Copy make of them. A hand-written pack starts with a kind number,
 * followed by the parts of that kind in a fixed order, so these tests pin the byte layout as well
 * as the refusals. Many refusals are matched by their whole message, so rewording an error breaks
 * a test here.
 */
#include <gtest/gtest.h>

#include "support/digest.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v071/datatypes/datatypes.h"

namespace {
namespace v071_datatypes_test_cases {

namespace dt = ulvo::runtime::v071::datatypes;
using ulvo::runtime::zorn::Zornizer;
using zorn_test::hex;
using zorn_test::hexs;

// Passes on the reference that dt::primitive returns. That function must keep returning a
// reference to something lasting, since a by-value result would dangle here.
const dt::DatatypePtr& prim(dt::Primitive p) {
    return dt::primitive(p);
}

dt::TypeFieldsPtr fields(std::vector<dt::TypeField> f) {
    return dt::NewFields(std::move(f));
}

// Gives null when the decode fails, so callers assert the result before they dereference it.
// EXPECT is used because ASSERT needs a function that returns void.
dt::DatatypePtr roundtrip(const dt::DatatypePtr& t) {
    auto b = dt::Encode(t.get());
    EXPECT_TRUE(b.has_value());
    auto d = dt::Decode(*b);
    EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().message());
    return d ? *d : nullptr;
}

// A pack of the given elements, each written by `fill`.
template <class Fill> ulvo::runtime::zorn::Buffer pack_of(Fill fill) {
    Zornizer inner;
    fill(inner);
    // An encoded datatype is one pack around its elements, not the elements in a row, so they are
    // gathered in inner first and wrapped once here.
    Zornizer outer;
    outer.ZornizePacked(&inner);
    return outer.Bytes();
}

TEST(V071Datatypes, RoundTripsEveryKind) {
    auto u64 = prim(dt::Primitive::U64);
    auto str = prim(dt::Primitive::String);
    auto f = fields({{"a", u64}, {"b", std::make_shared<dt::VarrayType>(str)}});
    ulvo::runtime::v071::Bytes32 id{};
    // The first and last bytes are set, to different values, so that a shortened, shifted or
    // reversed id would not compare equal.
    id[0] = 0xaa;
    id[31] = 0x01;
    // The order matters at one place: the asset must stay at index 6, where it is read again
    // below.
    std::vector<dt::DatatypePtr> cases = {
        std::make_shared<dt::ArrayType>(u64, 3),
        std::make_shared<dt::VarrayType>(std::make_shared<dt::ArrayType>(str, 2)),
        std::make_shared<dt::MappingType>(dt::Primitive::Null, u64),
        std::make_shared<dt::ClassType>("Point", f, dt::MethodTable{{3, 9}, {0, 7}}),
        std::make_shared<dt::EventType>("Moved", 1, f),
        std::make_shared<dt::ExternInterface>(
            "Token", f, fields({{"x", u64}}),
            std::vector<dt::NamedCallable>{{"Transfer", {f, fields({{"ok", u64}})}, 0},
                                           {"Peek", {fields({{"k", str}}), f}, 1}}),
        std::make_shared<dt::AssetType>(id, dt::MethodTable{{1, 2}}),
    };
    // These are the primitives that can be read back. Value 8 and Cargs are left out because
    // Decode refuses both, as DecodeRefusals checks.
    for (int p = 0; p <= 7; ++p) {
        cases.push_back(prim(static_cast<dt::Primitive>(p)));
    }
    for (const auto& t : cases) {
        auto back = roundtrip(t);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->Equals(*t)) << t->String();
        EXPECT_TRUE(back->identical(*t)) << t->String();
    }
    // The asset's id and methods come back, though Equals does not look at them.
    auto asset = std::dynamic_pointer_cast<const dt::AssetType>(roundtrip(cases[6]));
    // Null here means either a failed decode or a type of another class, since the cast gives null
    // for both.
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->id(), id);
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(asset->methods(), (dt::MethodTable{{1, 2}}));
}

TEST(V071Datatypes, AbsentTablesEqualEmptyOnes) {
    auto u64 = prim(dt::Primitive::U64);
    auto bare = std::make_shared<dt::ClassType>("C", nullptr, std::nullopt);
    auto empty = std::make_shared<dt::ClassType>("C", fields({}), dt::MethodTable{});
    // Asked in both directions, because the absent tables must be handled on the left side as well
    // as on the right.
    EXPECT_TRUE(bare->Equals(*empty));
    EXPECT_TRUE(empty->Equals(*bare));
    // A class without a method table decodes with an empty one and still equals the original.
    auto back = roundtrip(bare);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->Equals(*bare));
    auto back_class = std::dynamic_pointer_cast<const dt::ClassType>(back);
    EXPECT_EQ(back_class->methods(), dt::MethodTable{});

    auto e1 = std::make_shared<dt::EventType>("E", 0, nullptr);
    auto e2 = std::make_shared<dt::EventType>("E", 0, fields({}));
    EXPECT_TRUE(e1->Equals(*e2));
    // x1 and x2 leave out opposite tables, so the comparison meets null against empty, empty
    // against null and, in the callable's second table, null against null.
    auto x1 = std::make_shared<dt::ExternInterface>(
        "X", nullptr, fields({}), std::vector<dt::NamedCallable>{{"f", {nullptr, nullptr}, 0}});
    auto x2 = std::make_shared<dt::ExternInterface>(
        "X", fields({}), nullptr, std::vector<dt::NamedCallable>{{"f", {fields({}), nullptr}, 0}});
    EXPECT_TRUE(x1->Equals(*x2));
    // The copy of an absent table is empty, not absent.
    auto copied = std::dynamic_pointer_cast<const dt::ExternInterface>(x1->Copy());
    ASSERT_TRUE(copied->callables()[0].Fields.Inputs);
    EXPECT_TRUE(copied->callables()[0].Fields.Inputs->empty());

    // What does differ still does.
    auto other = std::make_shared<dt::ClassType>("C", fields({{"a", u64}}), std::nullopt);
    // An absent table matches an empty one only. One entry on the other side, a field here or a
    // method below, makes the classes differ.
    EXPECT_FALSE(bare->Equals(*other));
    auto with_method = std::make_shared<dt::ClassType>("C", nullptr, dt::MethodTable{{0, 1}});
    EXPECT_FALSE(bare->Equals(*with_method));
}

TEST(V071Datatypes, EqualityRules) {
    auto u64 = prim(dt::Primitive::U64);
    auto str = prim(dt::Primitive::String);
    ulvo::runtime::v071::Bytes32 id{};
    id[5] = 9;
    struct Case {
        dt::DatatypePtr a, b;
        bool equal;
    };
    auto arr = [](dt::DatatypePtr e, uint64_t n) { return std::make_shared<dt::ArrayType>(e, n); };
    // These two differ in both id and methods. By themselves they are equal, yet as field types
    // they make their classes unequal, so a table cannot be compared by calling Equals on each
    // field's type.
    dt::DatatypePtr asset_a = std::make_shared<dt::AssetType>(id, dt::MethodTable{{1, 1}});
    dt::DatatypePtr asset_b =
        std::make_shared<dt::AssetType>(ulvo::runtime::v071::Bytes32{}, std::nullopt);
    std::vector<Case> cases = {
        {u64, u64, true},
        {u64, str, false},
        {arr(u64, 2), arr(u64, 2), true},
        {arr(u64, 2), arr(u64, 3), false},
        {arr(u64, 2), std::make_shared<dt::VarrayType>(u64), false},
        {std::make_shared<dt::MappingType>(dt::Primitive::String, u64),
         std::make_shared<dt::MappingType>(dt::Primitive::Bytes, u64), false},
        {asset_a, asset_b, true},
        {std::make_shared<dt::EventType>("E", 1, fields({{"a", u64}})),
         std::make_shared<dt::EventType>("E", 0, fields({{"a", u64}})), false},
        // Field names take part in the structural comparison of tables.
        {std::make_shared<dt::ClassType>("C", fields({{"a", u64}}), std::nullopt),
         std::make_shared<dt::ClassType>("C", fields({{"b", u64}}), std::nullopt), false},
        // Inside a table, an asset's id does count.
        {std::make_shared<dt::ClassType>("C", fields({{"a", asset_a}}), std::nullopt),
         std::make_shared<dt::ClassType>("C", fields({{"a", asset_b}}), std::nullopt), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Rows have no names, so the index identifies a failure: counting from 0, case 6 is the
        // pair of assets and case 7 the pair of events. Only a's Equals is called, so a rule that
        // must hold both ways needs a second row with the sides swapped.
        EXPECT_EQ(cases[i].a->Equals(*cases[i].b), cases[i].equal) << "case " << i;
    }
    // Copying an asset carries over neither its id nor its methods. Code that needs them must read
    // them from the source.
    auto copy = std::dynamic_pointer_cast<const dt::AssetType>(asset_a->Copy());
    EXPECT_EQ(copy->id(), ulvo::runtime::v071::Bytes32{});
    EXPECT_FALSE(copy->methods().has_value());
}

TEST(V071Datatypes, DecodeRefusals) {
    struct Case {
        std::string hex;
        std::string error;
    };
    // Null is the null primitive; a pack with only the kind runs out.
    EXPECT_TRUE(dt::is_primitive(**dt::Decode(hex("00")), dt::Primitive::Null));
    auto only_kind = pack_of([](Zornizer& z) { z.ZornizeUint(0); });
    EXPECT_NE(dt::Decode(only_kind).error().message(), "");

    // Cargs can be encoded but not read back: it is written as a negative number, with the signed
    // writer, and Decode refuses that.
    auto cargs = dt::Encode(prim(dt::Primitive::Cargs).get());
    ASSERT_TRUE(cargs);
    EXPECT_EQ(*cargs, pack_of([](Zornizer& z) {
        z.ZornizeUint(0);
        z.ZornizeInt(-2);
    }));
    EXPECT_FALSE(dt::Decode(*cargs));

    // Kind 0 is a primitive, and 8 is the first value past the range 0 to 7.
    auto p8 = pack_of([](Zornizer& z) {
        z.ZornizeUint(0);
        z.ZornizeUint(8);
    });
    EXPECT_EQ(dt::Decode(p8).error().message(), "invalid primitive type value: 8");
    // Kind 3 is a mapping: the key is a bare primitive number, while the value is a whole encoded
    // datatype. The value is valid here, so only the key can be refused.
    auto key8 = pack_of([](Zornizer& z) {
        z.ZornizeUint(3);
        z.ZornizeUint(8);
        z.embed(*prim(dt::Primitive::U64)->Encode());
    });
    EXPECT_EQ(dt::Decode(key8).error().message(), "invalid key type: 8");
    // Kind 5 is an event: name, topic count, then the field table, here null. The count 256 is
    // itself refused, being one more than a byte can hold.
    auto topics256 = pack_of([](Zornizer& z) {
        z.ZornizeUint(5);
        z.ZornizeString("E");
        z.ZornizeUint(256);
        z.ZornizeNull();
    });
    EXPECT_EQ(dt::Decode(topics256).error().message(), "more than 256 topics");
    auto kind9 = pack_of([](Zornizer& z) { z.ZornizeUint(9); });
    EXPECT_EQ(dt::Decode(kind9).error().message(), "unrecognized datatype kind: 9");
    EXPECT_EQ(dt::Encode(nullptr).error().message(), "cannot encode nil datatype");
}

// Slots are one byte: a decoded table of 255 fields is the largest accepted.
TEST(V071Datatypes, DecodedFieldTablesStayBelow256) {
    // Writes a class of n bool fields: kind 4, the name, a nested pack of field names and types in
    // turn, and a null for the absent method table.
    auto class_with = [](std::size_t n) {
        return pack_of([n](Zornizer& z) {
            z.ZornizeUint(4);
            z.ZornizeString("Big");
            Zornizer table;
            for (std::size_t i = 0; i < n; ++i) {
                table.ZornizeString("f" + std::to_string(i));
                table.embed(*dt::primitive(dt::Primitive::Bool)->Encode());
            }
            z.ZornizePacked(&table);
            z.ZornizeNull();
        });
    };
    auto ok = dt::Decode(class_with(255));
    ASSERT_TRUE(ok) << ok.error().message();
    auto cls = std::dynamic_pointer_cast<const dt::ClassType>(*ok);
    EXPECT_EQ(cls->fields()->size(), 255u);
    // Slots count from 0 in the order of the pack, so the last of 255 fields, f254, has slot 254.
    EXPECT_EQ(cls->fields()->slot_of("f254"), 254);
    EXPECT_EQ(dt::Decode(class_with(256)).error().message(),
              "cannot have more than 255 fields for FieldTable");
}

TEST(V071Datatypes, RepeatedFieldNamesKeepBothSlots) {
    auto bytes = pack_of([](Zornizer& z) {
        z.ZornizeUint(4);
        z.ZornizeString("C");
        Zornizer table;
        table.ZornizeString("a");
        table.embed(*dt::primitive(dt::Primitive::U64)->Encode());
        table.ZornizeString("a");
        table.embed(*dt::primitive(dt::Primitive::String)->Encode());
        z.ZornizePacked(&table);
        z.ZornizeNull();
    });
    auto t = dt::Decode(bytes);
    ASSERT_TRUE(t) << t.error().message();
    // The reference outlives the cast's temporary pointer because t still owns the class, which
    // holds the table.
    const auto& f = *std::dynamic_pointer_cast<const dt::ClassType>(*t)->fields();
    EXPECT_EQ(f.size(), 2u);
    // Looking up a repeated name gives the later slot, 1. The earlier u64 keeps slot 0, so the
    // position of each field still matches its place in the pack.
    EXPECT_EQ(f.slot_of("a"), 1);
    EXPECT_EQ(f.String(), "(u64, string)");
}

TEST(V071Datatypes, TextsEventsAndSizes) {
    auto u64 = prim(dt::Primitive::U64);
    auto str = prim(dt::Primitive::String);
    EXPECT_EQ(std::make_shared<dt::ArrayType>(u64, 4)->String(), "[4]u64");
    EXPECT_EQ(std::make_shared<dt::VarrayType>(str)->String(), "[]string");
    EXPECT_EQ(std::make_shared<dt::MappingType>(dt::Primitive::String, u64)->String(),
              "map[string]u64");
    EXPECT_EQ(fields({{"a", u64}, {"b", str}})->String(), "(u64, string)");
    EXPECT_EQ(fields({})->String(), "()");
    EXPECT_EQ(dt::access_level_string(2), "none");
    EXPECT_EQ(dt::access_level_string(7), "invalid access level 7");

    // Sizes: name and type text per field, then each symbol and one.
    auto f = fields({{"ab", u64}, {"c", str}});
    // "ab" with "u64" is 5 and "c" with "string" is 7; the symbols then add 2 + 1 and 1 + 1, which
    // makes 17.
    EXPECT_EQ(f->value_size(), (dt::ValueSize{dt::Kind::Mapping, 5 + 7 + 3 + 2, {}, false}));

    auto four = fields({{"a", u64}, {"b", u64}, {"c", u64}, {"d", u64}});
    // Four topics are accepted and five refused. Five also exceeds the four fields, so the message
    // below shows that the topic limit is checked before the field count.
    EXPECT_TRUE(dt::NewEvent("E", 4, four));
    EXPECT_EQ(dt::NewEvent("E", 5, four).error().message(), "topics must be less than 4");
    EXPECT_EQ(dt::NewEvent("E", 2, fields({{"a", u64}})).error().message(),
              "insufficient fields for topic count");
    // Refused even with no topics, so the rule covers every field. It belongs to NewEvent:
    // RoundTripsEveryKind constructs an event with a list field directly, and Decode reads it
    // back.
    EXPECT_EQ(dt::NewEvent("E", 0, fields({{"a", std::make_shared<dt::VarrayType>(u64)}}))
                  .error()
                  .message(),
              "cannot have non-primitive in event type field");

    // The two events share only their name, differing in topics and fields, so equal hashes show
    // that neither of those takes part.
    auto e1 = *dt::NewEvent("Moved", 0, fields({{"a", u64}}));
    auto e2 = *dt::NewEvent("Moved", 1, fields({{"x", str}, {"y", str}}));
    EXPECT_EQ(e1->SigHash(), e2->SigHash());
    auto name = hex("06 4d 6f 76 65 64"); // Word tag, then "Moved"
    // What is hashed is the encoded name with its tag byte, not the bare letters.
    EXPECT_EQ(e1->SigHash(), velk::support::blake2b_256(name));
}

} // namespace v071_datatypes_test_cases
} // namespace
