/*
 * Checks the datatypes' text forms, encodings, equality, copies and the limits that decoding
 * enforces. Descriptors are packs that start with a kind number; the helpers here write them by
 * hand, so that refused inputs can be built that the types' own Encode would not produce. Most
 * cases sit in tables, with success and failure both reduced to text. The differences that matter
 * most to equality are between an absent table and an empty one, and between a missing method map
 * and an empty one.
 */
#include <gtest/gtest.h>

#include "support/digest.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v032/datatypes/datatypes.h"

namespace {
namespace v032_datatypes_test_cases {

namespace dt = ulvo::runtime::v032::datatypes;
using ulvo::runtime::zorn::Buffer;
using ulvo::runtime::zorn::Zornizer;
using zorn_test::hex;
using zorn_test::hexs;
using zorn_test::nested_varrays;
using zorn_test::on_big_stack;

const dt::DatatypePtr& prim(dt::Primitive p) {
    return dt::primitive(p);
}

dt::TypeFieldsPtr fields(std::vector<dt::TypeField> f) {
    return dt::NewFields(std::move(f));
}

// A failed encoding is recorded with its message and gives empty text, so a table of cases runs on
// to its end instead of stopping at the first failure.
std::string enc(const dt::DatatypePtr& t) {
    auto b = dt::Encode(t.get());
    EXPECT_TRUE(b.has_value()) << (b ? "" : b.error().message());
    return b ? hexs(*b) : "";
}

// Folds both outcomes into one text, the type's own form or "error: " and the message, so accepted
// and refused descriptors can share a table.
std::string decode_text(const Buffer& b) {
    auto d = dt::Decode(b);
    return d ? (*d)->String() : "error: " + d.error().message();
}

// A pack of the kind number and the elements `more` writes.
template <class F> Buffer descriptor(uint64_t kind, F more) {
    Zornizer z;
    z.ZornizeUint(kind);
    more(z);
    return z.Packed();
}

// The field table alternates names and embedded types: f0, u64, f1, u64 and so on. Going through
// raw packs lets n pass the 255 fields that decoding accepts.
Buffer class_with_fields(int n) {
    Zornizer table;
    for (int i = 0; i < n; ++i) {
        table.ZornizeString("f" + std::to_string(i));
        table.embed(prim(dt::Primitive::U64)->Encode().value());
    }
    // Kind 5 is a class: its name, its field table, then its methods, here Null for none.
    return descriptor(5, [&](Zornizer& z) {
        z.ZornizeString("C");
        z.ZornizePacked(&table);
        z.ZornizeNull();
    });
}

TEST(V032Datatypes, TextForms) {
    auto u64 = prim(dt::Primitive::U64);
    auto map = std::make_shared<dt::MappingType>(dt::Primitive::String, u64);
    const std::pair<dt::DatatypePtr, const char*> cases[] = {
        {prim(dt::Primitive::Address), "address"},
        {prim(dt::Primitive::Cargs), "cargs"},
        {std::make_shared<dt::ArrayType>(u64, 4), "[4]u64"},
        {map, "map[string]u64"},
        {std::make_shared<dt::VarrayType>(map), "[]map[string]u64"},
        {std::make_shared<dt::BuiltinType>("Participant", fields({})), "builtin.Participant"},
        {std::make_shared<dt::ClassType>("Point", fields({}), std::nullopt), "Point"},
        {dt::LogEvent(), "builtin.Log"},
    };
    for (const auto& [t, text] : cases) {
        EXPECT_EQ(t->String(), text);
    }
    // A field table's text lists the types in slot order and leaves out the names.
    EXPECT_EQ(
        fields({{"a", prim(dt::Primitive::Bool)}, {"b", prim(dt::Primitive::U256)}})->String(),
        "(bool, u256)");
    EXPECT_EQ(dt::kind_string(dt::Kind::Builtin), "builtin");
    EXPECT_EQ(dt::kind_string(dt::Kind::Event), "event");
}

TEST(V032Datatypes, EncodingsRoundTrip) {
    auto u64 = prim(dt::Primitive::U64);
    auto cls = std::make_shared<dt::ClassType>("P", fields({{"x", u64}}), dt::MethodTable{{3, 7}});
    auto ev = std::make_shared<dt::EventType>("E", 1, fields({{"v", u64}}));
    const std::pair<dt::DatatypePtr, const char*> cases[] = {
        {u64, "0e2f030305"},
        {prim(dt::Primitive::Ptr), "0e2f030401"},
        {std::make_shared<dt::MappingType>(dt::Primitive::Null, u64), "0e3f03131e032f030305"},
        // Kind 5, the name, the field table, the method pack {3: 7}.
        {cls, "0e5f03162eae010550"
              "2f061e782f030305"
              "2f03130307"},
        // Kind 6, the name, one topic, the field table.
        {ev, "0e4f0316233e064501"
             "2f061e762f030305"},
    };
    for (const auto& [t, bytes] : cases) {
        EXPECT_EQ(enc(t), bytes) << t->String();
        if (t->String() == "ptr") {
            continue; // in memory only: decoding refuses it
        }
        // Decoding builds a new object, so the comparison is by Equals and not by pointer.
        auto back = dt::Decode(dt::Encode(t.get()).value());
        EXPECT_TRUE(back && (*back)->Equals(*t)) << t->String();
    }
}

TEST(V032Datatypes, EncodingRefusals) {
    auto builtin = std::make_shared<dt::BuiltinType>("Environment", fields({}));
    // The class itself can be encoded, but its one field is a builtin: the refusal has to come up
    // from the nested type with the same message.
    auto holder = std::make_shared<dt::ClassType>("H", fields({{"env", builtin}}), std::nullopt);
    EXPECT_EQ(dt::Encode(nullptr).error().message(), "cannot encode nil datatype");
    EXPECT_EQ(dt::Encode(builtin.get()).error().message(),
              "builtin datatypes cannot be serialized");
    EXPECT_EQ(dt::Encode(holder.get()).error().message(), "builtin datatypes cannot be serialized");
}

TEST(V032Datatypes, DecodeRefusals) {
    // The code is written as a signed integer so that negative values reach the decoder as such
    // and show up unchanged in its message.
    auto prim_code = [](int64_t code) {
        return descriptor(0, [&](Zornizer& z) { z.ZornizeInt(code); });
    };
    // Kind 3 is a mapping: the key's primitive code, then the embedded value type. The value is a
    // valid u64, so a refusal can only concern the key.
    auto key_code = [](int64_t code) {
        return descriptor(3, [&](Zornizer& z) {
            z.ZornizeInt(code);
            z.embed(prim(dt::Primitive::U64)->Encode().value());
        });
    };
    // Nothing follows the kind number, so the refusal must come from the kind itself, before any
    // of its elements are read.
    auto kind_only = [](uint64_t kind) { return descriptor(kind, [](Zornizer&) {}); };
    // Code 7 is the last primitive and 8 the first refused. The kind 1 << 40 has a low byte of 0,
    // the primitive's kind; the message with all of 1099511627776 shows that the number is not cut
    // to a byte before it is checked.
    const std::pair<Buffer, const char*> cases[] = {
        {hex("00"), "null"},
        {prim_code(7), "u256"},
        {prim_code(-1), "error: invalid primitive type value: -1"},
        {prim_code(-2), "error: invalid primitive type value: -2"},
        {prim_code(8), "error: invalid primitive type value: 8"},
        {key_code(0), "map[null]u64"},
        {key_code(8), "error: invalid key type: 8"},
        {key_code(-1), "error: invalid key type: -1"},
        {kind_only(4), "error: unrecognized datatype kind: builtin"},
        {kind_only(7), "error: unrecognized datatype kind: 7"},
        {kind_only(uint64_t{1} << 40), "error: unrecognized datatype kind: 1099511627776"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(decode_text(bytes), text) << hexs(bytes);
    }
    // A field list that is neither a pack nor Null.
    auto bad_table = descriptor(5, [](Zornizer& z) {
        z.ZornizeString("C");
        z.ZornizeUint(1);
        z.ZornizeNull();
    });
    EXPECT_FALSE(dt::Decode(bad_table));
}

TEST(V032Datatypes, AbsentAgainstEmptyTables) {
    // No fields: written as Null, read back as an absent table, present once copied.
    auto empty = std::make_shared<dt::ClassType>("C", fields({}), dt::MethodTable{});
    // Kind, name, a Null table, an empty method pack.
    EXPECT_EQ(enc(empty), "0e4f0316202e05430f");
    auto decoded = dt::Decode(dt::Encode(empty.get()).value()).value();
    const auto& c = static_cast<const dt::ClassType&>(*decoded);
    ASSERT_TRUE(c.fields());
    EXPECT_FALSE(c.fields()->present());
    EXPECT_EQ(c.fields()->size(), 0u);
    // Both tables have size 0, yet equality tells the absent one from the present one, so an empty
    // class does not equal its own decoded form. Copy() turns absent into present, hence the
    // decoded type differs from its copy too, while two decodings of the same bytes agree.
    EXPECT_FALSE(decoded->Equals(*empty));
    auto copy = decoded->Copy();
    EXPECT_TRUE(static_cast<const dt::ClassType&>(*copy).fields()->present());
    EXPECT_FALSE(decoded->Equals(*copy));
    EXPECT_TRUE(decoded->Equals(*dt::Decode(dt::Encode(empty.get()).value()).value()));

    // A decoded class always has a method map; one without a map differs from it.
    auto no_methods = std::make_shared<dt::ClassType>("C", fields({}), std::nullopt);
    ASSERT_TRUE(c.methods());
    EXPECT_TRUE(c.methods()->empty());
    auto decoded2 = dt::Decode(dt::Encode(no_methods.get()).value()).value();
    // Takes the decoded class's own absent field table, so that the method map is the only
    // difference left between the two.
    auto like = std::make_shared<dt::ClassType>("C", c.fields(), std::nullopt);
    EXPECT_FALSE(decoded2->Equals(*like));
    EXPECT_TRUE(no_methods->Copy()->Equals(dt::ClassType("C", fields({}), std::nullopt)));
}

TEST(V032Datatypes, Equality) {
    auto u64 = prim(dt::Primitive::U64);
    auto str = prim(dt::Primitive::String);
    auto b = [&](std::string n, dt::TypeFieldsPtr f) {
        return std::make_shared<dt::BuiltinType>(std::move(n), std::move(f));
    };
    auto ev = [&](std::string n, uint8_t t, dt::TypeFieldsPtr f) {
        return std::make_shared<dt::EventType>(std::move(n), t, std::move(f));
    };
    struct Case {
        dt::DatatypePtr a, b;
        bool equal;
    };
    // Names, sizes and topic counts all take part: two builtins whose only field is a u64 differ
    // if that field is called "addr" in one and "other" in the other, and a varray differs from an
    // array of length 0.
    const Case cases[] = {
        {u64, prim(dt::Primitive::U64), true},
        {u64, str, false},
        {std::make_shared<dt::ArrayType>(u64, 2), std::make_shared<dt::ArrayType>(u64, 3), false},
        {std::make_shared<dt::VarrayType>(u64), std::make_shared<dt::ArrayType>(u64, 0), false},
        {b("P", fields({{"addr", u64}})), b("P", fields({{"addr", u64}})), true},
        {b("P", fields({{"addr", u64}})), b("P", fields({{"other", u64}})), false},
        {b("P", fields({})), b("Q", fields({})), false},
        {ev("E", 1, fields({{"v", u64}})), ev("E", 2, fields({{"v", u64}})), false},
        {ev("E", 1, fields({{"v", u64}})), ev("E", 1, fields({{"v", u64}})), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a->Equals(*c.b), c.equal) << c.a->String() << " / " << c.b->String();
    }
}

TEST(V032Datatypes, FieldTablesOfAByteAtMost) {
    auto ok = dt::Decode(class_with_fields(255));
    ASSERT_TRUE(ok) << ok.error().message();
    const auto& c = static_cast<const dt::ClassType&>(**ok);
    EXPECT_EQ(c.fields()->size(), 255u);
    // 255 fields take slots 0 to 254, which a byte can hold. The refused counts 256 and 257 would
    // come out as 0 and 1 if they were cut to a byte before the check.
    EXPECT_EQ(c.fields()->slot_of("f254"), 254);
    for (int n : {256, 257}) {
        auto r = dt::Decode(class_with_fields(n));
        ASSERT_FALSE(r) << n;
        EXPECT_EQ(r.error().message(), "cannot have more than 255 fields for FieldTable");
    }
}

TEST(V032Datatypes, NestingDepthIsOneCountThroughNestedDecodes) {
    std::string ok, refused, in_table;
    // Decoding and printing nest thousands of levels deep, so they run on the larger stack. The
    // outcomes leave as strings and are compared afterwards.
    on_big_stack([&] {
        // 9999 varrays and the primitive inside make 10000 levels, the most that is accepted; one
        // varray more is refused.
        auto r = dt::Decode(nested_varrays(9999));
        ok = r ? (*r)->String().substr(0, 4) : r.error().message();
        auto s = dt::Decode(nested_varrays(10000));
        refused = s ? "decoded" : s.error().message();
        // The same depth reached through a class's field table.
        // The class and its table are two levels: 9998 varrays and the primitive pass the limit.
        Buffer inner = nested_varrays(9998);
        Zornizer table;
        table.ZornizeString("x");
        // A failed assertion leaves only this lambda. in_table then stays empty and the comparison
        // at the end fails as well.
        ASSERT_TRUE(table.ZornizeAny(ulvo::runtime::zorn::Any(inner)));
        auto cls = descriptor(5, [&](Zornizer& z) {
            z.ZornizeString("C");
            z.ZornizePacked(&table);
            z.ZornizeNull();
        });
        auto t = dt::Decode(cls);
        in_table = t ? "decoded" : t.error().message();
    });
    EXPECT_EQ(ok, "[][]");
    EXPECT_EQ(refused, "maximum nesting depth exceeded");
    EXPECT_EQ(in_table, "maximum nesting depth exceeded");
}

TEST(V032Datatypes, EventsAndCopies) {
    auto u64 = prim(dt::Primitive::U64);
    auto wide = descriptor(6, [&](Zornizer& z) {
        z.ZornizeString("E");
        // The topic count 0x102 is 258, and the decoded event reports 2: only the low byte is
        // kept, without an error.
        z.ZornizeUint(0x102);
        z.ZornizeNull();
    });
    auto e = dt::Decode(wide);
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(static_cast<const dt::EventType&>(**e).topics(), 2);

    Zornizer name;
    name.ZornizeString("builtin.Log");
    // The signature hash is the 256-bit BLAKE2b digest of the event's name as the codec writes it,
    // not of the bare characters.
    EXPECT_EQ(dt::LogEvent()->SigHash(), velk::support::blake2b_256(name.Bytes()));
    EXPECT_EQ(dt::LogEvent()->fields()->String(), "(string)");

    // Copies share no table with their source.
    auto f = fields({{"a", u64}});
    auto cls = std::make_shared<dt::ClassType>("C", f, dt::MethodTable{{1, 2}});
    auto copy = std::static_pointer_cast<const dt::ClassType>(cls->Copy());
    EXPECT_NE(copy->fields().get(), f.get());
    // The table and its entries are both new objects, so the copy is deep at least as far as the
    // field entries; Equals then shows that the contents still agree.
    EXPECT_NE(copy->fields()->at(0), f->at(0));
    EXPECT_TRUE(copy->Equals(*cls));
    // A builtin made with a null table gets a present one when it is copied.
    auto b = std::make_shared<dt::BuiltinType>("Env", nullptr);
    EXPECT_TRUE(static_cast<const dt::BuiltinType&>(*b->Copy()).fields()->present());
}

} // namespace v032_datatypes_test_cases
} // namespace
