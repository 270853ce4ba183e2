#include <gtest/gtest.h>

#include <pthread.h>

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "parser/ast/depth.h"
#include "parser/ast/forms.h"
#include "parser/ast/queries.h"
#include "parser/ast/text.h"

namespace {

using namespace velk::ast;

Expr unary_chain(std::size_t depth) {
    Expr e(Location(), Location(), ExprKind::from("x"));
    for (std::size_t i = 1; i < depth; ++i) {
        e = Expr(Location(), Location(), ExprKind(ExprKind::UnaryOp{Unaryop::USub, std::move(e)}));
    }
    return e;
}

// Nested through lists and named values rather than owned pointers.
Expr call_chain(std::size_t depth) {
    Expr e(Location(), Location(), ExprKind::from("x"));
    for (std::size_t i = 1; i < depth; ++i) {
        ExprKind::Call c{Expr(Location(), Location(), ExprKind::from("f")), {}, {}, false, false};
        c.args.push_back(NamedValue{"", std::move(e)});
        e = Expr(Location(), Location(), ExprKind(std::move(c)));
    }
    return e;
}

// Statements in the bodies of statements: ifs, with a loop and a switch case every few levels.
StmtKind body_chain(std::size_t depth) {
    StmtKind s = StmtKind::Pass{};
    auto name = [] { return Expr(Location(), Location(), ExprKind::from("x")); };
    for (std::size_t i = 1; i < depth; ++i) {
        StmtList body;
        body.emplace_back(Location(), Location(), std::move(s));
        if (i % 3 == 1) {
            s = StmtKind(StmtKind::For{{"i"}, name(), std::move(body)});
        } else if (i % 3 == 2) {
            std::vector<SwitchCaseData> cases(1);
            cases[0].body = std::move(body);
            s = StmtKind(StmtKind::Switch{name(), std::move(cases), std::nullopt});
        } else {
            s = StmtKind(StmtKind::If{name(), std::move(body), {}});
        }
    }
    return s;
}

VarType type_chain(std::size_t depth) {
    VarType t = VarType::Atomic{ScopedIdent::from("U64")};
    for (std::size_t i = 1; i < depth; ++i) {
        t = VarType::Array{std::nullopt, std::move(t)};
    }
    return t;
}

// Runs `f` on a thread with a small stack: a walk that recursed once per level of a chain
// of `deep` nodes (at least 16 bytes a level) would overflow it and crash the test.
constexpr std::size_t deep = 40'000;
constexpr std::size_t small_stack = 256 * 1024;
static_assert(deep * 16 > small_stack);

template <typename F> void on_small_stack(F f) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, small_stack), 0);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<F*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &f), 0);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

TEST(DeepTrees, TeardownDoesNotRecurse) {
    // Built on the normal stack (building does not recurse either, but is not on trial).
    std::optional<Expr> unary = unary_chain(deep);
    std::optional<Expr> calls = call_chain(deep);
    std::optional<VarType> types = type_chain(deep);
    std::optional<StmtKind> bodies = body_chain(deep);
    std::size_t depth = 0;
    std::size_t text = 0;
    on_small_stack([&] {
        depth = nesting_depth(*unary);
        text = fmt_classified(*types, false, {}, {}, std::nullopt).size();
        unary.reset();
        calls.reset();
        types.reset();
        bodies.reset();
    });
    EXPECT_EQ(depth, deep);
    EXPECT_EQ(text, 2 * (deep - 1) + 3);
    EXPECT_FALSE(unary || calls || types || bodies);
}

TEST(DeepTrees, FormsAndCopiesWithinTheLimit) {
    // The parser refuses deeper trees; everything up to the limit must work.
    constexpr std::size_t limit = 1000;
    for (const Expr& e : {unary_chain(limit), call_chain(limit)}) {
        Expr copy = e;
        EXPECT_EQ(copy, e);
        EXPECT_EQ(nesting_depth(copy), limit);
        EXPECT_FALSE(debug(copy).empty());
        std::string json;
        velk::support::JsonWriter w(json, "  ");
        write_json(w, copy);
        EXPECT_FALSE(json.empty());
        EXPECT_FALSE(to_text(copy.node).empty());
        EXPECT_LE(copy.node.calls().size(), 1u);
        (void)copy.node.is_literal();
    }
}

TEST(DeepTrees, DepthCountsStatementsAndTypes) {
    VelkFile file;
    StmtKind::If inner{Expr(Location(), Location(), ExprKind::from("c")), {}, {}};
    file.body.push_back(Stmt(Location(), Location(), StmtKind(std::move(inner))));
    EXPECT_EQ(nesting_depth(file), 2u);
    StmtKind::Var var{{"a"}, type_chain(5), std::nullopt, false, false};
    file.body.push_back(Stmt(Location(), Location(), StmtKind(std::move(var))));
    EXPECT_EQ(nesting_depth(file), 6u);
}

// A move leaves a leaf behind without destroying what the moved-from kind held: every kind's
// members must then be moved, never copied, or the copies would leak (the leak checker of the
// test build reports them). Texts longer than a short string's inline room live on the heap.
TEST(MovedNodes, LeaveALeafThatOwnsNothing) {
    const std::string long_text(40, 'n');
    auto name = [&] { return Expr(Location(), Location(), ExprKind::from(long_text)); };
    std::vector<Expr> exprs;
    exprs.push_back(name());
    exprs.push_back(
        Expr(Location(), Location(),
             ExprKind(ExprKind::Name{ScopedIdent::from(long_text + "::" + long_text)})));
    exprs.push_back(Expr(Location(), Location(),
                         ExprKind(ExprKind::Constant{Constant(Constant::Str{long_text})})));
    exprs.push_back(
        Expr(Location(), Location(), ExprKind(ExprKind::Subscript{long_text, {name()}})));
    exprs.push_back(Expr(
        Location(), Location(),
        ExprKind(ExprKind::Call{name(), {name()}, {NamedValue{long_text, name()}}, false, false})));
    exprs.push_back(
        Expr(Location(), Location(),
             ExprKind(ExprKind::Array{
                 std::nullopt, VarType(VarType::Atomic{ScopedIdent::from(long_text)}), {name()}})));
    exprs.push_back(unary_chain(3));
    for (Expr& e : exprs) {
        const Expr copy = e;
        const Expr moved(std::move(e));
        EXPECT_TRUE(e.node.is<ExprKind::SelfObj>());
        EXPECT_EQ(moved, copy);
    }
    std::vector<StmtKind> stmts;
    stmts.push_back(body_chain(4));
    stmts.push_back(StmtKind(StmtKind::Var{{long_text},
                                           VarType(VarType::Atomic{ScopedIdent::from(long_text)}),
                                           name(),
                                           false,
                                           false}));
    stmts.push_back(StmtKind(StmtKind::ClassDef{long_text, true, {}}));
    for (StmtKind& s : stmts) {
        const StmtKind copy = s;
        const StmtKind moved(std::move(s));
        EXPECT_TRUE(s.is<StmtKind::Pass>());
        EXPECT_EQ(moved.value.index(), copy.value.index());
    }
}

// A name's texts and a number's are moved by assignment: texts on either side of a short
// string's inline room, one character and none, a name with a scope and without, arrive whole
// and leave a leaf.
TEST(MovedNodes, TextsOfEveryLengthMoveWhole) {
    for (const std::size_t length : {0u, 1u, 2u, 15u, 16u, 40u}) {
        const std::string text(length, 'x');
        for (const bool scoped : {false, true}) {
            ExprKind kind(ExprKind::Name{
                ScopedIdent{text, scoped ? Scope::from(text + "y") : Scope()}});
            const ExprKind copy = kind;
            const ExprKind moved(std::move(kind));
            EXPECT_TRUE(kind.is<ExprKind::SelfObj>()) << length << scoped;
            EXPECT_EQ(moved, copy) << length << scoped;
            EXPECT_EQ(moved.get<ExprKind::Name>()->id.name, text) << length << scoped;
        }
        // A number's text is moved the same way.
        ExprKind number(ExprKind::Constant{Constant(Constant::Number{text})});
        const ExprKind copy = number;
        const ExprKind moved(std::move(number));
        EXPECT_TRUE(number.is<ExprKind::SelfObj>()) << length;
        EXPECT_EQ(moved, copy) << length;
    }
}

// The moves pick the kind by its index: every kind, each holding texts and nodes on the heap,
// is moved whole, by construction and by assignment, and what it leaves owns nothing.
TEST(MovedNodes, EveryExpressionKindMovesWhole) {
    const std::string long_text(40, 'k');
    auto name = [&] { return Expr(Location(1, 2), Location(3, 4), ExprKind::from(long_text)); };
    auto type = [&] { return VarType(VarType::Atomic{ScopedIdent::from(long_text)}); };
    using K = ExprKind;
    std::vector<ExprKind> kinds;
    kinds.emplace_back(K::BoolOp{Boolop::Or, {name(), name()}});
    kinds.emplace_back(K::BinOp{name(), Operator::Mod, name()});
    kinds.emplace_back(K::UnaryOp{Unaryop::BitNot, name()});
    kinds.emplace_back(K::Compare{name(), Cmpop::GtE, name()});
    kinds.emplace_back(K::Call{name(), {name()}, {NamedValue{long_text, name()}}, true, false});
    kinds.emplace_back(K::Attribute{name(), name()});
    kinds.emplace_back(K::Subscript{long_text, {name()}});
    kinds.emplace_back(K::Name{ScopedIdent::from(long_text + "::" + long_text)});
    kinds.emplace_back(K::Array{3, type(), {name()}});
    kinds.emplace_back(K::Map{type(), type(), {{name(), name()}}});
    kinds.emplace_back(K::Slice{Box<Expr>(name()), std::nullopt});
    kinds.emplace_back(K::Constant{Constant(Constant::Number{long_text})});
    kinds.emplace_back(K::Make{type(), {name()}});
    kinds.emplace_back(K::Build{std::nullopt, {name()}});
    kinds.emplace_back(K::Dezornize{type(), name()});
    kinds.emplace_back(K::Struct{ScopedIdent::from(long_text), {NamedValue{long_text, name()}}});
    kinds.emplace_back(K::SelfObj{});
    kinds.emplace_back(K::Haskey{name()});
    kinds.emplace_back(K::Fstr{{name()}});
    kinds.emplace_back(K::If{name(), name(), name()});
    kinds.emplace_back(K::Builtins{name()});
    kinds.emplace_back(K::Environment{Box<Expr>(name())});
    kinds.emplace_back(K::Invocation{std::nullopt});
    kinds.emplace_back(K::AssetCall{name()});
    std::set<std::size_t> seen;
    for (ExprKind& k : kinds) {
        seen.insert(k.value.index());
        const ExprKind copy = k;
        ExprKind moved(std::move(k));
        EXPECT_TRUE(k.is<K::SelfObj>()) << copy.value.index();
        EXPECT_EQ(moved, copy) << copy.value.index();
        // Assigned over a node that owns a tree of its own, and from a node moved out again.
        ExprKind target(K::UnaryOp{Unaryop::Not, name()});
        target = std::move(moved);
        EXPECT_EQ(target, copy) << copy.value.index();
        ExprKind again = copy;
        again = ExprKind(std::move(target));
        EXPECT_EQ(again, copy) << copy.value.index();
    }
    EXPECT_EQ(seen.size(), std::variant_size_v<ExprKind::Value>);
}

} // namespace
