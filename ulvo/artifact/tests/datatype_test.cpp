/*
 * Checks the data types in two stages: DataType::from turns a text into a type without knowing any
 * classes, and TypeField::from_manifest_field also resolves names against the given classes and
 * events. Texts are parsed, printed back and compared in their debug form, and malformed ones must
 * fail with a fixed message. The resolving tests show which names are replaced by full
 * definitions, which stay bare names, and where nesting is cut off. Codes of primitives, the slot
 * and name tables, and deep copying are tested on their own.
 */
#include <gtest/gtest.h>

#include "ulvo/artifact/datatype.h"

namespace ulvo::artifact {
namespace {

// DataType has no default constructor, so a failed parse is recorded and the null primitive is
// returned to let the test go on.
DataType parse(std::string_view text) {
    auto t = DataType::from(text);
    EXPECT_TRUE(t) << text << ": " << t.error().message();
    return t ? std::move(*t) : DataType(Primitive::Null);
}

TEST(DataType, TextsParseAndPrintBack) {
    struct Case {
        std::string_view text;
        std::string_view printed;
        std::string_view debug;
    };
    // A text that is neither a primitive nor a bracket form is taken as a class name, so "U64" and
    // " u64" parse without error. Printing need not give the input back: address prints as
    // identifier, and [+3] loses its sign. The largest array size is 18446744073709551615, the top
    // of 64 bits. Where the debug text is left empty, only the printed form is compared.
    const Case cases[] = {
        {"address", "identifier", "Primitive(Identifier)"},
        {"identifier", "identifier", "Primitive(Identifier)"},
        {"cargs", "cargs", "Primitive(Cargs)"},
        {"u256", "u256", "Primitive(U256)"},
        {"U64", "U64",
         R"(Class(Class { name: "U64", fields: TypeFields { table: {}, symbols: {} }, methods: {} }))"},
        {" u64", " u64", ""},
        {"", "", ""},
        {"[]", "[]", ""},
        {"[3]", "[3]", ""},
        {"[+3]u64", "[3]u64", "Array(Primitive(U64), 3)"},
        {"[3][2]u64", "[3][2]u64", "Array(Array(Primitive(U64), 2), 3)"},
        {"[18446744073709551615]bool", "[18446744073709551615]bool", ""},
        {"map[string][]bytes", "map[string][]bytes",
         "Map { key: Primitive(String), element: Varray(Primitive(Bytes)) }"},
        {"map[address]Order", "map[identifier]Order", ""},
    };
    for (const auto& c : cases) {
        const DataType t = parse(c.text);
        EXPECT_EQ(t.to_string(), c.printed) << c.text;
        if (!c.debug.empty()) {
            EXPECT_EQ(t.debug(), c.debug) << c.text;
        }
    }
    EXPECT_EQ(parse("U64"), DataType::class_named("U64"));
    // Nothing need follow the brackets: the rest is still read as a class name, here of no
    // characters.
    EXPECT_EQ(parse("[]"), DataType(DataType::Varray{DataType::class_named("")}));
}

TEST(DataType, MalformedTextsAndNonPrimitiveKeysAreRefused) {
    // A size must fit 64 bits, so one above the maximum fails, as do a minus sign and a space,
    // though a plus sign is accepted. An array as map key is refused here as malformed, not as a
    // non-primitive key.
    for (std::string_view text :
         {"[3u64", "[", "[]map[u64", "map[u64", "map[", "[x]u64", "[+]u64", "[-3]u64", "[ 3]u64",
          "[18446744073709551616]u64", "map[[2]u64]string"}) {
        auto t = DataType::from(text);
        ASSERT_FALSE(t) << text;
        EXPECT_EQ(t.error().kind(), UlvoError::Kind::InvalidType);
        // The message quotes the whole input, even when the fault lies in an inner type as in
        // "[]map[u64".
        EXPECT_EQ(t.error().message(), fmt::format("invalid type: malformed type '{}'", text));
    }
    // These brackets are well formed, so the parser reaches the key and refuses it with the other
    // message.
    for (std::string_view text : {"map[Token]u64", "[]map[Token]u64", "map[]u64"}) {
        auto t = DataType::from(text);
        ASSERT_FALSE(t) << text;
        EXPECT_EQ(t.error().kind(), UlvoError::Kind::InvalidType);
        EXPECT_NE(t.error().message().find("is not a primitive type"), std::string::npos);
    }
    // A map key of a primitive, null included, is well formed.
    EXPECT_TRUE(DataType::from("map[null]u64"));
}

TEST(Primitive, CodesAndTexts) {
    for (int code = -2; code <= 7; ++code) {
        auto p = primitive_from_code(static_cast<std::int8_t>(code));
        ASSERT_TRUE(p);
        EXPECT_EQ(static_cast<int>(*p), code);
        // Reading back works for the printed text. "address" is a second spelling of Identifier,
        // so the two functions are not exact inverses.
        EXPECT_EQ(primitive_from_text(to_string(*p)), *p);
    }
    EXPECT_EQ(primitive_from_code(8).error().message(),
              "invalid type: primitive encoding is not in [-2..7]: 8");
    EXPECT_EQ(primitive_from_code(-3).error().message(),
              "invalid type: primitive encoding is not in [-2..7]: -3");
}

TEST(TypeFields, AddFieldKeepsReplacedNames) {
    TypeFields f;
    f.add_field(0, {"b", Primitive::U64});
    // Replaces the field at slot 0, but "b" stays in the symbols beside "a". Both names now lead
    // to slot 0, and name(0) gives "a" because it sorts first.
    f.add_field(0, {"a", Primitive::Bool});
    EXPECT_EQ(f.table.size(), 1u);
    EXPECT_EQ(f.table.at(0).name, "a");
    EXPECT_EQ(f.symbols.size(), 2u);
    EXPECT_EQ(f.name(0), "a");
    // A name leads to one slot only, so recording "b" at slot 3 takes it away from slot 0.
    f.add_field(3, {"b", Primitive::U64});
    EXPECT_EQ(f.symbols.at("b"), 3);
    EXPECT_EQ(f.name(3), "b");
    EXPECT_EQ(f.name(7), std::nullopt);
}

// Slot 1 is left free, and the field at slot 2 names a class Moved that the tests do not define as
// a class. The method table maps code 3 to 9.
Class order_class() {
    TypeFields f;
    f.add_field(0, {"id", Primitive::U64});
    f.add_field(2, {"moved", DataType::class_named("Moved")});
    return Class{"Order", f, {{3, 9}}};
}

TEST(TypeField, ResolvesEventsAndClasses) {
    const Event moved{"Moved", 1, {}};
    const std::vector<Event> events{moved};
    const std::vector<Class> classes{order_class()};

    auto e = TypeField::from_manifest_field("x", "event.Moved", classes, events);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "x");
    EXPECT_EQ(e->ty, DataType(moved));

    // Events are matched only at the top.
    auto nested = TypeField::from_manifest_field("x", "[]event.Moved", {}, events);
    // The prefix is gone, but inside a varray the name is not looked up among the events, so Moved
    // stays a bare class name.
    EXPECT_EQ(nested->ty, DataType(DataType::Varray{DataType::class_named("Moved")}));

    // "class." and "event." are removed wherever they stand.
    auto m = TypeField::from_manifest_field("m", "map[string]class.Order", classes, events);
    ASSERT_TRUE(m);
    const auto& map = std::get<DataType::Map>(m->ty.value);
    const Class* resolved = map.element->class_();
    ASSERT_NE(resolved, nullptr);
    // A bare name has an empty method table, so finding code 3 proves that the full class was put
    // in.
    EXPECT_EQ(resolved->methods, (std::map<std::uint8_t, std::uint64_t>{{3, 9}}));
    // Its field typed by a class that does not exist stays a name.
    EXPECT_EQ(resolved->fields.table.size(), 2u);

    // Without classes every class stays a name.
    auto bare = TypeField::from_manifest_field("o", "class.Order", {}, {});
    EXPECT_EQ(bare->ty, DataType::class_named("Order"));

    // A name that is both a class and an event is the event.
    const std::vector<Event> both{Event{"Order", 0, {}}};
    EXPECT_NE(TypeField::from_manifest_field("o", "class.Order", classes, both)->ty.event(),
              nullptr);
}

TEST(TypeField, EventFieldsOfAResolvedClassAreLeftOut) {
    TypeFields f;
    f.add_field(0, {"id", Primitive::U64});
    // The event is stored in the class beforehand, and slot 2 is missing once the class is
    // resolved.
    f.add_field(2, {"ev", DataType(Event{"Moved", 0, {}})});
    const std::vector<Class> classes{Class{"Order", f, {}}};
    auto t = TypeField::from_manifest_field("o", "Order", classes, {});
    ASSERT_TRUE(t);
    const Class* c = t->ty.class_();
    ASSERT_EQ(c->fields.table.size(), 1u);
    EXPECT_TRUE(c->fields.table.contains(0));
    // Only the table loses the field; its name "ev" still leads to slot 2. Code that follows a
    // symbol must therefore allow for a slot with no field.
    EXPECT_EQ(c->fields.symbols.size(), 2u);
}

TEST(TypeField, NestingDepthIsBounded) {
    // Nests varray, array and map in turn, three of each, to make nine layers around the final
    // type. Nine pass and a tenth fails, and the message names the innermost type, u64, not the
    // full text.
    std::string nine;
    for (int i = 0; i < 9; ++i) {
        nine += i % 3 == 0 ? "[]" : i % 3 == 1 ? "[2]" : "map[u64]";
    }
    EXPECT_TRUE(TypeField::from_manifest_field("x", nine + "u64", {}, {}));
    auto ten = TypeField::from_manifest_field("x", "[]" + nine + "u64", {}, {});
    ASSERT_FALSE(ten);
    EXPECT_EQ(ten.error().message(), "compiler error: Recursive or too deep type definition: u64");

    // A class holding itself is copied into itself four times, then fails.
    TypeFields f;
    // The inner Node is a bare name, so the recursion appears only while resolving, when the name
    // is replaced by the class that contains it. The depth limit is what ends it.
    f.add_field(0, {"next", DataType::class_named("Node")});
    const std::vector<Class> classes{Class{"Node", f, {}}};
    auto self = TypeField::from_manifest_field("n", "Node", classes, {});
    ASSERT_FALSE(self);
    EXPECT_EQ(self.error().message(),
              "compiler error: Recursive or too deep type definition: Node");
    // Through a varray the same.
    TypeFields g;
    g.add_field(0, {"kids", DataType(DataType::Varray{DataType::class_named("Tree")})});
    const std::vector<Class> trees{Class{"Tree", g, {}}};
    EXPECT_FALSE(TypeField::from_manifest_field("t", "Tree", trees, {}));
}

TEST(TypeField, MalformedTextsFail) {
    // The prefix is removed before parsing, so the message quotes [3u64 without "class.".
    auto t = TypeField::from_manifest_field("x", "class.[3u64", {}, {});
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message(), "invalid type: malformed type '[3u64'");
}

TEST(DataType, CopiesAreDeep) {
    DataType a = parse("[]map[string][4]u64");
    DataType b = a;
    // Changes the innermost array size of the copy from 4 to 5, three boxes down. If a box shared
    // its value when copied, the original would print 5 as well.
    std::get<DataType::Array>(
        std::get<DataType::Map>(std::get<DataType::Varray>(b.value).element->value).element->value)
        .size = 5;
    EXPECT_EQ(a.to_string(), "[]map[string][4]u64");
    EXPECT_EQ(b.to_string(), "[]map[string][5]u64");
}

} // namespace
} // namespace ulvo::artifact
