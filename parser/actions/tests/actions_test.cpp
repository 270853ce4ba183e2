/*
 * Pins down which sources the parser's actions refuse, and which names and types they fill in for
 * the sources they accept. Whole files and lone expressions run through the parser, and their
 * error texts are compared in full, so rewording a message means changing its rows here too.
 * Parameter typing and size reading are also called directly with hand-built input, which reaches
 * them without any grammar in between. Accepted sources are checked on the finished tree. The
 * tests share no state, and each table row is parsed or built afresh, so rows can be added or
 * moved freely.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/actions/actions.h"
#include "parser/actions/grammar.h"
#include "parser/actions/tests/test_util.h"

namespace velk::parser {
namespace {

using testing::parse_error;

// One refused source and the full message it must give. Both point at string literals, which live
// for the whole run, so plain pointers are enough.
struct ErrorCase {
    const char* body; // after the header line "velk m"
    const char* message;
};

// Every refusal of the actions, as the user reads it from parse.
TEST(ActionErrors, EveryCheckReportsItsText) {
    // Rows with more than one error also fix the order of the checks: `mutate a[0] <- t.y:` over a
    // body of `a, b` must report the two-part reference, not the expression list. Positions inside
    // a message count rows and columns from zero, with the header as row 0. In `observe 1 <-
    // t.y.z` the constant therefore lies on row 1, starts at column 8 after the eight characters
    // of "observe ", and ends at column 9, one past its last character.
    const std::vector<ErrorCase> cases{
        // Parameter lists: the last parameter decides.
        {"function f(a, b):\n    pass\n", "missing type for: b"},
        {"function f(a, b, c):\n    pass\n", "missing type for: c"},
        {"function f(a u64, b):\n    pass\n", "missing type for: b"},
        {"method m(self, x):\n    pass\n", "missing type for: x"},
        {"function f() -> (u64):\n    pass\n", "missing type for: u64"},
        {"endpoint E(a):\n    pass\n", "missing type for: a"},
        {"interface I:\n    endpoint:\n        F(a)\n", "missing type for: a"},
        // Method names.
        {"method lib::m():\n    pass\n",
         "invalid token: scope :: is not allowed for a method name"},
        {"method self():\n    pass\n", "invalid token: method name is not an ExprKind::Name"},
        {"method 5():\n    pass\n", "invalid token: method name is not an ExprKind::Name"},
        {"method a[1]():\n    pass\n", "invalid token: method name is not an ExprKind::Name"},
        // Interface sections, first offending section decides.
        {"interface I:\n    state logic:\n        a u64\n    endpoint:\n        F()\n"
         "    state logic:\n        b u64\n",
         "state logic defined multiple times"},
        {"interface I:\n    state actor:\n        a u64\n    state actor:\n        b u64\n",
         "state actor defined multiple times"},
        {"interface I:\n    state persistent:\n        a u64\n    state logic:\n        a u64\n"
         "    state logic:\n        a u64\n",
         "only logic and actor states can be in the interface"},
        {"interface I:\n    state ephemeral:\n        a u64\n",
         "only logic and actor states can be in the interface"},
        {"interface I:\n    endpoint:\n        F()\n    endpoint:\n        G()\n",
         "endpoint section defined multiple times"},
        {"interface I:\n    asset:\n        F()\n    asset:\n        G()\n",
         "asset section defined multiple times"},
        // Imports and aliases.
        {"imports:\n    \"a\"\n    5\n", "invalid import: 5"},
        {"imports:\n    x\n", "invalid import: x"},
        {"imports:\n    x = 1\n",
         "invalid import: only optionally aliased string constants allowed"},
        {"x 5\n", "invalid token: only constant strings can have an alias"},
        {"x true\n", "invalid token: only constant strings can have an alias"},
        {"x f\"a\"\n", "invalid token: only constant strings can have an alias"},
        {"imports:\n    x 5\n", "invalid token: only constant strings can have an alias"},
        // "-" before a literal that is not a number.
        {"const X Bool = -true\n", "invalid token: bool_true"},
        {"pub const X String = -\"s\"\n", "invalid token: \"s\""},
        {"const:\n    X Bool = -false\n", "invalid token: bool_false"},
        {"const:\n    X Bool = -true\n", "invalid token: bool_true"},
        {"const:\n    X String = -\"s\"\n", "invalid token: \"s\""},
        // An f-string shows as no token of its own.
        {"const X String = -f\"\"\n", "invalid token: Error"},
        {"pub const X String = -f\"a{x}\"\n", "invalid token: Error"},
        {"const:\n    X String = -f\"\"\n", "invalid token: Error"},
        {"const:\n    X String = -f\"a{x}\"\n", "invalid token: Error"},
        // Array literal sizes.
        {"x = [18446744073709551616]u64{}\n", "invalid key: 18446744073709551616"},
        {"x = [0x10]u64{}\n", "invalid key: 0x10"},
        {"x = [n]u64{1}\n", "invalid key: n"},
        // Array and map types.
        {"memory x [18446744073709551616]I64\n", "invalid key: 18446744073709551616"},
        {"memory x [0x10]I64\n", "invalid key: 0x10"},
        {"memory x [n]I64\n", "invalid key: n"},
        {"memory x Map[]Bool\n", "missing key"},
        {"memory x Map[lib::Key]Bool\n", "invalid key: scope :: is not allowed in a map"},
        {"memory x Map[1]Bool\n", "invalid key: 1"},
        {"field f [2]Map[]u64\n", "missing key"},
        // Struct fields without a name.
        {"x = {a: 1, 2}\n", "missing name for: 2"},
        {"x = S{1}\n", "missing name for: 1"},
        {"x = S{a, \"s\", 1}\n", "missing name for: \"s\""},
        // Targets without a call.
        {"(r) <- o.m\n", "invalid function: can't call m without ()"},
        {"(r) <- o.lib::m?\n", "invalid function: can't call lib::m without ()"},
        {"(r) <- o.m[0]\n", "invalid function: can't call function without ()"},
        // State references.
        {"mutate a -> t\n", "invalid token: mutate/observe require format "
                            "<logic_name>.<actor>.<field_name>"},
        {"mutate a -> t.y\n", "invalid token: mutate/observe require format "
                              "<logic_name>.<actor>.<field_name>"},
        {"mutate a -> t.y.z.w\n", "invalid token: mutate/observe require format "
                                  "<logic_name>.<actor>.<field_name>"},
        {"mutate a -> t[0]\n", "invalid token: mutate/observe require format "
                               "<logic_name>.<actor>.<field_name>"},
        {"mutate a -> Logic.y.z\n", "invalid token: expected logic name"},
        {"observe a <- t[0].y.z\n", "invalid token: expected logic name"},
        {"observe a <- lib::t.y.z\n", "invalid token: scope :: is not allowed for a logic name"},
        {"observe a <- t.y.f()\n", "invalid token: expected field name"},
        {"observe a <- t.y.b[0]\n", "invalid token: expected field name"},
        {"observe a <- t.y.lib::z\n",
         "invalid token: scope :: is not allowed for a storage field name"},
        // The first bad reference decides.
        {"observe a, b <- t.y.z, Logic.y.z, u\n", "invalid token: expected logic name"},
        // Local names of a block mutate or an observe.
        {"observe m::a <- t.y.z\n", "invalid token: scope :: is not allowed for a local variable"},
        {"mutate a, lib::b <- t.y.z, t.y.w:\n    pass\n",
         "invalid token: scope :: is not allowed for a local variable"},
        {"observe 1 <- t.y.z\n",
         "invalid token: Located { location: Location { row: 1, column: 8 }, end_location: "
         "Location { row: 1, column: 9 }, node: Constant(Number(\"1\")) }"},
        // A bad reference is reported before the block, the block before a bad name.
        {"mutate a[0] <- t.y:\n    a, b\n",
         "invalid token: mutate/observe require format <logic_name>.<actor>.<field_name>"},
        {"mutate m::x <- t.y.z:\n    a, b\n",
         "list of expressions can only be used at the left side of an assignment"},
        // Switch.
        {"switch x:\n    default:\n        pass\n    case 1:\n        pass\n    default:\n"
         "        pass\n",
         "multiple default cases in switch statement are not allowed"},
        // Unassigned expression lists.
        {"a, b\n", "list of expressions can only be used at the left side of an assignment"},
        {"generate a, b\n",
         "list of expressions can only be used at the left side of an assignment"},
        // Declarations whose values do not pair up with their names.
        {"memory a u64 = 1, 2\n", "lists have different lenghts"},
        {"memory a, b u64 = 1, 2, 3\n", "lists have different lenghts"},
        {"storage:\n    a, b, c = 1, 2\n", "lists have different lenghts"},
    };
    for (const auto& c : cases) {
        // Many rows expect the same text, so a failed comparison alone would not tell which one
        // broke; the trace adds the source to the output.
        SCOPED_TRACE(c.body);
        // A mismatch does not end the loop, so one run shows all the rows affected by a changed
        // check.
        EXPECT_EQ(parse_error(std::string("velk m\n") + c.body), c.message);
    }
}

// Lone expressions enter through `parse_expr`, without a header line, and must be refused with the
// same words as inside a file.
TEST(ActionErrors, ExpressionEntryReportsTheSameTexts) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"[0x10]u64{}", "invalid key: 0x10"},
        {"S{1}", "missing name for: 1"},
        {"(r) <- o.m", "invalid function: can't call m without ()"},
        {"make(Map[]u64)", "missing key"},
    };
    for (const auto& [text, message] : cases) {
        auto e = parse_expr(text);
        // The error may be read only from a failed result, so a text that is unexpectedly accepted
        // ends the test here.
        ASSERT_FALSE(e) << text;
        EXPECT_EQ(e.error().message(), message) << text;
        // A refusal by an action carries the parser kind, even though the enclosing error type is
        // named for the lexer.
        EXPECT_EQ(e.error().kind, ast::LexicalError::Kind::ParserError);
    }
}

// ---- actions called directly --------------------------------------------------------------

ast::Located<ast::ArgData> param(std::string name, std::optional<std::string> type) {
    // A parameter without a type is marked by `VarType::None`, which is what the filling step
    // looks for and replaces; a given type becomes an atomic name with an empty scope.
    ast::VarType t = type
                         ? ast::VarType(ast::VarType::Atomic{ast::ScopedIdent{*type, ast::Scope()}})
                         : ast::VarType(ast::VarType::None{});
    // Every parameter gets the same span, so the tests built on this helper say nothing about
    // positions.
    return {ast::Location(0, 0), ast::Location(0, 1), ast::ArgData{std::move(name), std::move(t)}};
}

// An untyped parameter takes the type of the nearest typed one after it, not of the last one: `a,
// b A, c B` gives A, A, B. Types never carry forward, so `a A, b` is refused although a typed
// parameter stands before b. When several trailing parameters lack a type, the message names the
// last of them. An empty list has nothing to fill and succeeds.
TEST(ParameterTypes, UntypedParametersTakeTheNextWrittenType) {
    struct Case {
        std::vector<std::pair<std::string, std::optional<std::string>>> params;
        std::vector<std::string> types; // empty: refused
        // The loop decides by this field whether a refusal is expected, not by an empty `types`:
        // the empty parameter list has no types either, yet it is accepted.
        std::string missing;
    };
    const std::vector<Case> cases{
        {{{"a", std::nullopt}, {"b", "B"}}, {"B", "B"}, ""},
        {{{"a", std::nullopt}, {"b", "A"}, {"c", "B"}}, {"A", "A", "B"}, ""},
        {{{"a", std::nullopt}, {"b", std::nullopt}, {"c", "C"}}, {"C", "C", "C"}, ""},
        {{{"a", "A"}, {"b", std::nullopt}}, {}, "b"},
        {{{"a", std::nullopt}, {"b", std::nullopt}}, {}, "b"},
        {{}, {}, ""},
    };
    for (const auto& c : cases) {
        actions::Params params;
        for (const auto& [n, t] : c.params) {
            params.push_back(param(n, t));
        }
        // The list is handed over by move, which is why it is built again for each row.
        auto r = actions::fill_parameter_types(std::move(params));
        if (!c.missing.empty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), "missing type for: " + c.missing);
            continue;
        }
        ASSERT_TRUE(r);
        // The sizes must agree before the loop below indexes the result by positions taken from
        // `c.types`; a shorter result would be read past its end.
        ASSERT_EQ(r->size(), c.types.size());
        for (std::size_t i = 0; i < c.types.size(); ++i) {
            EXPECT_EQ(testing::shape((*r)[i].node.arg_type), c.types[i]);
        }
    }
}

// `self` is written without a type but receives `SelfObj`, and it passes that on to the untyped
// parameters before it, so x in `m(x, self)` becomes `SelfObj` as well. In the opposite order,
// `m(self, x)`, nothing follows x and the method is refused.
TEST(ParameterTypes, SelfCountsAsTyped) {
    ast::VelkFile f = testing::parse_ok("velk m\nmethod m(x, self):\n    pass\n");
    // `m` refers into `f`, so the parsed file has to stay in a local for as long as `m` is used.
    const auto& m = *f.body.at(0).node.get<ast::StmtKind::Method>();
    ASSERT_EQ(m.args.size(), 2u);
    EXPECT_TRUE(m.args[0].node.arg_type.is<ast::VarType::SelfObj>());
    EXPECT_TRUE(m.args[1].node.arg_type.is<ast::VarType::SelfObj>());
    EXPECT_EQ(m.args[1].node.name, "self");
}

// The names a call's arguments and a struct's fields carry: a written one, else a plain name's
// text (for a call only without a scope), else none for a call.
TEST(ArgumentNames, WrittenOrTakenFromAPlainName) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    // A written name wins over the value's own: `k: c` gives k. `x.y` is an attribute access and
    // no plain name, so it leaves the argument unnamed. For a struct field, `lib::b` gives b with
    // the scope dropped, whereas the same text as a call argument gives no name. A trailing comma
    // adds no entry. In `{a: 1, b}` the one written name is enough to make the braces a struct.
    const std::vector<Case> cases{
        {"f(a)", {"a"}},
        {"f(1)", {""}},
        {"f(lib::b)", {""}},
        {"f(k: 1)", {"k"}},
        {"f(a, lib::b, k: c, 1, m: lib::d)", {"a", "", "k", "", "m"}},
        {"f(x.y, k: a, b,)", {"", "k", "b"}},
        {"S{a, lib::b, k: 1}", {"a", "b", "k"}},
        {"{a: 1, b}", {"a", "b"}},
        {"S{a,}", {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // `values` will point into this tree, so the expression must outlive the loop that copies
        // the names out.
        const ast::Expr e = testing::expr_ok(c.text);
        const std::vector<ast::NamedValue>* values = nullptr;
        // `get` yields a null pointer when the node is of another kind, so the two branches pick
        // whichever list the expression has.
        if (const auto* call = e.node.get<ast::ExprKind::Call>()) {
            values = &call->args;
        } else if (const auto* s = e.node.get<ast::ExprKind::Struct>()) {
            values = &s->fields;
        }
        // A text that parses to neither a call nor a struct leaves the pointer null and must stop
        // the test before it is dereferenced.
        ASSERT_NE(values, nullptr);
        std::vector<std::string> names;
        for (const auto& v : *values) {
            names.push_back(v.name);
        }
        // Comparing whole vectors checks the number and order of the entries along with their
        // names.
        EXPECT_EQ(names, c.names);
    }
    // Unnamed fields without a struct name are an array's elements.
    EXPECT_NE(testing::expr_ok("{a, 1}").node.get<ast::ExprKind::Array>(), nullptr);
}

// The whole text must be decimal digits, and the value must fit in 64 bits. The largest accepted
// size is 2^64 - 1, or 18446744073709551615; one more is refused instead of wrapping to 0. Both
// have twenty digits, so length alone cannot decide. A prefix or sign refuses the text outright:
// "0x10" does not read as 0 up to the x.
TEST(SizeReading, DigitsWithinSixtyFourBits) {
    // Comparing the optional with a number also demands that it holds one, so a refusal could not
    // pass for a size of zero.
    EXPECT_EQ(actions::read_size("0"), 0u);
    EXPECT_EQ(actions::read_size("007"), 7u);
    EXPECT_EQ(actions::read_size("18446744073709551615"), 18446744073709551615u);
    EXPECT_EQ(actions::read_size("18446744073709551616"), std::nullopt);
    EXPECT_EQ(actions::read_size("99999999999999999999"), std::nullopt);
    EXPECT_EQ(actions::read_size("0x10"), std::nullopt);
    EXPECT_EQ(actions::read_size("+3"), std::nullopt);
    EXPECT_EQ(actions::read_size(""), std::nullopt);
}

} // namespace
} // namespace velk::parser
