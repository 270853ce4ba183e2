#include <gtest/gtest.h>

#include "support/digest.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v083/datatypes.h"

namespace dt = ulvo::runtime::v083::datatypes;
using zorn_test::hex;
using zorn_test::hexs;

namespace {
namespace v083_datatypes_test {

dt::DatatypePtr prim(dt::Primitive p) {
    return dt::primitive(p);
}

std::string enc(const dt::DatatypePtr& t) {
    auto b = dt::Encode(t.get());
    EXPECT_TRUE(b.has_value());
    return b ? hexs(*b) : "";
}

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

TEST(Datatypes, PrimitiveEncodings) {
    EXPECT_EQ(enc(prim(dt::Primitive::U64)), "0e2f030305");
    EXPECT_EQ(enc(prim(dt::Primitive::Null)), "0e2f0303");
    auto null = dt::Decode(hex("00"));
    ASSERT_TRUE(null);
    EXPECT_TRUE(dt::is_primitive(**null, dt::Primitive::Null));
    for (auto p : {dt::Primitive::Cargs, dt::Primitive::Ptr}) {
        auto b = dt::Encode(prim(p).get());
        ASSERT_TRUE(b);
        EXPECT_FALSE(dt::Decode(*b)) << dt::primitive_string(p);
    }
    EXPECT_EQ(dt::Encode(nullptr).error().message(), "cannot encode nil datatype");
}

TEST(Datatypes, StringForms) {
    auto u64 = prim(dt::Primitive::U64);
    auto str = prim(dt::Primitive::String);
    EXPECT_EQ(std::make_shared<dt::ArrayType>(u64, 4)->String(), "[4]u64");
    EXPECT_EQ(std::make_shared<dt::VarrayType>(str)->String(), "[]string");
    EXPECT_EQ(std::make_shared<dt::MappingType>(dt::Primitive::Bytes, u64)->String(),
              "map[bytes]u64");
    EXPECT_EQ(fields({{"a", u64}, {"b", str}})->String(), "(u64, string)");
    EXPECT_EQ(fields({})->String(), "()");
    EXPECT_EQ(dt::access_level_string(1), "read");
    EXPECT_EQ(dt::access_level_string(9), "invalid access level 9");
}

TEST(Datatypes, CompoundRoundTrips) {
    auto u64 = prim(dt::Primitive::U64);
    auto str = prim(dt::Primitive::String);
    auto f = fields({{"a", u64}, {"b", std::make_shared<dt::VarrayType>(str)}});
    std::vector<dt::DatatypePtr> cases = {
        std::make_shared<dt::ArrayType>(u64, 3),
        std::make_shared<dt::VarrayType>(std::make_shared<dt::ArrayType>(str, 2)),
        std::make_shared<dt::MappingType>(dt::Primitive::Identifier, u64),
        std::make_shared<dt::ClassType>("Point", f, dt::MethodTable{{3, 9}, {0, 7}}),
        std::make_shared<dt::EventType>("Moved", 1, f),
        std::make_shared<dt::ExternInterface>(
            "Token", f, fields({{"x", u64}}),
            std::vector<dt::NamedCallable>{{"Transfer", {f, fields({{"ok", u64}})}, 0},
                                           {"Peek", {fields({{"k", str}}), f}, 1}}),
    };
    for (const auto& t : cases) {
        auto back = roundtrip(t);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->Equals(*t)) << t->String();
        EXPECT_TRUE(t->Copy()->Equals(*t)) << t->String();
        EXPECT_EQ(enc(back), enc(t)) << t->String();
    }
}

TEST(Datatypes, AbsentAndEmptyTablesDiffer) {
    // No method table writes a Null and reads back as an empty one.
    auto c = std::make_shared<dt::ClassType>("C", fields({{"a", prim(dt::Primitive::Bool)}}),
                                             std::nullopt);
    auto back = roundtrip(c);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->Equals(*c));
    auto* bc = dynamic_cast<const dt::ClassType*>(back.get());
    ASSERT_NE(bc, nullptr);
    ASSERT_TRUE(bc->methods().has_value());
    EXPECT_TRUE(bc->methods()->empty());

    // A class without fields writes a Null in place of its table.
    auto empty = std::make_shared<dt::ClassType>("E", fields({}), dt::MethodTable{});
    auto eb = roundtrip(empty);
    ASSERT_TRUE(eb);
    EXPECT_EQ(dynamic_cast<const dt::ClassType&>(*eb).field_count(), 0u);
}

TEST(Datatypes, AssetsAreAllEqual) {
    ulvo::runtime::v083::Bytes32 a{}, b{};
    a[0] = 1;
    b[0] = 2;
    auto x = std::make_shared<dt::AssetType>(a, std::nullopt);
    auto y = std::make_shared<dt::AssetType>(b, dt::MethodTable{{1, 1}});
    EXPECT_TRUE(x->Equals(*y));
    auto copy = std::dynamic_pointer_cast<const dt::AssetType>(x->Copy());
    EXPECT_EQ(copy->id(), ulvo::runtime::v083::Bytes32{});
    auto back = roundtrip(y);
    EXPECT_EQ(dynamic_cast<const dt::AssetType&>(*back).id(), b);
}

TEST(Datatypes, DecodeErrors) {
    struct Case {
        const char* name;
        std::function<void(ulvo::runtime::zorn::Zornizer&)> body;
        const char* error;
    };
    auto u64 = prim(dt::Primitive::U64);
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
             z.ZornizeUint(8);
             z.embed(*u64->Encode());
         },
         "invalid key type: 8"},
        {"kind 9", [](auto& z) { z.ZornizeUint(9); }, "unrecognized datatype kind: 9"},
        {"256 topics",
         [](auto& z) {
             z.ZornizeUint(5);
             z.ZornizeString("E");
             z.ZornizeUint(256);
             z.ZornizeNull();
         },
         "more than 256 topics"},
    };
    for (const auto& c : cases) {
        ulvo::runtime::zorn::Zornizer z;
        c.body(z);
        auto r = dt::Decode(z.Packed());
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message(), c.error) << c.name;
    }
    ulvo::runtime::zorn::Zornizer ok;
    ok.ZornizeUint(5);
    ok.ZornizeString("E");
    ok.ZornizeUint(255);
    ok.ZornizeNull();
    EXPECT_TRUE(dt::Decode(ok.Packed()));
}

TEST(Datatypes, FieldTableOver256IsRefused) {
    ulvo::runtime::zorn::Zornizer table;
    auto u64 = prim(dt::Primitive::U64);
    for (int i = 0; i < 257; ++i) {
        table.ZornizeString("f" + std::to_string(i));
        table.embed(*u64->Encode());
    }
    ulvo::runtime::zorn::Zornizer z;
    z.ZornizeUint(4);
    z.ZornizeString("Big");
    z.ZornizePacked(&table);
    z.ZornizeNull();
    auto r = dt::Decode(z.Packed());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "cannot have more than 256 fields for FieldTable");
}

TEST(Datatypes, NewEventRules) {
    auto u64 = prim(dt::Primitive::U64);
    auto four = fields({{"a", u64}, {"b", u64}, {"c", u64}, {"d", u64}});
    EXPECT_TRUE(dt::NewEvent("E", 4, four));
    EXPECT_EQ(dt::NewEvent("E", 5, four).error().message(), "topics must be less than 4");
    auto arr = fields({{"a", std::make_shared<dt::VarrayType>(u64)}});
    EXPECT_EQ(dt::NewEvent("E", 2, arr).error().message(), "insufficient fields for topic count");
    EXPECT_EQ(dt::NewEvent("E", 1, arr).error().message(),
              "cannot have non-primitive in event type field");
}

TEST(Datatypes, SigHashIsTheNameOnly) {
    auto u64 = prim(dt::Primitive::U64);
    dt::EventType a("Moved", 0, fields({}));
    dt::EventType b("Moved", 1, fields({{"x", u64}}));
    EXPECT_EQ(a.SigHash(), b.SigHash());
    auto text = hex("06");
    std::string name = "Moved";
    text.insert(text.end(), name.begin(), name.end());
    EXPECT_EQ(a.SigHash(), velk::support::blake2b_256(text));
}

TEST(Datatypes, FieldSizes) {
    auto u64 = prim(dt::Primitive::U64);
    auto f = fields({{"ab", u64}, {"c", std::make_shared<dt::VarrayType>(u64)}});
    EXPECT_EQ(f->at(0)->value_size().size, 5);
    // (2+3) + (1+5) + symbols (2+1) + (1+1)
    EXPECT_EQ(f->value_size().size, 16);
    EXPECT_EQ(f->value_size().kind, dt::Kind::Mapping);
}

} // namespace v083_datatypes_test
} // namespace
