#include <gtest/gtest.h>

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

VarType type_chain(std::size_t depth) {
    VarType t = VarType::Atomic{ScopedIdent::from("U64")};
    for (std::size_t i = 1; i < depth; ++i) {
        t = VarType::Array{std::nullopt, std::move(t)};
    }
    return t;
}

TEST(DeepTrees, TeardownDoesNotRecurse) {
    constexpr std::size_t huge = 1'000'000;
    { Expr e = unary_chain(huge); }
    { Expr e = call_chain(huge); }
    { VarType t = type_chain(huge); }
    Expr e = unary_chain(huge);
    EXPECT_EQ(nesting_depth(e), huge);
    VarType t = type_chain(huge);
    EXPECT_EQ(fmt_classified(t, false, {}, {}, std::nullopt).size(), 2 * (huge - 1) + 3);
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

} // namespace
