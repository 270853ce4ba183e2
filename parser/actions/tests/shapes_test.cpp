#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/actions/grammar.h"
#include "parser/actions/tests/test_util.h"

namespace velk::parser {
namespace {

using ast::ExprKind;
using ast::StmtKind;
using testing::expr_ok;
using testing::only_statement;
using testing::parse_ok;
using testing::shape;
using testing::span;

// Both members point to string literals. The comparison is by content because shape gives a string
// object on the other side; two plain pointers would be compared by address.
struct ShapeCase {
    const char* text;
    const char* shape;
};

// The order of binding differs from C: "|", "&" and "^" share one level that binds tighter than
// "*", so "a + b * c | d" groups c | d first. "!" binds looser than the comparisons, while the
// unary minus binds tighter than "*" but looser than a dot.
TEST(ExpressionShapes, PrecedenceAndAssociativity) {
    // A run of the same boolean operator becomes one node with all its operands, as in (&& a b c),
    // but parentheses written in the source keep their own node, as in (&& a (&& b c)). Arithmetic
    // and comparison chains stay binary and group to the left.
    const std::vector<ShapeCase> cases{
        {"a + b * c | d", "(+ a (* b (| c d)))"},
        {"a - b - c", "(- (- a b) c)"},
        {"a / b % c", "(% (/ a b) c)"},
        {"a | b & c ^ d", "(^ (& (| a b) c) d)"},
        {"(a && b && c)", "(&& a b c)"},
        {"(a || b && c || d)", "(|| a (&& b c) d)"},
        {"(a && (b && c))", "(&& a (&& b c))"},
        {"(a < b < c)", "(< (< a b) c)"},
        {"(a & b == c)", "(== (& a b) c)"},
        {"(a == b != c <= d)", "(<= (!= (== a b) c) d)"},
        {"(!a == b)", "(! (== a b))"},
        {"(!!a)", "(! (! a))"},
        {"(a && !b)", "(&& a (! b))"},
        {"- -a", "(- (- a))"},
        {"-~a", "(- (~ a))"},
        {"+a", "(+ a)"},
        {"-a * b", "(* (- a) b)"},
        {"-a.b", "(- (. a b))"},
        {"-5", "(- 5)"},
        {"(a) + b", "(+ a b)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shape(expr_ok(c.text)), c.shape) << c.text;
    }
}

// parse_expr refuses comparisons, boolean operators, "!" and lists at the top level. The same
// operators pass inside parentheses, which is why the table of precedence cases wraps them.
TEST(ExpressionShapes, ExpressionEntryTakesTheAdditiveLevelOnly) {
    for (const char* text : {"a < b", "a && b", "!a", "a == b", "a, b", ""}) {
        auto e = parse_expr(text);
        EXPECT_FALSE(e) << text;
    }
    // rfind with position 0 can match only at the start, so this checks the beginning of the
    // message and leaves the rest of it free.
    EXPECT_EQ(parse_expr("\n\n").error().message().rfind("Unrecognized EOF found at [1:1]", 0), 0u);
    // Final line ends change nothing, spans included.
    EXPECT_EQ(expr_ok("a + b\n\n"), expr_ok("a + b"));
}

// Braces without a type are read by their content: {x} is an array, {a: 1, b} a struct and {} a
// struct with no name. Inside a typed literal they take the element type instead, so {1, 2} within
// [][]u64 becomes an array of u64 and {} within []S becomes an S.
TEST(ExpressionShapes, AtomsAndCollections) {
    // The size is kept as a number and not checked against the elements: 007 becomes 7, the
    // largest 64-bit value fits, and [2] with one element passes. Numbers turn into bytes as Bytes
    // elements and as Bytes map values, but a map key keeps its form, as 0x01 shows.
    const std::vector<ShapeCase> cases{
        // Each array form: with a size and without, one element or more, a comma after them.
        {"[3]u64{1, 2, 3}", "(array size=3 of=u64 1 2 3)"},
        {"[3]u64{1, 2, 3,}", "(array size=3 of=u64 1 2 3)"},
        {"[2]u64{1,}", "(array size=2 of=u64 1)"},
        {"[007]u64{7}", "(array size=7 of=u64 7)"},
        {"[18446744073709551615]u64{}", "(array size=18446744073709551615 of=u64)"},
        {"[]u64{}", "(array of=u64)"},
        {"[]u64{7}", "(array of=u64 7)"},
        {"[]u64{1,}", "(array of=u64 1)"},
        {"[]Bytes{0xAB, 12}", "(array of=Bytes bytes:ab bytes:12)"},
        {"[]u64{1, 2,}", "(array of=u64 1 2)"},
        {"{1, 2}", "(array 1 2)"},
        {"{x}", "(array x)"},
        {"{}", "(struct _)"},
        {"S{}", "(struct S)"},
        {"S{x, y: 2}", "(struct S x=x y=2)"},
        {"S{m::x}", "(struct S x=m::x)"},
        {"a::b{x: 1}", "(struct a::b x=1)"},
        {"{a: 1, b}", "(struct _ a=1 b=b)"},
        {"[][]u64{{1, 2}}", "(array of=[]u64 (array of=u64 1 2))"},
        {"[]S{{a: 1}}", "(array of=S (struct S a=1))"},
        {"[]S{{}}", "(array of=S (struct S))"},
        {"Map[u64]u64{}", "(map u64 u64)"},
        {"Map[u64]u64{1: 2, 3: 4,}", "(map u64 u64 1:2 3:4)"},
        {"Map[Bytes]Bytes{0x01: 0x02}", "(map Bytes Bytes 0x01:bytes:02)"},
        {"Map[u64][]u64{1: {2}}", "(map u64 []u64 1:(array of=u64 2))"},
        {"a[1]", "([] a 1)"},
        {"a[1][2:][:][:3]", "([] a 1 (: 2 _) (: _ _) (: _ 3))"},
        {"self", "self"},
        {"true", "true"},
        {"\"s\"", "\"s\""},
        {"Sender", "Sender"},
        {"Logic", "Logic"},
        {"Actor(x)", "(Actor x)"},
        {"f\"\"", "(f)"},
        {"f\"a{x}b\"", "(f \"a\" x \"b\")"},
        {"make(T)", "(make T)"},
        {"make(T, x: 1, 2)", "(make T 1 2)"},
        {"dezornize(T, e)", "(dezornize T e)"},
        {"(x if c else y)", "(if c x y)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shape(expr_ok(c.text)), c.shape) << c.text;
    }
}

// A method call is an attribute node with the call on its right, and a "?" wraps the whole chain
// before it. Output names written in front go to the call itself, however deep it sits.
TEST(ExpressionShapes, PostfixChainsAndCalls) {
    // A bare name as an argument also names its parameter, so f(x) and f(x: x) have the same
    // shape. A literal or a qualified name such as m::x stays positional.
    const std::vector<ShapeCase> cases{
        {"a.b", "(. a b)"},
        {"a.b.c", "(. (. a b) c)"},
        {"a.f(x)", "(. a (call f x=x))"},
        {"a.f()", "(. a (call f))"},
        {"x?", "(? x)"},
        {"a.b?", "(? (. a b))"},
        {"a.b.c.f(x)?", "(? (. (. (. a b) c) (call f x=x)))"},
        {"(r) <- o.m(x)", "(. o (call m -> r <- x=x))"},
        {"(a, b) <- f(x)", "(call f -> a b <- x=x)"},
        {"(a, b,) <- f()", "(call f -> a b <-)"},
        {"f(x)", "(call f x=x)"},
        {"f(m::x)", "(call f m::x)"},
        {"f(1, a: 2)", "(call f 1 a=2)"},
        {"f(x: x)", "(call f x=x)"},
        {"lib::f(a,)", "(call lib::f a=a)"},
        {"sweep f(x)", "(call f x=x sweep)"},
        {"Environment", "(Environment)"},
        {"Invocation", "(Invocation)"},
        {"Environment.f(x)", "(Environment (call f x=x))"},
        {"Environment.sweep f(x)", "(Environment (call f x=x sweep))"},
        {"Builtins.f()", "(Builtins (call f))"},
        {"asset.f()", "(asset (call f))"},
        {"(a) <- Environment.f(x)", "(Environment (call f -> a <- x=x))"},
        {"(a) <- Invocation.f()", "(Invocation (call f -> a <-))"},
        {"(a) <- Builtins.f()", "(Builtins (call f -> a <-))"},
        {"(a) <- asset.f()", "(asset (call f -> a <-))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shape(expr_ok(c.text)), c.shape) << c.text;
    }
}

TEST(ExpressionSpans, NodesSpanTheirProductions) {
    struct SpanCase {
        const char* text;
        std::vector<std::string> spans; // the node, then the parts named below
    };
    // (a) + b: the sum starts at "(", its left operand inside.
    ast::Expr sum = expr_ok("(a) + b");
    EXPECT_EQ(span(sum), "0:0-0:7");
    EXPECT_EQ(span(*sum.node.get<ExprKind::BinOp>()->left), "0:1-0:2");

    // Chains nest to the left: the outer node covers a.b.c and its value covers a.b, which ends at
    // column 3.
    ast::Expr chain = expr_ok("a.b.c");
    const auto& outer = *chain.node.get<ExprKind::Attribute>();
    EXPECT_EQ(span(chain), "0:0-0:5");
    EXPECT_EQ(span(*outer.value), "0:0-0:3");

    ast::Expr call = expr_ok("a.f(x)");
    const auto& attr = *call.node.get<ExprKind::Attribute>();
    EXPECT_EQ(span(call), "0:0-0:6");
    // The call on the right of the dot takes the span of the whole chain, from "a" on; the name of
    // the callee keeps its own single column.
    EXPECT_EQ(span(*attr.attr), "0:0-0:6");
    EXPECT_EQ(span(*attr.attr->node.get<ExprKind::Call>()->func), "0:2-0:3");

    ast::Expr key = expr_ok("x?");
    EXPECT_EQ(span(key), "0:0-0:2");

    // The output list widens the expression to start at its "(", while each output spans its own
    // name.
    ast::Expr targeted = expr_ok("(r) <- o.m(x)");
    const auto& tcall = *targeted.node.get<ExprKind::Attribute>()->attr->node.get<ExprKind::Call>();
    EXPECT_EQ(span(targeted), "0:0-0:13");
    EXPECT_EQ(span(tcall.outputs.at(0)), "0:1-0:2");

    // With outputs in front, the environment node, the call and even the callee's name all carry
    // the full 23 columns.
    ast::Expr env = expr_ok("(a) <- Environment.f(x)");
    const auto& ecall = **env.node.get<ExprKind::Environment>()->call;
    EXPECT_EQ(span(env), "0:0-0:23");
    EXPECT_EQ(span(ecall), "0:0-0:23");
    EXPECT_EQ(span(*ecall.node.get<ExprKind::Call>()->func), "0:0-0:23");

    // Without outputs the inner call starts after the dot: Environment fills columns 0 to 10, the
    // dot is column 11 and f is column 12.
    ast::Expr envcall = expr_ok("Environment.f(x)");
    EXPECT_EQ(span(envcall), "0:0-0:16");
    EXPECT_EQ(span(**envcall.node.get<ExprKind::Environment>()->call), "0:12-0:16");

    EXPECT_EQ(span(expr_ok("sweep f(x)")), "0:0-0:10");
    EXPECT_EQ(span(expr_ok("lib::b")), "0:0-0:6");
    EXPECT_EQ(span(expr_ok("Actor(x)")), "0:0-0:8");
    EXPECT_EQ(span(expr_ok("(x if c else y)")), "0:0-0:15");
    EXPECT_EQ(span(expr_ok("dezornize(T, e)")), "0:0-0:15");

    // A slice spans its colon and the bounds written, without the brackets: "[:]" gives one column
    // and "[1:]" gives two.
    ast::Expr slice = expr_ok("a[:]");
    EXPECT_EQ(span(slice.node.get<ExprKind::Subscript>()->index.at(0)), "0:2-0:3");
    ast::Expr lower = expr_ok("a[1:]");
    EXPECT_EQ(span(lower.node.get<ExprKind::Subscript>()->index.at(0)), "0:2-0:4");
}

// ---- statements ---------------------------------------------------------------------------

TEST(SourceFiles, HeaderAndBody) {
    ast::VelkFile plain = parse_ok("velk demo\n");
    EXPECT_EQ(plain.module, "demo");
    EXPECT_TRUE(plain.body.empty());
    // The parser is given text and no path, so the name stays empty until a caller sets it, as the
    // byte form tests do.
    EXPECT_TRUE(plain.file_name.empty());
    EXPECT_FALSE(plain.qualifier);
    EXPECT_EQ(parse_ok("velk package demo\n").qualifier, ast::VelkQualifier::Package);
    EXPECT_EQ(parse_ok("velk asset demo\n").qualifier, ast::VelkQualifier::Asset);

    // Lone line ends add nothing; a compound statement is one element.
    ast::VelkFile f = parse_ok("velk m\n\n\nx = 1\n\nclass C:\n    field a u64\n\ny = 2\n");
    // ASSERT stops the test on a wrong count, which keeps the indexing below within the list. The
    // same guard comes before other indexed checks here.
    ASSERT_EQ(f.body.size(), 3u);
    EXPECT_TRUE(f.body[0].node.is<StmtKind::Assign>());
    EXPECT_EQ(f.body[1].node.get<StmtKind::ClassDef>()->body.size(), 1u);
    EXPECT_TRUE(f.body[2].node.is<StmtKind::Assign>());

    // Without the header line the first token is already an error.
    EXPECT_EQ(testing::parse_error("x = 1\n").rfind("Unrecognized token", 0), 0u);
}

TEST(Statements, IfElseIfChainsNest) {
    ast::Stmt s = only_statement(
        "if a:\n    x = 1\nelse if b:\n    y = 2\nelse if c:\n    z = 3\nelse:\n    w = 4\n");
    // The tree is held in a named local so that references to nodes inside it outlast the line
    // that takes them.
    const auto& outer = *s.node.get<StmtKind::If>();
    EXPECT_EQ(shape(outer.test), "a");
    EXPECT_EQ(span(s), "1:0-8:9");
    // An "else if" is stored as an else list holding one nested If, so a chain of three tests is
    // three levels deep, and the final else belongs to the innermost. The nested node starts at
    // column 0, at the word "else".
    ASSERT_EQ(outer.orelse.size(), 1u);
    const auto& b = outer.orelse[0];
    EXPECT_EQ(span(b), "3:0-4:9"); // its own body only
    const auto& bif = *b.node.get<StmtKind::If>();
    EXPECT_EQ(shape(bif.test), "b");
    ASSERT_EQ(bif.orelse.size(), 1u);
    const auto& cif = *bif.orelse[0].node.get<StmtKind::If>();
    EXPECT_EQ(shape(cif.test), "c");
    ASSERT_EQ(cif.orelse.size(), 1u);
    EXPECT_TRUE(cif.orelse[0].node.is<StmtKind::Assign>());

    ast::Stmt no_else = only_statement("if a:\n    x = 1\nelse if b:\n    y = 2\n");
    const auto& n = *no_else.node.get<StmtKind::If>();
    EXPECT_EQ(span(no_else), "1:0-4:9");
    // With no final else the chain ends in an empty list on the innermost If, not on the outer
    // one.
    EXPECT_TRUE(n.orelse.at(0).node.get<StmtKind::If>()->orelse.empty());

    ast::Stmt one_line = only_statement("if a: x = 1\n");
    EXPECT_EQ(span(one_line), "1:0-1:11");
    EXPECT_TRUE(one_line.node.get<StmtKind::If>()->orelse.empty());
}

// The default stands between two cases in the text, yet it is taken out of the list: two cases
// remain, in their order, and the default's statements go to a field of their own.
TEST(Statements, SwitchKeepsItsDefaultApart) {
    ast::Stmt s =
        only_statement("switch v:\n    case 1:\n        pass\n    default:\n        break\n"
                       "    case 2, 3, 4:\n        pass\n");
    const auto& sw = *s.node.get<StmtKind::Switch>();
    ASSERT_EQ(sw.cases.size(), 2u);
    EXPECT_EQ(sw.cases[0].case_.size(), 1u);
    EXPECT_EQ(sw.cases[1].case_.size(), 3u);
    EXPECT_EQ(shape(sw.cases[1].case_[2]), "4");
    EXPECT_FALSE(sw.cases[0].default_ || sw.cases[1].default_);
    ASSERT_TRUE(sw.default_body);
    EXPECT_TRUE(sw.default_body->at(0).node.is<StmtKind::Break>());
    EXPECT_EQ(s.location, ast::Location(1, 0));

    ast::Stmt none = only_statement("switch v:\n    case 1:\n        pass\n");
    // A switch without a default leaves the field unset, which keeps it apart from one that has a
    // default.
    EXPECT_FALSE(none.node.get<StmtKind::Switch>()->default_body);
}

TEST(Statements, TryCatchFinally) {
    ast::Stmt both = only_statement("try:\n    a()\ncatch e:\n    b()\ncatch:\n    c()\n"
                                    "finally:\n    d()\n");
    const auto& t = *both.node.get<StmtKind::Try>();
    ASSERT_EQ(t.catch_.size(), 2u);
    EXPECT_EQ(shape(*t.catch_[0].node.exception_name), "e");
    // A bare "catch:" is kept as a catch with no exception name, so the two forms are told apart
    // by that field.
    EXPECT_FALSE(t.catch_[1].node.exception_name);
    EXPECT_EQ(t.catch_[0].location, ast::Location(3, 0));
    EXPECT_EQ(t.finally.size(), 1u);

    ast::Stmt catches = only_statement("try:\n    a()\ncatch e:\n    b()\n");
    EXPECT_TRUE(catches.node.get<StmtKind::Try>()->finally.empty());
    // With no finally part, the try statement ends where its last catch ends.
    EXPECT_EQ(catches.end_location, catches.node.get<StmtKind::Try>()->catch_.back().end_location);

    ast::Stmt fin = only_statement("try:\n    a()\nfinally:\n    d()\n");
    EXPECT_TRUE(fin.node.get<StmtKind::Try>()->catch_.empty());
}

TEST(Statements, LoopsReturnsAndYields) {
    ast::Stmt f = only_statement("for a, b in xs, ys:\n    pass\n");
    const auto& loop = *f.node.get<StmtKind::For>();
    EXPECT_EQ(loop.targets, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(shape(loop.iter), "xs"); // only the first of the list

    struct ReturnCase {
        const char* body;
        std::vector<std::string> names;
    };
    // Names are collected in source order and a repeated one is kept: (x: 1, x: 2) parses and
    // gives x twice. The temporary vector lives for the whole loop because the range-for binds it
    // to a reference.
    for (const ReturnCase& c : std::vector<ReturnCase>{{"return\n", {}},
                                                       {"return r 1\n", {"r"}},
                                                       {"return (x: 1, y: 2)\n", {"x", "y"}},
                                                       {"return (x: 1, x: 2)\n", {"x", "x"}}}) {
        ast::Stmt r = only_statement(c.body);
        std::vector<std::string> names;
        for (const auto& [n, v] : r.node.get<StmtKind::Return>()->targetvalues) {
            names.push_back(n);
        }
        EXPECT_EQ(names, c.names) << c.body;
    }
    EXPECT_EQ(span(only_statement("return\n")), "1:0-1:6");

    // Both spellings give the same target; they differ in the span, which takes in the braces and
    // so ends at column 14 instead of 11.
    ast::Stmt plain = only_statement("yield out x\n");
    ast::Stmt braced = only_statement("yield {out: x}\n");
    EXPECT_EQ(plain.node.get<StmtKind::Yield>()->target, "out");
    EXPECT_EQ(braced.node.get<StmtKind::Yield>()->target, "out");
    EXPECT_EQ(span(plain), "1:0-1:11");
    EXPECT_EQ(span(braced), "1:0-1:14");
}

TEST(Statements, OneLineStatements) {
    EXPECT_FALSE(only_statement("emit e\n").node.get<StmtKind::Emit>()->address);
    EXPECT_EQ(shape(*only_statement("emit e -> a\n").node.get<StmtKind::Emit>()->address), "a");

    ast::Stmt ap = only_statement("append(xs, 1)\n");
    const auto& call = *ap.node.get<StmtKind::Expr>()->value.node.get<ExprKind::Call>();
    // append has no node kind of its own: it becomes an expression statement holding a call whose
    // callee is named append. That callee carries the span of the whole statement, all 13 columns.
    EXPECT_EQ(shape(ap.node.get<StmtKind::Expr>()->value), "(call append xs=xs 1)");
    EXPECT_EQ(span(ap), "1:0-1:13");
    EXPECT_EQ(span(*call.func), "1:0-1:13");
    ast::Stmt dap = only_statement("disperse append(xs, 1)\n");
    // The leading word sets a mark on the same call and widens the span by 9 columns, from 13 to
    // 22.
    EXPECT_EQ(shape(dap.node.get<StmtKind::Expr>()->value), "(call append xs=xs 1 disperse)");
    EXPECT_EQ(span(dap), "1:0-1:22");

    EXPECT_TRUE(only_statement("invoke f()\n").node.is<StmtKind::Invoke>());
    EXPECT_TRUE(only_statement("deploy f()\n").node.is<StmtKind::Deploy>());
    EXPECT_TRUE(only_statement("enlist f()\n").node.is<StmtKind::Enlist>());
    EXPECT_TRUE(only_statement("revert e\n").node.is<StmtKind::Revert>());
    EXPECT_TRUE(only_statement("throw e\n").node.is<StmtKind::Throw>());
    EXPECT_EQ(span(only_statement("sweep(x)\n")), "1:0-1:8");
}

TEST(Statements, Assignments) {
    ast::Stmt a = only_statement("x = 1\n");
    EXPECT_FALSE(a.node.get<StmtKind::Assign>()->is_generate);
    ast::Stmt g = only_statement("generate x = 1\n");
    EXPECT_TRUE(g.node.get<StmtKind::Assign>()->is_generate);
    // The span takes in the word "generate", here and for a bare call below.
    EXPECT_EQ(span(g), "1:0-1:14");
    // Lengths of plain assignments are not compared.
    EXPECT_EQ(only_statement("a, b = 1\n").node.get<StmtKind::Assign>()->targets.size(), 2u);
    EXPECT_EQ(only_statement("a = 1, 2\n").node.get<StmtKind::Assign>()->values.size(), 2u);

    ast::Stmt e = only_statement("generate f(x)\n");
    EXPECT_EQ(shape(e.node.get<StmtKind::Expr>()->value), "(call f x=x)");
    EXPECT_EQ(span(e), "1:0-1:13");
    ast::Stmt paren = only_statement("(f(x))\n");
    // The statement covers the parentheses, while the expression inside keeps its own narrower
    // span; the parentheses leave no node behind.
    EXPECT_EQ(span(paren), "1:0-1:6");
    EXPECT_EQ(span(paren.node.get<StmtKind::Expr>()->value), "1:1-1:5");

    ast::Stmt aug_stmt = only_statement("generate x += 1\n");
    const auto& aug = *aug_stmt.node.get<StmtKind::AugAssign>();
    EXPECT_EQ(aug.op, ast::Operator::Add);
    EXPECT_TRUE(aug.is_generate);
    EXPECT_EQ(only_statement("x %= 2\n").node.get<StmtKind::AugAssign>()->op, ast::Operator::Mod);
    EXPECT_TRUE(only_statement("generate x++\n").node.get<StmtKind::Incr>()->is_generate);
    EXPECT_FALSE(only_statement("x--\n").node.get<StmtKind::Decr>()->is_generate);
}

TEST(Statements, Declarations) {
    // memory and storage give the same node kind, told apart by is_storage_pointer. The type and
    // the value can each be left out, and the field is then unset.
    ast::Stmt mem_stmt = only_statement("generate memory y u64\n");
    const auto& mem = *mem_stmt.node.get<StmtKind::Var>();
    EXPECT_FALSE(mem.is_storage_pointer);
    EXPECT_TRUE(mem.is_generate);
    EXPECT_FALSE(mem.value);
    ast::Stmt st_stmt = only_statement("storage y u64 = 0\n");
    const auto& st = *st_stmt.node.get<StmtKind::Var>();
    EXPECT_TRUE(st.is_storage_pointer);
    EXPECT_FALSE(st.is_generate);
    ast::Stmt untyped_stmt = only_statement("memory y = f()\n");
    const auto& untyped = *untyped_stmt.node.get<StmtKind::Var>();
    EXPECT_FALSE(untyped.var_type);
    // Several names, one value: the value is shared by the names (a call's results).
    ast::Stmt multi_stmt = only_statement("memory a, b = f()\n");
    const auto& multi = *multi_stmt.node.get<StmtKind::Var>();
    EXPECT_EQ(multi.names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(shape(*multi.value), "(call f)");

    // Values that pair up with the names give one declaration per name.
    ast::Stmt paired = only_statement("memory a, b u64 = 1, 2\n");
    // The split declarations come wrapped in a SyntaxGroup, so the source line is still one
    // statement to whoever holds it.
    const auto& group = paired.node.get<StmtKind::SyntaxGroup>()->statements;
    ASSERT_EQ(group.size(), 2u);
    // Names and values pair by position: the first gets a and 1, the second b and 2. Each has the
    // type again and the span of the whole line.
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& v = *group[i].node.get<StmtKind::Var>();
        EXPECT_EQ(v.names, (std::vector<std::string>{i == 0 ? "a" : "b"}));
        EXPECT_EQ(shape(*v.value), i == 0 ? "1" : "2");
        EXPECT_EQ(shape(*v.var_type), "u64");
        EXPECT_EQ(span(group[i]), span(paired));
    }
}

TEST(Statements, BlocksExpandIntoOneStatementPerLine) {
    ast::Stmt consts =
        only_statement("pub const:\n    A u64 = 1\n    B I64 = -2\n    C String = \"c\"\n");
    const auto& cs = consts.node.get<StmtKind::SyntaxGroup>()->statements;
    ASSERT_EQ(cs.size(), 3u);
    for (const auto& c : cs) {
        // The "pub" of the block header is handed to every constant inside, and each one takes the
        // span of the whole block. Only its name and value keep their own positions.
        EXPECT_TRUE(c.node.get<StmtKind::ConstantDef>()->is_public);
        EXPECT_EQ(span(c), span(consts));
    }
    const auto& b = *cs[1].node.get<StmtKind::ConstantDef>();
    // A signed constant is folded into one literal, unlike "-5" in an expression, which gives a
    // unary node over 5.
    EXPECT_EQ(shape(b.value), "-2");
    EXPECT_EQ(span(b.value), "3:13-3:14"); // the "-" is not spanned
    EXPECT_EQ(span(b.name), "3:4-3:5");
    EXPECT_EQ(span(consts).substr(0, 3), "1:0");

    ast::Stmt vars = only_statement("generate memory:\n    a u64\n    b, c = 1\n"
                                    "    e, f = 4, 5\n");
    const auto& vs = vars.node.get<StmtKind::SyntaxGroup>()->statements;
    // "a u64" gives one and "b, c = 1" gives one, as its single value is shared.
    ASSERT_EQ(vs.size(), 4u); // "e, f = 4, 5" gives two
    for (const auto& v : vs) {
        EXPECT_TRUE(v.node.get<StmtKind::Var>()->is_generate);
        EXPECT_FALSE(v.node.get<StmtKind::Var>()->is_storage_pointer);
        EXPECT_EQ(span(v), span(vars));
    }
}

TEST(Statements, BlocksExpandAndFaultyLinesAreRefused) {
    // "d = 2, 3" pairs one name with two values.
    EXPECT_EQ(testing::parse_error("velk m\nmemory:\n    d = 2, 3\n"),
              "lists have different lenghts");
}

TEST(Definitions, ClassesEventsFunctionsMethods) {
    ast::Stmt bare = only_statement("pub class C\n");
    // A class with neither colon nor block is accepted and has an empty body.
    EXPECT_TRUE(bare.node.get<StmtKind::ClassDef>()->body.empty());
    EXPECT_TRUE(bare.node.get<StmtKind::ClassDef>()->is_public);
    EXPECT_EQ(span(bare), "1:0-1:11");

    ast::Stmt ep_stmt = only_statement("endpoint deploy pure E(a u64) -> (r u64):\n    pass\n");
    const auto& ep = *ep_stmt.node.get<StmtKind::FunctionDef>();
    EXPECT_TRUE(ep.is_endpoint);
    EXPECT_FALSE(ep.is_public);
    // The two words go to separate fields: "deploy" to qualifier and "pure" to state_qualifier. A
    // plain function can have the second but leaves the first unset, as the next case shows.
    EXPECT_EQ(ep.qualifier, ast::EndpointQualifier::Deploy);
    EXPECT_EQ(ep.state_qualifier, ast::EndpointStateQualifier::Pure);
    EXPECT_EQ(ep.returns.size(), 1u);
    EXPECT_TRUE(ep.catches.empty());

    ast::Stmt fn_stmt = only_statement("pub function readonly f():\n    pass\n");
    const auto& fn = *fn_stmt.node.get<StmtKind::FunctionDef>();
    EXPECT_FALSE(fn.is_endpoint);
    EXPECT_TRUE(fn.is_public);
    EXPECT_FALSE(fn.qualifier);
    EXPECT_EQ(fn.state_qualifier, ast::EndpointStateQualifier::Readonly);
    EXPECT_TRUE(fn.returns.empty());

    // With neither word written, a method counts as observing; "mutate" has to be asked for.
    EXPECT_EQ(only_statement("method m():\n    pass\n").node.get<StmtKind::Method>()->self_mutates,
              ast::MutateObserve::Observe);
    ast::Stmt m_stmt = only_statement("method mutate m(self) -> (r u64):\n    pass\n");
    const auto& m = *m_stmt.node.get<StmtKind::Method>();
    EXPECT_EQ(m.self_mutates, ast::MutateObserve::Mutate);
    EXPECT_FALSE(m.state_qualifier);
    EXPECT_EQ(m.name, "m");
}

TEST(Definitions, InterfacesAndImports) {
    ast::Stmt i =
        only_statement("interface I:\n    asset:\n        A()\n    state logic:\n        x u64\n"
                       "    endpoint:\n        static F(x u64) -> (r u64)\n        G()\n");
    // Members are sorted into one list per section, whatever the order of the sections in the
    // text. A section that is not written, such as actor here, gives an empty list.
    const auto& def = *i.node.get<StmtKind::InterfaceDef>();
    EXPECT_EQ(def.logic.size(), 1u);
    EXPECT_TRUE(def.actor.empty());
    EXPECT_EQ(def.endpoint.size(), 2u);
    EXPECT_EQ(def.asset.size(), 1u);
    // Interface signatures reuse the function node, marked as endpoints by their section and with
    // an empty body.
    const auto& g = *def.endpoint[1].node.get<StmtKind::FunctionDef>();
    EXPECT_TRUE(g.is_endpoint);
    EXPECT_TRUE(g.returns.empty());
    EXPECT_FALSE(g.state_qualifier);
    EXPECT_TRUE(g.body.empty());

    ast::Stmt im = only_statement("imports:\n    \"a\"\n    b \"c\"\n    \"d\"\n");
    const auto& body = im.node.get<StmtKind::Imports>()->body;
    ASSERT_EQ(body.size(), 3u);
    EXPECT_FALSE(body[0].node.get<StmtKind::ImportedPackage>()->alias);
    EXPECT_EQ(body[1].node.get<StmtKind::ImportedPackage>()->alias, "b");
    EXPECT_EQ(body[1].node.get<StmtKind::ImportedPackage>()->name, "c");
    EXPECT_EQ(body[2].node.get<StmtKind::ImportedPackage>()->name, "d");
    // The span of an import takes in the quotes, while its name leaves them out.
    EXPECT_EQ(span(body[0]), "2:4-2:7");

    // An alias and a string also parse as a statement outside an imports block.
    ast::Stmt alone = only_statement("b \"c\"\n");
    EXPECT_EQ(alone.node.get<StmtKind::ImportedPackage>()->alias, "b");
}

TEST(StateAccess, ReferencesTargetsAndDirections) {
    ast::Stmt into = only_statement("mutate a + 1, f(x), -> t.Sender.x payer Actor(p)\n");
    const auto& mi = *into.node.get<StmtKind::MutateInto>();
    // The comma before the arrow adds no third source.
    EXPECT_EQ(mi.sources.size(), 2u);
    // A state reference has three parts, split at the dots: t is the logic name, Sender the actor
    // and x the field. The actor can also be a call, as Actor(k) below.
    const auto& field = mi.state_targets.at(0);
    EXPECT_EQ(shape(field.node.logic_name), "t");
    EXPECT_EQ(shape(field.node.actor), "Sender");
    EXPECT_EQ(shape(field.node.field), "x");
    EXPECT_EQ(span(field), "1:23-1:33");
    EXPECT_EQ(span(*mi.payer), "1:40-1:48");
    EXPECT_EQ(span(into), "1:0-1:48");
    EXPECT_FALSE(only_statement("mutate a -> t.y.z\n").node.get<StmtKind::MutateInto>()->payer);

    ast::Stmt open = only_statement("mutate a, b <- t.Actor(k).x, t.y.z payer Logic:\n    pass\n");
    // The left arrow with a block gives another node kind than the right arrow: its targets are
    // plain names for use in the body, and its sources are the state references.
    const auto& mo = *open.node.get<StmtKind::MutateOpen>();
    EXPECT_EQ(mo.targets, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(shape(mo.state_sources[0].node.actor), "(Actor k)");
    EXPECT_EQ(shape(*mo.payer), "Logic");

    ast::Stmt line = only_statement("observe a, <- t.y.z\n");
    const auto& ob = *line.node.get<StmtKind::Observe>();
    // An observe without a block is a whole statement on its line and has an empty body.
    EXPECT_TRUE(ob.body.empty());
    EXPECT_EQ(span(line), "1:0-1:19");

    struct Direction {
        const char* body;
        const char* targets;
        const char* sources;
        const char* span;
    };
    // The arrow may point either way for disperse: "a, b -> c" and "c <- a, b" fill targets and
    // sources alike. A closing comma adds no element but counts in the span, which reaches column
    // 25 with both extra commas and 23 without.
    for (const auto& d : std::vector<Direction>{
             {"disperse a, b -> c\n", "c", "a b", "1:0-1:18"},
             {"disperse c <- a, b\n", "c", "a b", "1:0-1:18"},
             {"gather x, y, <- s.f, s.g,\n", "x y", "(. s f) (. s g)", "1:0-1:25"},
             {"gather x, y <- s.f, s.g\n", "x y", "(. s f) (. s g)", "1:0-1:23"},
         }) {
        ast::Stmt s = only_statement(d.body);
        const std::vector<ast::Expr>* targets = nullptr;
        const std::vector<ast::Expr>* sources = nullptr;
        // get gives null when the node is of another kind, so this test picks the branch. The
        // pointers refer to lists inside s, which lives until the end of the loop body.
        if (const auto* dp = s.node.get<StmtKind::Disperse>()) {
            targets = &dp->targets;
            sources = &dp->sources;
        } else {
            targets = &s.node.get<StmtKind::Gather>()->targets;
            sources = &s.node.get<StmtKind::Gather>()->sources;
        }
        auto join = [](const std::vector<ast::Expr>& v) {
            std::string out;
            for (const auto& e : v) {
                out += (out.empty() ? "" : " ") + shape(e);
            }
            return out;
        };
        EXPECT_EQ(join(*targets), d.targets) << d.body;
        EXPECT_EQ(join(*sources), d.sources) << d.body;
        EXPECT_EQ(span(s), d.span) << d.body;
    }
}

} // namespace
} // namespace velk::parser
