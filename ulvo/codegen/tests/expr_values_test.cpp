/*
 * Checks the code for literals, names, conditionals, ranges, array and map literals and routine
 * calls, along with the messages for their misuse. Most tests compile hand-built trees and compare
 * the listing with a fixed string. The last test parses source text instead and compiles each
 * literal twice on fresh modules, once with the logger as it was and once at debug level, then
 * compares the two outcomes with each other. The engine version given to reset() changes the code
 * for arrays, so it has to be set before compiling.
 */
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "parser/actions/grammar.h"
#include "support/log/log.h"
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
    // PMAKE alone gives the zero value of a type, here false, and NOT turns it into true.
    cases.push_back({"true", boolean(true), "PMAKE NOT"});
    cases.push_back({"false", boolean(false), "PMAKE"});
    cases.push_back({"zero", num("0"), "PMAKE"});
    // One is still made in place, as zero plus INCR; from the next case, two, the number is loaded
    // from a constant.
    cases.push_back({"one", num("1"), "PMAKE INCR"});
    cases.push_back({"two", num("2"), "LDPTR LMAKE"});
    cases.push_back({"text", text("hi"), "LDPTR LMAKE"});
    cases.push_back({"module name", name("mod"), "LOGIC"});
    cases.push_back({"variable", name("a"), ""});
    cases.push_back({"empty f-string", node(ExprKind::Fstr{{}}), "PMAKE"});
    // The text "n=" is loaded as a constant, then a is copied, STR turns the number into text and
    // JOIN appends it.
    cases.push_back(
        {"f-string", node(ExprKind::Fstr{{text("n="), name("a")}}), "LDPTR LMAKE COPY STR JOIN"});
    // The fields are the value, the condition and the alternative, so this reads `a if f else 0`.
    // NOT LDPTR JUMPI goes to the alternative when f is false; otherwise COPY takes a and JUMP
    // skips ahead. The first DEST starts the alternative, where PMAKE makes 0 and COPY stores it,
    // and the last DEST is where both paths meet.
    cases.push_back({"conditional", node(ExprKind::If{name("a"), name("f"), num("0")}),
                     "NOT LDPTR JUMPI COPY LDPTR JUMP DEST PMAKE COPY DEST"});
    // The whole array is one constant, so it takes the same two instructions as a single number.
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
    // The range below is compiled into the same function, so the code of the last table case has
    // to go first.
    fn().instructions.clear();
    std::vector<ast::NamedValue> args;
    args.push_back(arg(num("3")));
    // This node has no arguments of its own, because range_codegen receives them as a separate
    // list.
    Expr range_call = call("range");
    auto r = range_codegen(Frame::root(module, function), args, range_call);
    ASSERT_TRUE(r) << r.error().message();
    // The loop runs from the first DEST to JUMP. EQ LDPTR JUMPI leaves it when the count is
    // reached, and each round appends one element and steps one number up and another down. The
    // three SWAPs come after the second DEST, so they run once, when the loop has ended.
    EXPECT_EQ(listing(), "LDPTR LMAKE COPY LDPTR MAKE PMAKE PMAKE DEST EQ LDPTR JUMPI APPEND INCR "
                         "DECR LDPTR JUMP DEST SWAP SWAP SWAP");
    // The length is left open even though the argument is the literal 3.
    EXPECT_EQ(type(r->front()), Type::Array(std::nullopt, Type::U64()));
}

TEST_F(ExprFixture, ArraysAreBuiltAtRunTimeOnTheOldestEngine) {
    // Has to come before compile(), which reads the version from the module.
    reset("0.3.2");
    auto r = compile(node(ExprKind::Array{std::nullopt, vt("U64"), {num("1"), num("2")}}));
    ASSERT_TRUE(r) << r.error().message();
    // LDPTR MAKE creates the array and PMAKE the index 0. PMAKE INCR makes the element 1, and GROW
    // SETIDX extends the array and stores it. INCR moves the index to 1, LDPTR LMAKE loads the
    // element 2, and GROW SETIDX stores that.
    EXPECT_EQ(listing(), "LDPTR MAKE PMAKE PMAKE INCR GROW SETIDX INCR LDPTR LMAKE GROW SETIDX");
}

TEST_F(ExprFixture, RoutineCalls) {
    // The returned id is dropped on purpose: `function` still names "run", so the call is compiled
    // into the caller and not into g.
    add_function("g", {{"x", Type::U64()}}, {{"y", Type::U64()}});
    declare("x", "U64");
    std::vector<ast::NamedValue> args;
    // An unnamed argument is accepted here because it is itself the name x, matching g's argument;
    // the unnamed literal in the cases below is refused.
    args.push_back(arg(name("x")));
    auto r = compile(call("g", args, {name("y")}));
    ASSERT_TRUE(r) << r.error().message();
    // The single argument gives one SETFLD before the call, and the single output gives one GETFLD
    // after it.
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
        // This message counts positions from 1, while the output messages below count from 0.
        cases.push_back({"positional literal", call("g", literal, {name("y")}),
                         "invalid argument function g expects explicit name for argument x at "
                         "position 1"});
    }
    // call() takes its list by value, so `args` is copied and can serve several cases.
    cases.push_back({"missing outputs", call("g", args),
                     "invalid argument function g returns 1 values, called with 0 return names"});
    cases.push_back({"missing argument", call("g", {}, {name("y")}),
                     "invalid argument function g has 1 arguments, called with 0 arguments"});
    // Outputs are matched by name as well as by count: z is refused although g returns exactly one
    // value.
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
    // Goes through the statement entry point rather than compile(). The variable x is not
    // declared, yet the error concerns the kind of expression, so a bare name is refused before it
    // is looked up.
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
    // The declared length 3 is checked against the two elements given.
    EXPECT_EQ(error(compile(node(ExprKind::Array{3, vt("U64"), {num("1"), num("2")}}))).first,
              "array length mismatch: expected 3, actual 2");
    EXPECT_EQ(error(compile(node(ExprKind::Struct{std::nullopt, {}}))).first,
              "invalid statement: anonymous structures are not supported yet");
}

// An array or map literal of literals is checked and loaded as one constant. Its elements are
// checked in place where their types can be told without compiling them; where they cannot, or
// where compiling them would log, they are compiled in a copy of the module. Both give the same
// code, constants, type definitions and errors, on every engine.
TEST_F(ExprFixture, LiteralElementsCheckedInPlaceAsInACopy) {
    struct Case {
        const char* source;
        // Types the surrounding code would ask for; an empty list means that nothing is expected.
        std::vector<Type> expected;
    };
    // Some rows are meant to fail, such as [2]U64{1}, which has one element for a length of 2.
    // Their errors have to agree as well, so they stay in the same table.
    const Case cases[] = {
        {"[3]U64{10, 20, 30}", {}},
        {"[]U64{0, 1, 2}", {}},
        {"[]String{\"a\", \"b\"}", {}},
        {"[]Bool{true, false}", {}},
        {"[]Bytes{0x01, 0x0203}", {}},
        {"[]U256{1, 2, 115792089237316195423570985008687907853269984665640564039457584007913129"
         "639935}",
         {}},
        // Negated numbers are signed; a number converts to the expected type where it can.
        {"[3]I64{-0, -1, -7}", {}},
        {"[]U64{-3}", {}},
        {"[2]I64{1, 2}", {}},
        {"[2]I64{1, 2}", {Type::I64()}},
        {"[]U256{1, 2}", {Type::U256()}},
        {"[]U64{1, \"x\"}", {}},
        {"[2]U64{1}", {}},
        {"[2][2]U64{[2]U64{1, 2}, [2]U64{3, 4}}", {}},
        {"[2][2]U64{[2]U64{1, 2}, [3]U64{3, 4, 5}}", {}},
        {"[]Identifier{Sender}", {}},
        {"[]U64{Sender}", {}},
        {"Map[String]U64{\"a\": 1, \"b\": 2}", {}},
        {"Map[U64]Bool{1: true, 2: false}", {}},
        {"Map[I64]U64{-1: 1, -2: 2}", {}},
        {"Map[String][]U64{\"a\": []U64{1, 2}, \"b\": []U64{}}", {}},
        {"Map[String]Map[U64]U64{\"a\": Map[U64]U64{1: 2}}", {}},
        {"Map[String]U64{\"a\": true}", {}},
        {"Map[U64]U64{\"a\": 1}", {}},
    };
    // What compiling the literal gave: the code, the value's type and the module's constants
    // and type definitions, or the first error with its column.
    auto outcome = [&](const Expr& e, const std::vector<Type>& expected) {
        auto r = compile(e, expected);
        if (!r) {
            const auto [message, column] = error(r);
            // The column is part of the outcome, so the same message at a different place counts
            // as a difference.
            return message + " at " + std::to_string(column);
        }
        std::string out = listing() + " : " + type(r->front()).to_string();
        // Constants and type definitions are listed in order, so an extra, missing or reordered
        // entry makes the strings differ.
        for (const auto& c : module.context.constants) {
            out += " | " + c.ty.to_string();
        }
        for (const auto& t : module.context.typedefs) {
            out += " | " + t.name.to_string();
        }
        return out;
    };
    auto log = velk::log::logger("ulvo_codegen::compiler");
    const auto level = log->level();
    // A copy of the list, not a reference; otherwise replacing the sinks below would overwrite
    // what is to be restored.
    const auto sinks = log->sinks();
    // The older version builds arrays at run time, so the two versions exercise different code for
    // the same literal.
    for (const char* version : {"0.8.3", "0.3.2"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.source) + " on " + version);
            auto e = velk::parser::parse_expr(c.source);
            // Comes before the logger is touched, so leaving the test here needs no restoring.
            ASSERT_TRUE(e) << c.source;
            reset(version);
            const std::string in_place = outcome(*e, c.expected);
            // Without a second reset the constants and type definitions of the first run would
            // show up in the second outcome.
            reset(version);
            // The sink is swapped before the level is raised, so debug messages land in a
            // one-entry ring buffer and not in the test's output.
            log->sinks() = {std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1)};
            // At debug level compiling the elements would log, which is what sends them through
            // the copy of the module.
            log->set_level(spdlog::level::debug);
            const std::string in_copy = outcome(*e, c.expected);
            // Lowered before the real sinks return, and both before the comparison, so a mismatch
            // does not leave the shared logger altered for later cases.
            log->set_level(level);
            log->sinks() = sinks;
            EXPECT_EQ(in_place, in_copy);
        }
    }
}

} // namespace
