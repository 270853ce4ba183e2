/*
 * Tests the questions asked of a finished tree: which calls it contains, whether an expression is
 * a literal, and which language version a construct needs. It also tests the conversions between
 * text, identifiers and constants, and the fitting of a literal to a declared type. Trees are
 * built by hand with the helpers, and results are often compared through to_text or debug, so a
 * mismatch there can also come from the rendering code.
 */
#include "parser/ast/queries.h"

#include <gtest/gtest.h>

#include "parser/ast/forms.h"
#include "parser/ast/tests/tree_helpers.h"
#include "parser/ast/text.h"

namespace {

using namespace velk::ast;
using namespace velk::ast::testing;
using ulvo::Version;

// Turns the collected calls into text, so that one comparison checks both their content and their
// order.
std::vector<std::string> texts(const std::vector<ExprKind>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        out.push_back(to_text(c));
    }
    return out;
}

TEST(Calls, CollectsOutermostCallsInOrder) {
    // g() is an argument of f, so it is not listed on its own and shows up only inside the text of
    // f. The binary expression below therefore gives two calls, the left operand's before the
    // right's.
    ExprKind f_of_g = call(name("f"), {arg("", call(name("g")))});
    ExprKind bin = ExprKind::BinOp{here(f_of_g), Operator::Add, here(call(name("h")))};
    EXPECT_EQ(texts(bin.calls()), (std::vector<std::string>{"()<-f(()<-g())", "()<-h()"}));

    // The body calls x(), yet nothing is collected: a function definition does not pass on the
    // calls in its body. The syntax group below holds the same statement and does.
    StmtKind fn = StmtKind::FunctionDef{
        "f",   false, {},
        false, {},    {},
        {},    {},    {here(StmtKind(StmtKind::Expr{here(call(name("x")))}))}};
    EXPECT_TRUE(fn.calls().empty());

    StmtKind group = StmtKind::SyntaxGroup{{here(StmtKind(StmtKind::Expr{here(call(name("x")))}))}};
    EXPECT_EQ(texts(group.calls()), (std::vector<std::string>{"()<-x()"}));

    auto expr_stmt = [](const char* f) {
        return here(StmtKind(StmtKind::Expr{here(call(name(f)))}));
    };
    StmtKind sw =
        StmtKind::Switch{here(call(name("v"))),
                         {SwitchCaseData{false, {here(call(name("c1")))}, {expr_stmt("b1")}},
                          SwitchCaseData{false, {here(call(name("c2")))}, {expr_stmt("b2")}}},
                         StmtList{expr_stmt("d")}};
    // The subject comes first, then for each case its expression followed by its body, and the
    // default body last. Collecting all case expressions before the bodies would give c1, c2, b1,
    // b2 and fail here.
    EXPECT_EQ(texts(sw.calls()), (std::vector<std::string>{"()<-v()", "()<-c1()", "()<-b1()",
                                                           "()<-c2()", "()<-b2()", "()<-d()"}));

    // The handler contains two calls, e() in its expression and c() in its body. Only the one in
    // the body is collected, between those of the try body and the finally body.
    StmtKind tr = StmtKind::Try{
        {expr_stmt("t")},
        {Located<CatchHandlerData>(Location(), Location(),
                                   CatchHandlerData{here(call(name("e"))), {expr_stmt("c")}})},
        {expr_stmt("f")}};
    EXPECT_EQ(texts(tr.calls()), (std::vector<std::string>{"()<-t()", "()<-c()", "()<-f()"}));

    // An invoke statement reports no calls, although the expression it holds is one.
    StmtKind inv = StmtKind::Invoke{here(call(name("i")))};
    EXPECT_TRUE(inv.calls().empty());
}

TEST(Literals, Classification) {
    auto neg = [](ExprKind e) {
        return ExprKind(ExprKind::UnaryOp{Unaryop::USub, here(std::move(e))});
    };
    ExprKind not_const = ExprKind::UnaryOp{Unaryop::Not, here(boolean(true))};
    // Mixes a number, a negated number and a nested array, so the check has to go down through the
    // elements. A single name among them, as in arr_name, makes the array no literal.
    ExprKind arr = ExprKind::Array{
        std::nullopt,
        std::nullopt,
        {here(num("1")), here(neg(num("2"))),
         here(ExprKind(ExprKind::Array{std::nullopt, std::nullopt, {here(num("3"))}}))}};
    ExprKind arr_name = ExprKind::Array{std::nullopt, std::nullopt, {here(name("x"))}};
    ExprKind empty_map = ExprKind::Map{atomic("U64"), atomic("U64"), {}};
    // The minus sign alone decides: a negated name counts as a literal although the name itself
    // does not. Not applied to a constant does not count.
    EXPECT_TRUE(neg(name("x")).is_literal());
    EXPECT_FALSE(not_const.is_literal());
    EXPECT_TRUE(arr.is_literal());
    EXPECT_FALSE(arr_name.is_literal());
    EXPECT_TRUE(empty_map.is_literal());
    EXPECT_FALSE(name("x").is_literal());
    EXPECT_TRUE(logic().is_logic());
    EXPECT_FALSE(sender().is_logic());
    // The spelling is not enough: an ordinary name that reads Logic is not the logic value.
    EXPECT_FALSE(name("Logic").is_logic());
}

TEST(Conversions, IdentifiersFromText) {
    struct Case {
        const char* text;
        const char* name;
        std::optional<std::string> scope;
    };
    // The text is split at the last "::", with the pairs matched from the left and without
    // overlap. In "a:::b" the pair takes the first two colons, which leaves scope "a" and name
    // ":b"; a plain search from the right would give "a:" and "b". In "a::::b" there are two
    // pairs, so the scope is "a::". Without a pair there is no scope, which is not the same as the
    // empty scope of "::x".
    const Case cases[] = {
        {"a::b::c", "c", "a::b"}, {"::x", "x", ""},       {"a::", "", "a"},
        {"x", "x", std::nullopt}, {"", "", std::nullopt}, {"a::::b", "b", "a::"},
        {":::x", ":x", ""},       {"a:::b", ":b", "a"},   {":::", ":", ""},
    };
    for (const auto& c : cases) {
        auto id = ScopedIdent::from(c.text);
        EXPECT_EQ(id.name, c.name) << c.text;
        EXPECT_EQ(id.scope.value, c.scope) << c.text;
        // Every text must come back exactly, which works only while an empty scope and a missing
        // one stay apart.
        EXPECT_EQ(to_text(id), c.text);
    }
    // Unlike ScopedIdent::from, this does not split: the whole text becomes the name and the scope
    // stays missing.
    auto n = ExprKind::from("a::b");
    EXPECT_EQ(n.get<ExprKind::Name>()->id, (ScopedIdent{"a::b", Scope()}));
    EXPECT_EQ(Scope::from("").value, std::optional<std::string>(""));
    EXPECT_EQ(ScopedIdent::root(), (ScopedIdent{"/", Scope()}));
    // A negative integer becomes one number constant with the sign in its text, not a minus
    // applied to 42.
    EXPECT_EQ(debug(Constant::from(-42)), "Number(\"-42\")");
    EXPECT_EQ(debug(Constant::from(7)), "Number(\"7\")");
}

// A scope holds its text through a pointer: what it holds must still behave as a value.
TEST(Conversions, ScopesAreValues) {
    Scope a = Scope::from("pkg");
    Scope b = a;
    // Changing the copy must not reach the original, so copying has to duplicate the text and not
    // just the pointer.
    b.value->append("::inner");
    EXPECT_EQ(*a.value, "pkg");
    EXPECT_EQ(*b.value, "pkg::inner");
    EXPECT_NE(a, b);

    Scope moved = std::move(b);
    // A scope that was moved from holds nothing and equals a new one. A std::optional would still
    // report a value here, so code that relies on this cannot simply switch to it.
    EXPECT_FALSE(b.value.has_value());
    EXPECT_EQ(b, Scope());
    EXPECT_EQ(moved.value, "pkg::inner");

    b = a;
    EXPECT_EQ(b, a);
    b.value = std::nullopt;
    EXPECT_EQ(b, Scope());
    // An empty text is still a value, so this scope differs from one without any.
    b.value.emplace("");
    EXPECT_TRUE(b.value.has_value());
    EXPECT_NE(b, Scope());
    EXPECT_EQ(std::optional<std::string>(b.value), std::optional<std::string>(""));
    EXPECT_EQ(Scope().value.value_or("none"), "none");
    EXPECT_THROW(static_cast<void>(Scope().value.value()), std::bad_optional_access);
    const Scope& same = a;
    // Going through the reference makes this a self-assignment, which must not release the text
    // before it has been copied.
    a = same;
    EXPECT_EQ(*a.value, "pkg");
}

TEST(Conversions, AttributeChains) {
    // The chain a.b.c nests to the left, as (a.b).c, and comes back flat as a, b, c, each part
    // with its own span. An expression that is no attribute gives a list holding just itself.
    ExprKind ab = ExprKind::Attribute{at(0, 0, 0, 1, name("a")), at(0, 2, 0, 3, name("b"))};
    ExprKind abc = ExprKind::Attribute{at(0, 0, 0, 3, ab), at(0, 4, 0, 5, name("c"))};
    auto parts = attrs_to_vec(at(0, 0, 0, 5, abc));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(*parts[0], at(0, 0, 0, 1, name("a")));
    EXPECT_EQ(*parts[1], at(0, 2, 0, 3, name("b")));
    EXPECT_EQ(*parts[2], at(0, 4, 0, 5, name("c")));
    auto single = attrs_to_vec(at(1, 1, 1, 2, name("x")));
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(*single[0], at(1, 1, 1, 2, name("x")));
}

TEST(Conversions, SetConstantType) {
    auto bytes_of = [](const char* number) {
        return debug(set_constant_type(at(1, 2, 1, 6, num(number)), atomic("Bytes")).node);
    };
    // The digits are read as hex with or without a prefix, so "10" gives 16. The prefix may be in
    // upper case or repeated, and with nothing after it the result is an empty byte list. A
    // character that is not a hex digit, or an odd number of digits as in "123", leaves the number
    // as it was.
    EXPECT_EQ(bytes_of("0XAB"), "Constant(Bytes([171]))");
    EXPECT_EQ(bytes_of("0x"), "Constant(Bytes([]))");
    EXPECT_EQ(bytes_of("0x0x01"), "Constant(Bytes([1]))");
    EXPECT_EQ(bytes_of("10"), "Constant(Bytes([16]))");
    EXPECT_EQ(bytes_of("0xZZ"), "Constant(Number(\"0xZZ\"))");
    EXPECT_EQ(bytes_of("0x123"), "Constant(Number(\"0x123\"))");
    EXPECT_EQ(bytes_of("123"), "Constant(Number(\"123\"))");

    // Only the node is replaced; the span stays, so later messages still point at the source text.
    auto kept = set_constant_type(at(1, 2, 1, 6, num("0xab")), atomic("Bytes"));
    EXPECT_EQ(kept.location, Location(1, 2));
    EXPECT_EQ(kept.end_location, Location(1, 6));

    ExprKind anon = ExprKind::Struct{std::nullopt, {arg("x", num("1"))}};
    EXPECT_EQ(to_text(set_constant_type(here(anon), atomic("pkg::Point")).node), "pkg::Point{x:1}");
    // Empty braces do not tell an array from a struct, so the declared type decides: with a named
    // type an empty array becomes an empty struct, and with an array type, below, an empty struct
    // becomes an empty array.
    ExprKind empty_arr = ExprKind::Array{std::nullopt, std::nullopt, {}};
    EXPECT_EQ(to_text(set_constant_type(here(empty_arr), atomic("Point")).node), "Point{}");

    VarType fixed = VarType::Array{4, atomic("Bytes")};
    ExprKind empty_struct = ExprKind::Struct{std::nullopt, {}};
    EXPECT_EQ(debug(set_constant_type(here(empty_struct), fixed).node),
              "Array { declared_size: Some(4), element_type: Some(Atomic(ScopedIdent { name: "
              "\"Bytes\", scope: Scope(None) })), elts: [] }");
    // The array takes on size and element type, and each element is then fitted to the element
    // type, which turns "0x01" into the byte 1. The size is 4 although there is only one element,
    // so the length is not checked at this step.
    ExprKind nums = ExprKind::Array{std::nullopt, std::nullopt, {here(num("0x01"))}};
    auto fitted = set_constant_type(here(nums), fixed);
    const auto* a = fitted.node.get<ExprKind::Array>();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->declared_size, 4u);
    EXPECT_EQ(debug(a->elts[0].node), "Constant(Bytes([1]))");

    // Anything else comes back unchanged.
    EXPECT_EQ(set_constant_type(here(name("x")), fixed), here(name("x")));
    EXPECT_EQ(set_constant_type(here(num("1")), atomic("U64")), here(num("1")));
}

TEST(ArgData, SetType) {
    ArgData a{"x", atomic("U64")};
    a.set_type(atomic("Bool"));
    EXPECT_EQ(a.arg_type, atomic("Bool"));
}

TEST(Equality, SpansAndStateFields) {
    EXPECT_NE(at(0, 0, 0, 1, name("a")), at(0, 0, 0, 2, name("a")));
    EXPECT_EQ(at(0, 0, 0, 1, name("a")), at(0, 0, 0, 1, name("a")));
    StateField s1{at(0, 0, 0, 1, name("L")), at(0, 2, 0, 3, sender()), at(0, 4, 0, 5, name("f"))};
    StateField s2{at(9, 0, 9, 1, name("L")), at(9, 2, 9, 3, sender()), at(9, 4, 9, 5, name("f"))};
    // The two fields sit on different rows yet are equal: a state field compares its nodes and
    // ignores their spans, while located nodes, as above, compare both.
    EXPECT_EQ(s1, s2);
    s2.field.node = name("g");
    EXPECT_NE(s1, s2);
    EXPECT_NE(ScopedIdent::from("a"), ScopedIdent::from("::a"));
}

TEST(ValidVersion, Table) {
    auto state = [](StateQualifier q) { return StmtKind(StmtKind::StateDef{q, {}}); };
    auto fn = [](bool endpoint, std::optional<EndpointQualifier> q,
                 std::optional<EndpointStateQualifier> sq) {
        return StmtKind(StmtKind::FunctionDef{"f", endpoint, q, false, {}, sq, {}, {}, {}});
    };
    using Q = EndpointStateQualifier;
    StmtKind iface = StmtKind::InterfaceDef{"I", {}, {}, {}, {}};
    struct Case {
        StmtKind stmt;
        Version v;
        const char* error; // empty when accepted
    };
    // Limits run in both directions: logic is refused in 0.3.2 and needs a newer version, while
    // readonly on a plain function passes there and is refused in 0.8.0. For an endpoint the
    // missing qualifier is reported ahead of the state qualifier, which is why the first Pure row
    // names it and not pure. With Invoke given, the check goes on to static.
    const Case cases[] = {
        {state(StateQualifier::Persistent), Version::V0_4_0,
         "persistent is not supported in ULVO version 0.4.0, requires 0.3.2"},
        {state(StateQualifier::Ephemeral), Version::V0_3_2, ""},
        {state(StateQualifier::Logic), Version::V0_3_2,
         "logic is not supported in ULVO version 0.3.2, requires 0.4.0"},
        {state(StateQualifier::Actor), Version::V0_8_0, ""},
        {iface, Version::V0_4_0,
         "interface is not supported in ULVO version 0.4.0, requires 0.7.1"},
        {iface, Version::V0_5_0, ""},
        {fn(true, std::nullopt, Q::Pure), Version::V0_3_2,
         "missing qualifier in endpoint is not supported in ULVO version 0.3.2, requires 0.4.0"},
        {fn(true, EndpointQualifier::Invoke, Q::Static), Version::V0_3_2,
         "static is not supported in ULVO version 0.3.2, requires 0.4.0"},
        {fn(false, std::nullopt, Q::Pure), Version::V0_3_2,
         "pure is not supported in ULVO version 0.3.2, requires 0.7.1"},
        {fn(false, std::nullopt, Q::Pure), Version::V0_4_0,
         "pure is not supported in ULVO version 0.4.0, requires 0.7.1"},
        {fn(false, std::nullopt, Q::Pure), Version::V0_6_0, ""},
        {fn(false, std::nullopt, Q::Readonly), Version::V0_8_0,
         "readonly is not supported in ULVO version 0.8.0, requires 0.3.2"},
        {fn(false, std::nullopt, Q::Readonly), Version::V0_3_2, ""},
        {fn(false, std::nullopt, Q::Asset), Version::V0_3_2, ""},
        {fn(true, std::nullopt, std::nullopt), Version::V0_4_0, ""},
        {StmtKind(StmtKind::ClassDef{"C", false, {}}), Version::V0_3_2, ""},
    };
    for (const auto& c : cases) {
        auto err = c.stmt.valid_version(c.v);
        // No error is turned into an empty text, so accepted rows go through the same comparison
        // as refused ones.
        EXPECT_EQ(err ? err->message() : "", c.error);
        if (err) {
            EXPECT_EQ(err->kind, LexicalError::Kind::VersionError);
        }
    }
    // Pure under 0.3.2 and 0.4.0 print alike but require different versions.
    auto e032 = fn(false, std::nullopt, Q::Pure).valid_version(Version::V0_3_2);
    auto e040 = fn(false, std::nullopt, Q::Pure).valid_version(Version::V0_4_0);
    // The message cannot tell these two apart, so the required version is read from the stored
    // error itself. std::get throws if the error is of another kind, which fails the test.
    EXPECT_EQ(std::get<ulvo::VersionError::IncompatibleVersion>(e032->version->value).required,
              Version::V0_5_0);
    EXPECT_EQ(std::get<ulvo::VersionError::IncompatibleVersion>(e040->version->value).required,
              Version::V0_6_0);

    // Without a call the environment passes only in the older of the two versions tried; with a
    // call inside it is accepted in 0.8.0 as well.
    ExprKind env = ExprKind::Environment{std::nullopt};
    EXPECT_EQ(env.valid_version(Version::V0_8_0)->message(),
              "Default Environment without func call is not supported in ULVO version 0.8.0, "
              "requires 0.3.2");
    EXPECT_FALSE(env.valid_version(Version::V0_3_2));
    ExprKind env_call = ExprKind::Environment{Box<Expr>(here(call(name("f"))))};
    EXPECT_FALSE(env_call.valid_version(Version::V0_8_0));
    // Checked while compiling: the build stops if either type no longer meets the concept.
    static_assert(ulvo::Validate<ExprKind> && ulvo::Validate<StmtKind>);
}

} // namespace
