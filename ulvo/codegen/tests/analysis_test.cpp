/*
 * Checks the analyses that derive a state qualifier from a parsed body: what its statements do to
 * state, and what level its calls to module functions, class methods and interface endpoints need.
 * Sources are short snippets that body() parses into statement lists. The call tests resolve names
 * in the context built by with_functions(), whereas the effect tests need no context at all. The
 * tables pair a source with its expected result and print the source on a failure.
 */
#include <gtest/gtest.h>

#include "parser/actions/grammar.h"
#include "ulvo/codegen/analysis/calls.h"
#include "ulvo/codegen/analysis/effects.h"
#include "ulvo/codegen/context/context.h"

using namespace ulvo;
using namespace ulvo::codegen;
namespace ast = velk::ast;
using Q = StateQualifier;

namespace {

// Puts a header line before the snippet so that it parses as a whole file. A parse error is
// recorded as a non-fatal failure with the source and the message, and an empty list is returned,
// so the caller goes on with no statements.
ast::StmtList body(const std::string& source) {
    auto file = velk::parser::parse("velk t\n" + source + "\n");
    EXPECT_TRUE(file) << source << ": " << (file ? "" : file.error().message());
    return file ? file->body : ast::StmtList{};
}

Context with_functions() {
    Context ctx;
    velkbrax::VelkBrax m;
    m.file_path = "./t/velk.brax";
    ctx.manifest = m;
    auto add = [&](const char* name, std::optional<Q> q, const char* context = "/") {
        ctx.create_function(Function(FunctionId(0), ctx.path(), name, false, std::nullopt, q,
                                     context, {}, {}, false));
    };
    add("p", Q::Persistent);
    add("e", Q::Ephemeral);
    add("r", Q::Readonly);
    add("none", std::nullopt);
    add("m", Q::Dynamic, "C");
    ctx.create_class("C", ctx.path(), false);
    FunctionSignature pure, plain, dynamic, asset;
    pure.name = "pure_ep";
    pure.state_qualifier = Q::Pure;
    // The qualifier stays unset here; InterfaceCalls expects such an endpoint to count as Static.
    plain.name = "plain_ep";
    dynamic.name = "dyn_ep";
    dynamic.state_qualifier = Q::Persistent;
    asset.name = "Mint";
    ctx.interfaces.push_back(Interface{"I", {}, {}, {pure, plain, dynamic}, {asset}});
    ctx.interfaces.push_back(Interface{"J", {}, {}, {dynamic}, {}});
    return ctx;
}

} // namespace

TEST(Effects, EmitsThroughNestedBodiesOnly) {
    struct Case {
        const char* source;
        bool emits;
    };
    for (const Case& c : {
             // Apart from the first and the last two rows, the emit sits in a different kind of
             // child body each time, so a body that the walk skips fails a row of its own.
             Case{"emit Moved{who: Sender}", true},
             Case{"if x:\n    pass\nelse:\n    emit E{}", true},
             Case{"for i in xs:\n    emit E{}", true},
             Case{"switch x:\n    case 1:\n        pass\n    default:\n        emit E{}", true},
             Case{"try:\n    pass\ncatch a:\n    pass\ncatch:\n    emit E{}", true},
             Case{"try:\n    pass\nfinally:\n    emit E{}", true},
             Case{"observe a <- s.Sender.f:\n    emit E{}", true},
             Case{"mutate a <- s.Sender.f:\n    emit E{}", true},
             Case{"class K:\n    field x U64", false},
             Case{"x = 1\nf(x)", false},
         }) {
        EXPECT_EQ(emits(body(c.source)), c.emits) << c.source;
    }
}

TEST(Effects, LevelsAndObservation) {
    struct Case {
        const char* source;
        Q level;
        bool observes;
    };
    for (const Case& c : {
             // The highest level wins: a mutate of s.Logic.total and s.Sender.f together is
             // Persistent, though a Sender target alone gives Ephemeral. The call p() stays
             // Readonly because mutates() gets no context in which to look p up;
             // are_calls_mutating covers such calls.
             Case{"mutate v -> s.Logic.total, s.Sender.f", Q::Persistent, false},
             Case{"mutate v -> s.Sender.total", Q::Ephemeral, false},
             Case{"observe a <- s.Sender.total:\n    pass", Q::Readonly, true},
             Case{"mutate a <- s.Sender.total:\n    pass", Q::Ephemeral, false},
             Case{"y = asset.Transfer(a)", Q::Dynamic, true},
             Case{"y = asset.BalanceOf(a)", Q::Static, true},
             Case{"y = asset.Nothing(a)", Q::Pure, false},
             Case{"y = (asset.Burn(a) if asset.Mint(b) else 1)", Q::Dynamic, true},
             Case{"y = (1 if asset.Mint(b) else 2)", Q::Readonly, false},
             Case{"y = Map[U64]U64{asset.Symbol(): 1}", Q::Readonly, true},
             Case{"y = p()", Q::Readonly, false},
             Case{"try:\n    pass\ncatch a:\n    pass\ncatch:\n    mutate v -> s.Logic.t",
                  Q::Persistent, false},
         }) {
        auto b = body(c.source);
        EXPECT_EQ(mutates(b), c.level) << c.source;
        EXPECT_EQ(observes(b), c.observes) << c.source;
    }
    EXPECT_EQ(asset_qualifier("Burn", Version::V0_8_0), Q::Dynamic);
    EXPECT_EQ(asset_qualifier("Decimals", Version::V0_8_0), Q::Static);
    // The level depends on the engine version: under 0.4.0 Burn gets Pure, as the unknown method
    // asset.Nothing does above, and no error is raised.
    EXPECT_EQ(asset_qualifier("Burn", Version::V0_4_0), Q::Pure);
    EXPECT_EQ(body_calls(body("x = f(g(1))\nif h():\n    k()")).size(), 3u);
}

TEST(CallAnalysis, ChildBodiesInOrder) {
    auto t = body("try:\n    a()\ncatch x:\n    b()\ncatch:\n    c()\nfinally:\n    d()");
    // The finally body comes second, before the catch bodies, and the catch-all comes last, so the
    // order differs from the source. Code that indexes the result has to count on a, d, b, c.
    auto bodies = child_bodies(t.at(0).node);
    ASSERT_EQ(bodies.size(), 4u);
    // Works only for a body whose first statement is a plain call by name, such as a(), because
    // the results of get are dereferenced without a check.
    auto first_call = [](const ast::StmtList* l) {
        const auto& call =
            *l->at(0).node.get<ast::StmtKind::Expr>()->value.node.get<ast::ExprKind::Call>();
        return call.func->node.get<ast::ExprKind::Name>()->id.name;
    };
    EXPECT_EQ(first_call(bodies[0]), "a");
    EXPECT_EQ(first_call(bodies[1]), "d");
    EXPECT_EQ(first_call(bodies[2]), "b");
    EXPECT_EQ(first_call(bodies[3]), "c");
    auto s = body("switch x:\n    case 1:\n        pass\n    case 2:\n        pass");
    EXPECT_EQ(child_bodies(s.at(0).node).size(), 2u);
}

TEST(CallAnalysis, CallsOfModuleFunctions) {
    Context ctx = with_functions();
    struct Case {
        const char* source;
        Q level;
    };
    for (const Case& c : {
             // Readonly is the floor: a body without calls, an unknown name and a function without
             // a qualifier all leave it there. Above that the highest callee decides, so p() next
             // to r() gives Persistent.
             Case{"x = 1", Q::Readonly},
             Case{"p()\nr()", Q::Persistent},
             Case{"unknown()\nnone()", Q::Readonly},
             Case{"if x:\n    e()", Q::Ephemeral},
             // Calls inside the arguments of other calls count.
             Case{"r(p())", Q::Persistent},
             Case{"x = f(a: []U64{e()})", Q::Ephemeral},
             // A method is looked up in the receiver's class, never as a top-level name.
             Case{"y.p()", Q::Readonly},
             Case{"memory c C\nc.m()", Q::Dynamic},
             Case{"memory c C\nc.p()", Q::Readonly},
         }) {
        auto level = are_calls_mutating(ctx, body(c.source), ScopedIdent::root());
        ASSERT_TRUE(level) << c.source;
        EXPECT_EQ(*level, c.level) << c.source;
    }
    // The last argument gives types to names that the body does not declare. With k known as a C,
    // k.m() resolves to the Dynamic method m.
    auto arg = are_calls_mutating(ctx, body("k.m()"), ScopedIdent::root(),
                                  {{"k", Type::Class(ScopedIdent::from("C"))}});
    EXPECT_EQ(*arg, Q::Dynamic);
}

TEST(CallAnalysis, InterfaceCalls) {
    Context ctx = with_functions();
    struct Case {
        const char* source;
        Q level;
    };
    for (const Case& c : {
             // The endpoint's qualifier is mapped, not copied: Pure gives Readonly, none gives
             // Static, and Persistent gives Dynamic, as does an asset endpoint. A receiver that is
             // unbound, scoped or bound through a tuple adds nothing to the Readonly floor.
             Case{"x = I()\nx.Mint()", Q::Dynamic},
             Case{"x = I()\nx.pure_ep()", Q::Readonly},
             Case{"x = I()\nx.plain_ep()", Q::Static},
             Case{"x = I()\nx.dyn_ep()", Q::Dynamic},
             Case{"x = I()\nx.missing()", Q::Readonly},
             Case{"x.Mint()", Q::Readonly},
             Case{"x = I()\nlib::x.Mint()", Q::Readonly},
             // The binding entered last holds for every call on the name.
             Case{"x = J()\nx.Mint()\nif c:\n    x = I()", Q::Dynamic},
             Case{"x = I()\nx.Mint()\nx = J()", Q::Readonly},
             Case{"x, y = I()\ny.Mint()", Q::Readonly},
             Case{"memory x = I()\nx.plain_ep()", Q::Static},
         }) {
        EXPECT_EQ(interface_calls_qualifier(ctx, body(c.source)), c.level) << c.source;
    }
    MethodCalls calls;
    // The calls sit in a statement, an argument, a condition and a branch, so the walk has to
    // enter each of these places to collect the four pairs.
    collect_method_calls(body("a.f(b.g())\nif c.h():\n    d.k()"), calls);
    EXPECT_EQ(calls, (MethodCalls{{"a", "f"}, {"b", "g"}, {"c", "h"}, {"d", "k"}}));
}
