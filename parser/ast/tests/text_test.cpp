#include "parser/ast/text.h"

#include <gtest/gtest.h>

#include "parser/ast/tests/tree_helpers.h"

namespace {

using namespace velk::ast;
using namespace velk::ast::testing;
using ulvo::Version;

TEST(TextForm, Expressions) {
    ExprKind mint = call(name("mint"), {arg("to", name("owner")), arg("", num("5"))},
                         {here(name("ok")), here(name("id"))});
    ExprKind f = call(name("f"));
    ExprKind disp = f;
    disp.get<ExprKind::Call>()->is_dispersible = true;
    ExprKind both = disp;
    both.get<ExprKind::Call>()->is_sweepable = true;
    ExprKind attr = ExprKind::Attribute{here(name("a")), here(name("b"))};
    ExprKind actor = ExprKind::Constant{
        Constant(Constant::Superglobal{Superglobal(Superglobal::Actor{here(name("owner"))})})};
    struct Case {
        ExprKind expr;
        const char* text;
    };
    const Case cases[] = {
        {mint, "(ok,id)<-mint(to: owner,5)"},
        {f, "()<-f()"},
        {disp, "disperse f()"},
        {both, "sweep f()"},
        {call(name("g"), {arg("a", num("1")), arg("b", num("2"))}), "()<-g(a: 1,b: 2)"},
        {ExprKind::Struct{ScopedIdent::from("Point"), {arg("x", num("1")), arg("y", num("2"))}},
         "Point{x:1y:2}"},
        {ExprKind::Struct{std::nullopt, {arg("x", num("1")), arg("y", num("2"))}}, "{x:1y:2}"},
        {ExprKind::Struct{ScopedIdent::from("P"), {}}, "P{}"},
        {ExprKind::Struct{std::nullopt, {}}, "{}"},
        {str("a\"b\n"), "\"a\"b\n\""},
        {ExprKind::Constant{Constant(Constant::Bytes{std::vector<std::uint8_t>(32)})}, "bytes_32"},
        {ExprKind::Constant{Constant(Constant::Bytes{{}})}, "bytes_0"},
        {num("0x1F"), "0x1F"},
        {ExprKind::Constant{Constant(Constant::None{})}, "none"},
        {boolean(true), "bool_true"},
        {boolean(false), "bool_false"},
        {sender(), "Sender"},
        {logic(), "Logic"},
        {actor, "Actor[owner]"},
        {attr, "Error"},
        {ExprKind::BinOp{here(num("1")), Operator::Add, here(num("2"))}, "Error"},
        {call(attr), "()<-Error()"},
        {ExprKind(ExprKind::Name{ScopedIdent{"c", Scope::from("a::b")}}), "a::b::c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_text(c.expr), c.text);
    }
}

TEST(TextForm, OtherNodes) {
    EXPECT_EQ(to_text(Scope()), "");
    EXPECT_EQ(to_text(ArgData{"amount", atomic("U64")}), "amount");
    StateField sf{here(name("Ledger")), here(sender()), here(name("balances"))};
    EXPECT_EQ(to_text(sf), "Sender.Ledger.balances");
    EXPECT_EQ(to_text(EndpointQualifier::Interact), "interact");
    EXPECT_EQ(to_text(EndpointStateQualifier::Readonly), "readonly");
    EXPECT_EQ(to_text(StateQualifier::Actor), "actor");
    EXPECT_EQ(
        to_text(VarType(VarType::Map{VarType::Array{std::nullopt, atomic("Bool")}, atomic("U64")})),
        "map[u64][]bool");
}

TEST(FmtClassified, Table) {
    const std::vector<std::string> classes{"Token", "Both"};
    const std::vector<std::string> events{"Moved", "Both"};
    const std::vector<std::string> none;
    VarType token = VarType::Atomic{ScopedIdent{"Token", Scope::from("pkg")}};
    struct Case {
        VarType type;
        bool classify;
        std::optional<Version> version;
        const char* text;
    };
    const Case cases[] = {
        {atomic("Identifier"), false, Version::V0_3_2, "address"},
        {atomic("Identifier"), false, Version::V0_4_0, "identifier"},
        {atomic("Identifier"), true, std::nullopt, "identifier"},
        {atomic("i64"), false, std::nullopt, "i64"},
        {atomic("i64"), true, std::nullopt, "VAR_TYPE_ERROR"},
        {token, false, std::nullopt, "Token"},
        {token, true, std::nullopt, "class.Token"},
        {atomic("Moved"), true, std::nullopt, "event.Moved"},
        {atomic("Both"), true, std::nullopt, "class.Both"},
        {VarType::SelfObj{}, true, std::nullopt, "self"},
        {VarType::None{}, true, std::nullopt, "none"},
        {VarType::Array{8, atomic("U256")}, true, std::nullopt, "[8]u256"},
        {VarType::Map{atomic("Token"), atomic("String")}, true, std::nullopt,
         "map[string]class.Token"},
        {atomic("Ptr"), true, std::nullopt, "ptr"},
        {atomic("Null"), true, std::nullopt, "null"},
        {atomic("Bytes"), true, std::nullopt, "bytes"},
        {atomic("I64"), true, std::nullopt, "i64"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt_classified(c.type, c.classify, classes, events, c.version), c.text);
    }
    EXPECT_EQ(to_text(token), "Token");
}

} // namespace
