/*
 * Checks when two state fields count as the same slot, and that a slot borrowed in one block is
 * refused to a block nested in it. Small builders assemble syntax nodes at chosen source
 * positions, so the equality test can vary position and content separately. The borrow test feeds
 * the same kind of nodes through the fixture's module context.
 */
#include <gtest/gtest.h>

#include "ulvo/codegen/stmt/state_field.h"
#include "ulvo/codegen/tests/stmt_fixture.h"

using namespace ulvo;
using namespace ulvo::codegen;
using namespace ulvo::codegen::testing;
namespace ast = velk::ast;

namespace {

ast::Expr superglobal(ast::Superglobal g, std::uint32_t row, std::uint32_t column) {
    return ast::Expr{at(row, column), at(row, column + 5),
                     ast::ExprKind::Constant{ast::Constant::Superglobal{std::move(g)}}};
}

// The address starts six columns in, just after `Actor[`: for column 5 the node spans 5 to 10 and
// `who` sits at 11.
ast::Expr actor(const std::string& address, std::uint32_t row, std::uint32_t column) {
    return superglobal(ast::Superglobal{ast::Superglobal::Actor{
                           ast::Box<ast::Expr>(name(address, row, column + 6))}},
                       row, column);
}

ast::StateField field(ast::Expr participant, const std::string& f, std::uint32_t row) {
    return ast::StateField{name("mod", row, 1), std::move(participant), name(f, row, 20)};
}

TEST(StateField, EqualityIgnoresWhereEachPartWasWritten) {
    // An actor's address written at two places names the same slot.
    auto a = field(actor("who", 3, 5), "balance", 3);
    auto b = field(actor("who", 9, 12), "balance", 9);
    EXPECT_TRUE(stmt::same_state_field(a, b));
    // This check and the next each change one part of `a` and keep its positions, so only the
    // content can make the result false.
    EXPECT_FALSE(stmt::same_state_field(a, field(actor("other", 3, 5), "balance", 3)));
    EXPECT_FALSE(stmt::same_state_field(a, field(actor("who", 3, 5), "supply", 3)));
    auto logic =
        field(superglobal(ast::Superglobal{ast::Superglobal::Logic{}}, 4, 1), "balance", 4);
    auto sender =
        field(superglobal(ast::Superglobal{ast::Superglobal::Sender{}}, 6, 1), "balance", 6);
    EXPECT_FALSE(stmt::same_state_field(a, logic));
    EXPECT_FALSE(stmt::same_state_field(logic, sender));
    EXPECT_TRUE(stmt::same_state_field(
        logic,
        field(superglobal(ast::Superglobal{ast::Superglobal::Logic{}}, 8, 3), "balance", 8)));
}

struct Borrow : StmtFixture {};

TEST_F(Borrow, AFieldHeldByAnEnclosingBlockIsRefused) {
    auto outer = fn().last_block();
    ASSERT_TRUE((*module.context.blocks.block(outer))
                    ->set_state_load(field(actor("who", 3, 5), "balance", 3)));
    // Created while `outer` holds the borrow, so the check below has to look past the block it is
    // given.
    auto inner = module.context.create_block(function);
    ASSERT_TRUE(inner);
    auto again =
        stmt::ensure_not_loaded(module.context, *inner, field(actor("who", 7, 9), "balance", 7));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "state slot already borrowed: Actor[who].mod.balance");
    // Borrows are per field: `supply` of the same actor stays free while `balance` is held.
    EXPECT_TRUE(
        stmt::ensure_not_loaded(module.context, *inner, field(actor("who", 7, 9), "supply", 7)));
}

} // namespace
