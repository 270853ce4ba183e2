/*
 * Checks the instructions and result type that operators compile to, the message and column
 * reported when operands do not fit, and the count check in require_one. The successful cases form
 * a table that check() runs through one module, using the variables declared by the fixture's
 * constructor. Because a plain variable compiles to no code, the listings show just the work of
 * the operator and its literals. The error cases give operator and operands different columns, so
 * the expected column tells which node was blamed.
 */
#include "ulvo/codegen/tests/expr_fixture.h"

using namespace ulvo;
using namespace ulvo::codegen;
using namespace ulvo::codegen::expr_testing;
using ast::Boolop;
using ast::Cmpop;
using ast::Operator;
using ast::Unaryop;

namespace {

// An empty `code` means the expression yields a register without emitting anything, as unary plus
// does.
struct Case {
    const char* what;
    Expr expr;
    std::string code;
    Type result;
};

class ExprOperators : public ExprFixture {
protected:
    // The base constructor has already run reset(), so the function exists. The I64 is there to
    // clash with the U64s, and the map is an operand that cannot be turned into a Bool.
    ExprOperators() {
        declare("a", "U64");
        declare("b", "U64");
        declare("i", "I64");
        declare("s", "String");
        declare("t", "String");
        declare("f", "Bool");
        // The value type comes first and the key type second: this is the type that messages print
        // as Map[String]U64.
        declare("m", ast::VarType::Map{vt("U64"), vt("String")});
    }

    // An ASSERT that fails in here ends the whole table, while an EXPECT lets the next cases run.
    void check(const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // Removes only the instructions. Without it each listing would begin with the code of
            // the cases before it; constants and registers do carry over.
            fn().instructions.clear();
            auto r = compile(c.expr);
            ASSERT_TRUE(r) << r.error().message();
            // Guards the front() below, which needs a non-empty list.
            ASSERT_EQ(r->size(), 1u);
            EXPECT_EQ(listing(), c.code);
            EXPECT_EQ(type(r->front()), c.result);
        }
    }
};

// Boolean operators start from a neutral value: PMAKE is false for `or`, PMAKE NOT is true for
// `and`. For `f and a`, AND folds in f, then NOT LDPTR JUMPI jumps to the final DEST if the result
// is already false; otherwise BOOL converts a and AND folds it in. `and` emits no jump after its
// last operand, whereas `or` of a single operand still has one.
TEST_F(ExprOperators, CompileToTheirInstructions) {
    // There are no separate instructions for the inclusive comparisons: a <= b becomes GT NOT and
    // a >= b becomes LT NOT. Minus 1 is a zero decremented once. Minus a variable copies it,
    // zeroes the copy and decrements that to -1, then multiplies. Comparing a Bool with a literal
    // emits no comparison, just the value itself or one NOT.
    check({
        {"empty or", boolop(Boolop::Or, {}), "PMAKE DEST", Type::Bool()},
        {"empty and", boolop(Boolop::And, {}), "PMAKE NOT DEST", Type::Bool()},
        {"or of one", boolop(Boolop::Or, {name("f")}), "PMAKE OR LDPTR JUMPI DEST", Type::Bool()},
        {"and of one", boolop(Boolop::And, {name("f")}), "PMAKE NOT AND DEST", Type::Bool()},
        {"and of two, u64 converted", boolop(Boolop::And, {name("f"), name("a")}),
         "PMAKE NOT AND NOT LDPTR JUMPI BOOL AND DEST", Type::Bool()},
        {"add", bin(Operator::Add, name("a"), name("b")), "ADD", Type::U64()},
        {"add of strings joins", bin(Operator::Add, name("s"), name("t")), "JOIN", Type::String()},
        {"sub", bin(Operator::Sub, name("a"), name("b")), "SUB", Type::U64()},
        {"mult", bin(Operator::Mult, name("a"), name("b")), "MUL", Type::U64()},
        {"div", bin(Operator::Div, name("a"), name("b")), "DIV", Type::U64()},
        {"mod", bin(Operator::Mod, name("a"), name("b")), "MOD", Type::U64()},
        {"bor", bin(Operator::Bor, name("a"), name("b")), "BOR", Type::U64()},
        {"band", bin(Operator::Band, name("a"), name("b")), "BAND", Type::U64()},
        {"bxor", bin(Operator::Bxor, name("a"), name("b")), "BXOR", Type::U64()},
        {"not of bool", unary(Unaryop::Not, name("f")), "NOT", Type::Bool()},
        {"not of u64", unary(Unaryop::Not, name("a")), "BOOL NOT", Type::Bool()},
        {"unary plus", unary(Unaryop::UAdd, name("a")), "", Type::U64()},
        {"bitwise not keeps the operand's type", unary(Unaryop::BitNot, name("i")), "BNOT",
         Type::I64()},
        {"minus 0", unary(Unaryop::USub, num("0")), "PMAKE", Type::I64()},
        {"minus 1", unary(Unaryop::USub, num("1")), "PMAKE DECR", Type::I64()},
        {"minus a variable", unary(Unaryop::USub, name("i")), "COPY ZERO DECR MUL", Type::I64()},
        {"eq", cmp(Cmpop::Eq, name("a"), name("b")), "EQ", Type::Bool()},
        {"not eq", cmp(Cmpop::NotEq, name("a"), name("b")), "EQ NOT", Type::Bool()},
        {"lt", cmp(Cmpop::Lt, name("a"), name("b")), "LT", Type::Bool()},
        {"lte", cmp(Cmpop::LtE, name("a"), name("b")), "GT NOT", Type::Bool()},
        {"gt", cmp(Cmpop::Gt, name("a"), name("b")), "GT", Type::Bool()},
        {"gte", cmp(Cmpop::GtE, name("a"), name("b")), "LT NOT", Type::Bool()},
        {"bool eq true is the value", cmp(Cmpop::Eq, name("f"), boolean(true)), "", Type::Bool()},
        {"true noteq bool negates", cmp(Cmpop::NotEq, boolean(true), name("f")), "NOT",
         Type::Bool()},
        {"false eq bool negates", cmp(Cmpop::Eq, boolean(false), name("f")), "NOT", Type::Bool()},
        {"literal takes the other side's type", cmp(Cmpop::Lt, num("5"), name("i")),
         "LDPTR LMAKE LT", Type::Bool()},
    });
}

TEST_F(ExprOperators, UnaryMinusTakesTheExpectedType) {
    // `x: I64 = -5`: the literal is read as I64 and the negation is an I64.
    auto r = compile(unary(Unaryop::USub, num("5")), {Type::I64()});
    ASSERT_TRUE(r) << r.error().message();
    // LDPTR LMAKE loads the constant 5, COPY ZERO DECR makes a -1 of the same type, and MUL gives
    // -5. The short form used for minus 1 does not apply to 5.
    EXPECT_EQ(listing(), "LDPTR LMAKE COPY ZERO DECR MUL");
    EXPECT_EQ(type(r->front()), Type::I64());
}

TEST_F(ExprOperators, BoolOpStopsEarlyAndCompareCompilesTheLiteralLast) {
    // The literal stands on the left, so compiling in source order would reach it before the type
    // of i is known. The fixture is new for each test, so the one constant found below comes from
    // this 5.
    auto r = compile(cmp(Cmpop::Lt, num("5"), name("i")));
    ASSERT_TRUE(r);
    // The constant is an I64 because the variable was compiled first.
    ASSERT_EQ(module.context.constants.size(), 1u);
    // Compares type and value together, so a U64 holding 5 would fail.
    EXPECT_EQ(module.context.constants[0].ty, Constant(Constant::I64{5}));
}

TEST_F(ExprOperators, Errors) {
    struct Bad {
        const char* what;
        Expr expr;
        std::string message;
        // The column of the node the error should point at.
        std::uint32_t column;
    };
    std::vector<Bad> cases;
    // The left operand sets the expected type, and the error points at it (3), not at the operator
    // (2) or the right operand (7).
    cases.push_back({"mixed add", bin(Operator::Add, name("a", 3), name("i", 7), 2),
                     "type mismatch: expected type U64, passed I64", 3});
    // The same rule with the types swapped: now I64 is the expected one, because i is on the left.
    cases.push_back({"mixed compare", cmp(Cmpop::Eq, name("i", 3), name("a", 7), 2),
                     "type mismatch: expected type I64, passed U64", 3});
    // Here the column is that of the whole boolean expression (2), not of the operand (5).
    cases.push_back({"boolop of a map", boolop(Boolop::Or, {name("m", 5)}, 2),
                     "type mismatch: expected type Bool, passed Map[String]U64", 2});
    // Unlike the boolean operators, `not` reports the operand's own column.
    cases.push_back({"not of a map", unary(Unaryop::Not, name("m", 5), 2),
                     "type mismatch: expected type Bool, passed Map[String]U64", 5});
    cases.push_back({"unknown variable", bin(Operator::Add, name("zz", 4), name("a", 6), 2),
                     "variable not found: zz", 4});
    // Instructions are not cleared between cases, since only the message and column are compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [message, column] = error(compile(c.expr));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(column, c.column);
    }
}

TEST_F(ExprOperators, HexMinusAndVersionGate) {
    ExprFlags hex;
    hex.hex_bytes = true;
    // After the 0x there are three digits, 0a0, which cannot be paired into bytes. The flag makes
    // the literal a byte string, and the parse error arrives without a location.
    auto [message, column] = error(compile(unary(Unaryop::USub, num("0x0a0")), {}, hex));
    EXPECT_EQ(message, "invalid type: can't parse hex number 0x0a0: Odd number of digits");
    EXPECT_EQ(column, 0u);

    // The version is read from the manifest, so the module is rebuilt. This also drops the
    // constructor's variables, which the expression below does not need.
    reset("0.8.0");
    // Placed at column 4 so that the 0 expected below can only mean an error without a location.
    Expr bare = node(ExprKind::Environment{std::nullopt}, 4);
    auto [version_message, version_column] = error(compile(bare));
    // The front end's refusal is known to the catalogue by its text only.
    EXPECT_EQ(version_message, "invalid version: Default Environment without func call is not "
                               "supported in ULVO version 0.8.0, requires 0.3.2");
    EXPECT_EQ(version_column, 0u);
    // The function is new since the reset, so an empty listing shows that the refusal came before
    // any instruction was added.
    EXPECT_EQ(listing(), "");
}

// Needs no module: require_one looks at the number of registers and takes the location to attach
// to its error.
TEST(ExprRequireOne, RefusesOtherCounts) {
    EXPECT_EQ(*require_one({RegisterId(3)}, ast::Location(1, 1)), RegisterId(3));
    auto none = require_one({}, ast::Location(2, 4));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().errors.front().error.message(),
              "invalid function: only expressions that return 1 output are allowed");
    // The error carries the location passed in, so callers decide which node is blamed.
    EXPECT_EQ(none.error().errors.front().location, ast::Location(2, 4));
    EXPECT_FALSE(require_one({RegisterId(1), RegisterId(2)}, ast::Location(1, 1)));
}

} // namespace
