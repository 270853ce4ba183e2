#include "ulvo/codegen/tests/expr_fixture.h"

using namespace ulvo;
using namespace ulvo::codegen;
using namespace ulvo::codegen::expr_testing;

namespace {

TEST_F(ExprFixture, LiteralsNamesConditionalsAndRanges) {
    declare("a", "U64");
    declare("f", "Bool");
    struct Case {
        const char* what;
        Expr expr;
        std::string code;
    };
    std::vector<Case> cases;
    cases.push_back({"true", boolean(true), "PMAKE NOT"});
    cases.push_back({"false", boolean(false), "PMAKE"});
    cases.push_back({"zero", num("0"), "PMAKE"});
    cases.push_back({"one", num("1"), "PMAKE INCR"});
    cases.push_back({"two", num("2"), "LDPTR LMAKE"});
    cases.push_back({"text", text("hi"), "LDPTR LMAKE"});
    cases.push_back({"module name", name("mod"), "LOGIC"});
    cases.push_back({"variable", name("a"), ""});
    cases.push_back({"empty f-string", node(ExprKind::Fstr{{}}), "PMAKE"});
    cases.push_back(
        {"f-string", node(ExprKind::Fstr{{text("n="), name("a")}}), "LDPTR LMAKE COPY STR JOIN"});
    cases.push_back({"conditional", node(ExprKind::If{name("a"), name("f"), num("0")}),
                     "NOT LDPTR JUMPI COPY LDPTR JUMP DEST PMAKE COPY DEST"});
    cases.push_back({"array of literals",
                     node(ExprKind::Array{std::nullopt, vt("U64"), {num("1"), num("2")}}),
                     "LDPTR LMAKE"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fn().instructions.clear();
        auto r = compile(c.expr);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(listing(), c.code);
    }
    fn().instructions.clear();
    std::vector<ast::NamedValue> args;
    args.push_back(arg(num("3")));
    Expr range_call = call("range");
    auto r = range_codegen(Frame::root(module, function), args, range_call);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(listing(), "LDPTR LMAKE COPY LDPTR MAKE PMAKE PMAKE DEST EQ LDPTR JUMPI APPEND INCR "
                         "DECR LDPTR JUMP DEST SWAP SWAP SWAP");
    EXPECT_EQ(type(r->front()), Type::Array(std::nullopt, Type::U64()));
}

TEST_F(ExprFixture, ArraysAreBuiltAtRunTimeOnTheOldestEngine) {
    reset("0.3.2");
    auto r = compile(node(ExprKind::Array{std::nullopt, vt("U64"), {num("1"), num("2")}}));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(listing(), "LDPTR MAKE PMAKE PMAKE INCR GROW SETIDX INCR LDPTR LMAKE GROW SETIDX");
}

TEST_F(ExprFixture, RoutineCalls) {
    add_function("g", {{"x", Type::U64()}}, {{"y", Type::U64()}});
    declare("x", "U64");
    std::vector<ast::NamedValue> args;
    args.push_back(arg(name("x")));
    auto r = compile(call("g", args, {name("y")}));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(listing(), "CARGS SETFLD LDPTR CALLC GETFLD");
    ASSERT_EQ(r->size(), 1u);

    struct Bad {
        const char* what;
        Expr expr;
        std::string message;
    };
    std::vector<Bad> cases;
    {
        std::vector<ast::NamedValue> literal;
        literal.push_back(arg(num("5")));
        cases.push_back({"positional literal", call("g", literal, {name("y")}),
                         "invalid argument function g expects explicit name for argument x at "
                         "position 1"});
    }
    cases.push_back({"missing outputs", call("g", args),
                     "invalid argument function g returns 1 values, called with 0 return names"});
    cases.push_back({"missing argument", call("g", {}, {name("y")}),
                     "invalid argument function g has 1 arguments, called with 0 arguments"});
    cases.push_back({"renamed output", call("g", args, {name("z")}),
                     "invalid argument function 'g' returns value named 'y' at position 0, used "
                     "output 'z'"});
    cases.push_back({"output not a name", call("g", args, {num("1")}),
                     "invalid argument output of function at position 0 is not a name"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error(compile(c.expr)).first, c.message);
    }
}

TEST_F(ExprFixture, ExpressionStatementsAndValueErrors) {
    auto stmt =
        expr::codegen(module, function, ScopedIdent::root(), {},
                      ast::Expr(at(3), at(4), ExprKind(ExprKind::Name{ScopedIdent::from("x")})));
    ASSERT_FALSE(stmt);
    EXPECT_EQ(stmt.error().errors.front().error.message(),
              "invalid function: expression not implemented: x");
    EXPECT_EQ(error(compile(node(ExprKind::SelfObj{}, 4))).first,
              "class error: 'self' used outside of class method");
    EXPECT_EQ(error(compile(node(ExprKind::Slice{std::nullopt, std::nullopt}))).first,
              "invalid type: slice can't be used as expression outside of [index]");
    EXPECT_EQ(error(compile(node(ExprKind::Array{std::nullopt, std::nullopt, {}}))).first,
              "invalid type: Missing array type before the list of literals");
    EXPECT_EQ(error(compile(node(ExprKind::Array{3, vt("U64"), {num("1"), num("2")}}))).first,
              "array length mismatch: expected 3, actual 2");
    EXPECT_EQ(error(compile(node(ExprKind::Struct{std::nullopt, {}}))).first,
              "invalid statement: anonymous structures are not supported yet");
}

} // namespace
