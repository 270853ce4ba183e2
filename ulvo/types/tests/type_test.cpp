#include "ulvo/types/type.h"
#include "ulvo/types/typedef.h"

#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

namespace ulvo {
namespace {

Type parsed(std::string_view text) {
    auto t = Type::try_from(text);
    if (!t) {
        ADD_FAILURE() << "\"" << text << "\" failed: " << t.error().message();
        return Type::Null();
    }
    return *t;
}

ScopedIdent ident(std::string name, std::optional<std::string> scope = std::nullopt) {
    return ScopedIdent{std::move(name), velk::ast::Scope(std::move(scope))};
}

Type class_named(std::string name, std::optional<std::string> scope = std::nullopt) {
    return Type::Class(ident(std::move(name), std::move(scope)));
}

TEST(TypeText, ReadsToTheExpectedType) {
    struct Case {
        std::string_view text;
        Type expected;
    };
    const std::vector<Case> cases{
        {"U64", Type::U64()},
        {"u64", Type::U64()},
        {"u 6 4", Type::U64()},
        {"PTR", Type::Ptr()},
        {"null", Type::Null()},
        {"Bool", Type::Bool()},
        {"bytes", Type::Bytes()},
        {"String", Type::String()},
        {"i64", Type::I64()},
        {"u256", Type::U256()},
        {"Address", Type::Identifier()},
        {"ADDRESS", Type::Identifier()},
        {"identifier", Type::Identifier()},
        // Not names of the type text: they end as classes.
        {"fstring", class_named("fstring")},
        {"environment", class_named("environment")},
        {"callargs", class_named("callargs")},
        {"map[string]u64", Type::Map(Type::U64(), Type::String())},
        {"[ 3 ] Bool", Type::Array(3, Type::Bool())},
        {"[]bool", Type::Array(std::nullopt, Type::Bool())},
        {"[+3]bool", Type::Array(3, Type::Bool())},
        {"[18446744073709551615]bool", Type::Array(UINT64_MAX, Type::Bool())},
        {"[007]u64", Type::Array(7, Type::U64())},
        // Blanks go before the size is read.
        {"[ 1 2 ]bool", Type::Array(12, Type::Bool())},
        {"map[u64][2]map[string]bool",
         Type::Map(Type::Array(2, Type::Map(Type::Bool(), Type::String())), Type::U64())},
        {"Map[string]u64", class_named("Map[string]u64")},
        {"My Vault", class_named("My Vault")},
        {"map[string]My Vault", Type::Map(class_named("MyVault"), Type::String())},
        {"pkg::Vault", class_named("Vault", "pkg")},
        {"a::b::C", Type::Class(ScopedIdent::from("a::b::C"))},
        {"class.Vault", class_named("class.Vault")},
        {"", class_named("")},
        {"map[string]", Type::Map(class_named(""), Type::String())},
        {"map[map[a]b]c", Type::Map(class_named("b]c"), class_named("map[a"))},
        {"\tu64", class_named("\tu64")},
        {"map[u64", class_named("map[u64")},
        // A key holds no "]", so it never reads as an array.
        {"map[[x]u64]u64", Type::Map(class_named("u64]u64"), class_named("[x"))},
        {"[3", class_named("[3")},
        // The element ends at the first line feed; the key may hold one.
        {"[]u64\nrest", Type::Array(std::nullopt, Type::U64())},
        {"map[a\nb]u64", Type::Map(Type::U64(), class_named("a\nb"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto t = Type::try_from(c.text);
        ASSERT_TRUE(t) << t.error().message();
        EXPECT_EQ(*t, c.expected) << t->debug() << " vs " << c.expected.debug();
    }
}

TEST(TypeText, RefusesInvalidArraySizes) {
    const std::vector<std::pair<std::string_view, std::string>> cases{
        {"[-1]bool", "invalid type: invalid array size -1"},
        {"[x]bool", "invalid type: invalid array size x"},
        {"[+]bool", "invalid type: invalid array size +"},
        {"[++1]bool", "invalid type: invalid array size ++1"},
        {"[18446744073709551616]bool", "invalid type: invalid array size 18446744073709551616"},
        {"map[string][y]u64", "invalid type: invalid array size y"},
        {"[]map[string][z]u64", "invalid type: invalid array size z"},
    };
    for (const auto& [text, message] : cases) {
        auto t = Type::try_from(text);
        ASSERT_FALSE(t) << text;
        EXPECT_EQ(t.error().kind(), UlvoError::Kind::InvalidType);
        EXPECT_EQ(t.error().message(), message);
    }
}

TEST(TypeText, NestingIsBoundedByTheDepthLimit) {
    auto nested = [](std::string_view prefix, std::size_t levels) {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i) {
            text += prefix;
        }
        return text + "u64";
    };
    const std::string too_deep = "invalid type: nesting too deep: more than 1000 levels";
    // Each prefix with the number of levels it adds.
    const std::vector<std::pair<std::string_view, std::size_t>> prefixes{
        {"[]", 1}, {"[2]", 1}, {"map[string]", 1}, {"map[u64][3]", 2}};
    for (const auto& [prefix, levels] : prefixes) {
        SCOPED_TRACE(std::string(prefix));
        // At the limit the type reads, writes back the same text and compares with a copy.
        auto at_limit = nested(prefix, max_type_depth / levels);
        auto t = Type::try_from(at_limit);
        ASSERT_TRUE(t) << t.error().message();
        EXPECT_EQ(t->to_string(), at_limit);
        EXPECT_EQ(*t, *Type::try_from(at_limit));
        // One level more, or a crafted text far beyond the stack, is refused.
        for (std::size_t count : {max_type_depth / levels + 1, std::size_t{200000}}) {
            auto deeper = Type::try_from(nested(prefix, count));
            ASSERT_FALSE(deeper);
            EXPECT_EQ(deeper.error().message(), too_deep);
        }
    }
    // The limit counts the levels of one type, not how long its text is.
    auto wide = Type::try_from("map[" + std::string(100000, 'k') + "]u64");
    ASSERT_TRUE(wide);
}

TEST(TypeText, WrittenForms) {
    struct Case {
        Type type;
        std::string display;
        std::string velk;
        std::string classified_v0;
    };
    auto callargs = Type::CallArgs({Type::U64(), Type::String()});
    const std::vector<Case> cases{
        {Type::Ptr(), "ptr", "Ptr", "ptr"},
        {Type::Null(), "null", "Null", "null"},
        {Type::Bool(), "bool", "Bool", "bool"},
        {Type::Bytes(), "bytes", "Bytes", "bytes"},
        {Type::String(), "string", "String", "string"},
        {Type::Fstring(), "fstring", "Fstring", "fstring"},
        {Type::U64(), "u64", "U64", "u64"},
        {Type::I64(), "i64", "I64", "i64"},
        {Type::U256(), "u256", "U256", "u256"},
        {Type::Identifier(ResourceKind::Actor), "identifier", "Identifier", "address"},
        {Type::Environment(), "environment", "Environment", "environment"},
        {Type::Invocation(), "invocation", "Invocation", "invocation"},
        {parsed("map[string]u64"), "map[string]u64", "Map[String]U64", "map[string]u64"},
        {parsed("map[u64][2]map[string]bool"), "map[u64][2]map[string]bool",
         "Map[U64][2]Map[String]Bool", "map[u64][2]map[string]bool"},
        {parsed("[ 3 ] Bool"), "[3]bool", "[3]Bool", "[3]bool"},
        {parsed("[]identifier"), "[]identifier", "[]Identifier", "[]address"},
        {callargs, "callargs()", "CallArgs(U64,String)", "callargs()"},
        {Type::CallArgs(), "callargs()", "CallArgs()", "callargs()"},
        {parsed("pkg::Vault"), "pkg::Vault", "pkg::Vault", "class.pkg::Vault"},
        {Type::Event(ident("Moved")), "Moved", "Moved", "event.Moved"},
        {Type::Interface(ident("Token", "std")), "std::Token", "std::Token",
         "interface.std::Token"},
        {parsed("map[Key][]Vault"), "map[Key][]Vault", "Map[Key][]Vault",
         "map[class.Key][]class.Vault"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type.debug());
        EXPECT_EQ(c.type.to_string(), c.display);
        EXPECT_EQ(fmt::format("{}", c.type), c.display);
        EXPECT_EQ(c.type.fmt_classified(false, 255), c.display);
        EXPECT_EQ(c.type.to_velk_string(), c.velk);
        EXPECT_EQ(c.type.to_classified_string(0), c.classified_v0);
    }
    // Every version byte but 0 writes identifiers as "identifier".
    for (std::uint8_t v : {1, 2, 3, 4, 200, 255}) {
        EXPECT_EQ(Type::Identifier().to_classified_string(v), "identifier");
        EXPECT_EQ(parsed("map[address]Vault").to_classified_string(v),
                  "map[identifier]class.Vault");
    }
    EXPECT_EQ(Type::Identifier().fmt_classified(false, 0), "address");
}

TEST(TypeCode, BothDirections) {
    struct Case {
        Type type;
        std::uint8_t code;
        Type back;
    };
    const std::vector<Case> cases{
        {Type::Ptr(), 254, Type::Ptr()},
        {Type::Null(), 0, Type::Null()},
        {Type::Bool(), 1, Type::Bool()},
        {Type::Bytes(), 2, Type::Bytes()},
        {Type::String(), 3, Type::String()},
        {Type::Fstring(), 3, Type::String()},
        {Type::Identifier(ResourceKind::Logic), 4, Type::Identifier()},
        {Type::U64(), 5, Type::U64()},
        {Type::I64(), 6, Type::I64()},
        {Type::U256(), 7, Type::U256()},
        {Type::CallArgs({Type::U64()}), 255, Type::CallArgs()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type.debug());
        EXPECT_TRUE(c.type.is_primitive());
        auto code = c.type.code();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, c.code);
        auto back = Type::try_from_code(c.code);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.back);
    }
    const std::vector<std::pair<Type, std::string>> no_code{
        {Type::Environment(), "invalid type: environment is not a primitive type"},
        {Type::Invocation(), "invalid type: invocation is not a primitive type"},
        {parsed("map[string]u64"), "invalid type: map[string]u64 is not a primitive type"},
        {parsed("[2]u64"), "invalid type: [2]u64 is not a primitive type"},
        {parsed("pkg::Vault"), "invalid type: pkg::Vault is not a primitive type"},
        {Type::Event(ident("E")), "invalid type: E is not a primitive type"},
        {Type::Interface(ident("I")), "invalid type: I is not a primitive type"},
    };
    for (const auto& [type, message] : no_code) {
        EXPECT_FALSE(type.is_primitive());
        auto code = type.code();
        ASSERT_FALSE(code);
        EXPECT_EQ(code.error().message(), message);
    }
    for (int code : {8, 100, 253}) {
        auto t = Type::try_from_code(static_cast<std::uint8_t>(code));
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error().message(),
                  fmt::format("invalid type: {} is not a primitive type number", code));
    }
}

TEST(TypeQueries, CanAccept) {
    auto map = parsed("map[string]u64");
    auto accepted = Type::Null().can_accept(map);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(*accepted, map);
    EXPECT_EQ(*parsed("[2]Vault").can_accept(parsed("[2]Vault")), parsed("[2]Vault"));

    struct Refused {
        Type target;
        Type offered;
        std::string message;
    };
    const std::vector<Refused> cases{
        {Type::U64(), Type::I64(), "type mismatch: expected type U64, passed I64"},
        {Type::Identifier(), Type::Identifier(ResourceKind::Actor),
         "type mismatch: expected type Identifier, passed Identifier"},
        {Type::Identifier(ResourceKind::Logic), Type::Identifier(ResourceKind::Actor),
         "type mismatch: expected type Identifier, passed Identifier"},
        {Type::String(), Type::Fstring(), "type mismatch: expected type String, passed Fstring"},
        {Type::Fstring(), Type::String(), "type mismatch: expected type Fstring, passed String"},
        // Only a Null target takes anything; a Null offered is no wildcard.
        {Type::U64(), Type::Null(), "type mismatch: expected type U64, passed Null"},
        {parsed("[2]u64"), parsed("[]u64"), "type mismatch: expected type [2]U64, passed []U64"},
        {parsed("map[string]u64"), parsed("map[u64]u64"),
         "type mismatch: expected type Map[String]U64, passed Map[U64]U64"},
        {parsed("Vault"), Type::Event(ident("Vault")),
         "type mismatch: expected type Vault, passed Vault"},
        {Type::CallArgs({Type::U64()}), Type::CallArgs(),
         "type mismatch: expected type CallArgs(U64), passed CallArgs()"},
    };
    for (const auto& c : cases) {
        auto r = c.target.can_accept(c.offered);
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().kind(), UlvoError::Kind::TypeMismatch);
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(TypeQueries, ClassDeps) {
    const std::vector<std::pair<std::string_view, std::vector<ScopedIdent>>> cases{
        {"[]map[string]Vault", {ident("Vault")}},
        {"map[Vault]u64", {}},
        {"pkg::Vault", {ident("Vault", "pkg")}},
        {"[3][]x::Y", {ident("Y", "x")}},
        {"u64", {}},
    };
    for (const auto& [text, deps] : cases) {
        EXPECT_EQ(parsed(text).class_deps(), deps) << text;
    }
    EXPECT_TRUE(Type::Event(ident("E")).class_deps().empty());
    EXPECT_TRUE(Type::Array(1, Type::Interface(ident("I"))).class_deps().empty());
}

TEST(TypeQueries, CallArgsSlots) {
    auto args = Type::CallArgs();
    args.add_cargs_type(Type::U64());
    auto shared = args;
    args.add_cargs_type(Type::String());
    EXPECT_EQ(args.to_velk_string(), "CallArgs(U64,String)");
    EXPECT_EQ(args.to_string(), "callargs()");
    EXPECT_EQ(args.slot_type(1), Type::String());
    EXPECT_EQ(args.slot_type(0), Type::U64());
    // A copy taken before the append keeps its own slots.
    EXPECT_EQ(shared.to_velk_string(), "CallArgs(U64)");
    EXPECT_NE(shared, args);
    EXPECT_NE(shared.hash(), args.hash());
    shared.add_cargs_type(Type::String());
    EXPECT_EQ(shared, args);
    EXPECT_EQ(shared.hash(), args.hash());

    auto plain = Type::U64();
    plain.add_cargs_type(Type::String());
    EXPECT_EQ(plain, Type::U64());

    // The appended slot is the value the type had before, also when it is the type itself
    // or one of its own slots.
    auto self = Type::CallArgs({Type::Bool()});
    self.add_cargs_type(self);
    EXPECT_EQ(self.to_velk_string(), "CallArgs(Bool,CallArgs(Bool))");
    self.add_cargs_type(self.slots()[0]);
    EXPECT_EQ(self.to_velk_string(), "CallArgs(Bool,CallArgs(Bool),Bool)");
    EXPECT_EQ(self.slot_type(1), Type::CallArgs({Type::Bool()}));
}

TEST(TypeQueriesDeathTest, SlotTypeOfAnotherTypeIsAFault) {
    EXPECT_EXIT(Type::U64().slot_type(0), testing::ExitedWithCode(101), "type has no slots");
    EXPECT_EXIT(Type::CallArgs({Type::U64()}).slot_type(1), testing::ExitedWithCode(101), "");
}

TEST(TypeValue, EqualityAndHashAreStructural) {
    // Separately built equal types compare and hash alike.
    const std::vector<std::pair<Type, Type>> equal{
        {parsed("map[u64][2]map[string]bool"), parsed("map[u64][ 2 ]map[STRING]BOOL")},
        {Type::Identifier(ResourceKind::Actor), Type::Identifier(ResourceKind::Actor)},
        {parsed("pkg::Vault"), class_named("Vault", "pkg")},
        {Type::CallArgs({Type::Bool()}), Type::CallArgs({Type::Bool()})},
    };
    for (const auto& [a, b] : equal) {
        EXPECT_EQ(a, b) << a.debug();
        EXPECT_EQ(a.hash(), b.hash()) << a.debug();
    }
    const std::vector<std::pair<Type, Type>> different{
        {Type::Identifier(), Type::Identifier(ResourceKind::Logic)},
        {Type::Identifier(ResourceKind::Actor), Type::Identifier(ResourceKind::Logic)},
        {Type::Array(std::nullopt, Type::U64()), Type::Array(0, Type::U64())},
        {Type::Array(1, Type::U64()), Type::Array(2, Type::U64())},
        {class_named("Vault"), class_named("Vault", "")},
        {class_named("Vault"), Type::Event(ident("Vault"))},
        {Type::Map(Type::U64(), Type::String()), Type::Map(Type::String(), Type::U64())},
        {Type::String(), Type::Fstring()},
    };
    for (const auto& [a, b] : different) {
        EXPECT_NE(a, b) << a.debug() << " vs " << b.debug();
    }

    std::unordered_map<Type, int> table;
    table[parsed("map[string]u64")] = 1;
    table[Type::U64()] = 2;
    table[Type::Identifier(ResourceKind::Actor)] = 3;
    EXPECT_EQ(table.at(Type::Map(Type::U64(), Type::String())), 1);
    EXPECT_EQ(table.at(parsed("u64")), 2);
    EXPECT_EQ(table.count(Type::Identifier()), 0u);
}

TEST(TypeValue, CopiesAndMovesKeepTheValue) {
    auto original = parsed("map[u64][2]pkg::Vault");
    Type copy = original;
    Type moved = std::move(copy);
    EXPECT_EQ(moved, original);
    copy = moved;
    moved = Type::Bool();
    EXPECT_EQ(copy.to_string(), "map[u64][2]pkg::Vault");
    copy = copy;
    EXPECT_EQ(copy, original);
}

TEST(TypeValue, DebugForm) {
    EXPECT_EQ(parsed("map[string][2]u64").debug(),
              "Map { value_type: Array(Some(2), U64), index_type: String }");
    EXPECT_EQ(Type::Identifier(ResourceKind::Actor).debug(), "Identifier(Some(Actor))");
    EXPECT_EQ(Type::Identifier().debug(), "Identifier(None)");
    EXPECT_EQ(Type::CallArgs({Type::U64(), Type::Null()}).debug(), "CallArgs([U64, Null])");
    EXPECT_EQ(parsed("pkg::V").debug(),
              "Class(ScopedIdent { name: \"V\", scope: Scope(Some(\"pkg\")) })");
    EXPECT_EQ((Typedef{parsed("[]Vault"), {ClassId(3)}}).debug(),
              "Typedef { name: Array(None, Class(ScopedIdent { name: \"Vault\", scope: "
              "Scope(None) })), classes: [ClassId(3)] }");
    EXPECT_EQ((Field{"owner", Type::Identifier()}).debug(),
              "Field { name: \"owner\", ty: Identifier(None) }");
}

} // namespace
} // namespace ulvo

namespace ulvo {
namespace {

namespace ast = velk::ast;

ast::VarType atomic(std::string name, std::optional<std::string> scope = std::nullopt) {
    return ast::VarType::Atomic{ast::ScopedIdent{std::move(name), ast::Scope(std::move(scope))}};
}

TEST(TypeFromSyntaxTree, Converts) {
    struct Case {
        std::string label;
        ast::VarType from;
        Type expected;
    };
    const std::vector<Case> cases{
        {"U64", atomic("U64"), Type::U64()},
        {"Address", atomic("Address"), Type::Identifier()},
        {"Identifier", atomic("Identifier"), Type::Identifier()},
        {"Ptr", atomic("Ptr"), Type::Ptr()},
        {"scope is ignored", atomic("U64", "pkg"), Type::U64()},
        {"lower case is a class", atomic("u64"), Type::Class(ScopedIdent{"u64", ast::Scope()})},
        {"Fstring is a class", atomic("Fstring"),
         Type::Class(ScopedIdent{"Fstring", ast::Scope()})},
        {"Environment is a class", atomic("Environment"),
         Type::Class(ScopedIdent{"Environment", ast::Scope()})},
        {"class keeps its scope", atomic("Vault", "pkg"),
         Type::Class(ScopedIdent{"Vault", ast::Scope("pkg")})},
        {"None", ast::VarType::None{}, Type::Null()},
        {"map", ast::VarType::Map{atomic("U64"), atomic("String")},
         Type::Map(Type::U64(), Type::String())},
        {"array", ast::VarType::Array{4, atomic("Bool")}, Type::Array(4, Type::Bool())},
        {"sizeless array", ast::VarType::Array{std::nullopt, ast::VarType::None{}},
         Type::Array(std::nullopt, Type::Null())},
    };
    for (const auto& c : cases) {
        auto t = Type::try_from(c.from);
        ASSERT_TRUE(t) << c.label << ": " << t.error().message();
        EXPECT_EQ(*t, c.expected) << c.label;
    }
}

TEST(TypeFromSyntaxTree, SelfAnywhereFails) {
    const std::vector<ast::VarType> cases{
        ast::VarType::SelfObj{},
        ast::VarType::Map{ast::VarType::SelfObj{}, atomic("U64")},
        ast::VarType::Map{atomic("U64"), ast::VarType::SelfObj{}},
        ast::VarType::Array{1, ast::VarType::Array{2, ast::VarType::SelfObj{}}},
    };
    for (const auto& from : cases) {
        auto t = Type::try_from(from);
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error(), UlvoError::InvalidType("self can't be converted to a type"));
    }
}

TEST(TypeToSyntaxTree, LosesWhatTheTreeCannotSay) {
    struct Case {
        Type from;
        ast::VarType expected;
    };
    const std::vector<Case> cases{
        {Type::Ptr(), ast::VarType::None{}},
        {Type::Null(), ast::VarType::None{}},
        {Type::CallArgs({Type::U64(), Type::String()}), ast::VarType::None{}},
        {Type::Bool(), atomic("Bool")},
        {Type::Bytes(), atomic("Bytes")},
        {Type::String(), atomic("String")},
        {Type::Fstring(), atomic("String")},
        {Type::U64(), atomic("U64")},
        {Type::I64(), atomic("I64")},
        {Type::U256(), atomic("U256")},
        {Type::Identifier(ResourceKind::Actor), atomic("Identifier")},
        {Type::Environment(), atomic("Environment")},
        {Type::Invocation(), atomic("Invocation")},
        {Type::Map(Type::U64(), Type::String()),
         ast::VarType::Map{atomic("U64"), atomic("String")}},
        {Type::Array(2, Type::Fstring()), ast::VarType::Array{2, atomic("String")}},
        {Type::Class(ScopedIdent{"Vault", ast::Scope("pkg")}), atomic("Vault", "pkg")},
        {Type::Event(ScopedIdent{"Moved", ast::Scope()}), atomic("Moved")},
        {Type::Interface(ScopedIdent{"Token", ast::Scope()}), atomic("Token")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_var_type(c.from), c.expected) << c.from.debug();
    }
    // Back again, a map of arrays survives the round trip.
    auto t = parsed("map[string][3]u64");
    EXPECT_EQ(*Type::try_from(to_var_type(t)), t);
}

} // namespace
} // namespace ulvo
