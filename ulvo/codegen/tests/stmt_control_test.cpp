/*
 * Compiles break, continue, pass and statement groups against hand-built blocks and checks the
 * instructions and errors that come out. The jump test puts labels on blocks with open_loop() and
 * relies on the label search moving outwards from the innermost block. The refusal tests leave the
 * fixture's block without labels, so the same statements fail there.
 */
#include <gtest/gtest.h>

#include "ulvo/codegen/tests/stmt_fixture.h"

using namespace ulvo;
using namespace ulvo::codegen;
using namespace ulvo::codegen::testing;
namespace ast = velk::ast;

namespace {

struct Control : StmtFixture {
    // A loop block inside the function block, with an if block inside it.
    void open_loop(LabelId brk, LabelId cont) {
        auto loop = module.context.create_block(function);
        ASSERT_TRUE(loop);
        (*module.context.blocks.block(*loop))->break_label = brk;
        (*module.context.blocks.block(*loop))->continue_label = cont;
        // This block gets no labels here, so a break compiled inside it has to look one block
        // further out.
        ASSERT_TRUE(module.context.create_block(function));
    }
};

TEST_F(Control, BreakAndContinueJumpToTheNearestLoopLabels) {
    LabelId outer_break = module.context.labels.create_label();
    LabelId outer_continue = module.context.labels.create_label();
    open_loop(outer_break, outer_continue);
    LabelId inner_break = module.context.labels.create_label();
    LabelId inner_continue = module.context.labels.create_label();
    // The second pair nests inside the first, so a jump to the outer labels would mean the search
    // had gone too far.
    open_loop(inner_break, inner_continue);

    ASSERT_TRUE(compile(statement(ast::StmtKind::Break{})));
    ASSERT_TRUE(compile(statement(ast::StmtKind::Continue{})));
    // Two instructions come from each statement: 0 and 1 from break, 2 and 3 from continue.
    ASSERT_EQ(code().size(), 4u);
    EXPECT_EQ(code()[0].kind(), InstructionKind::LoadPtr);
    EXPECT_EQ(code()[1].kind(), InstructionKind::Jump);
    EXPECT_NE(code()[0].debug().find(std::to_string(inner_break.number())), std::string::npos)
        << code()[0].debug();
    EXPECT_NE(code()[2].debug().find(std::to_string(inner_continue.number())), std::string::npos)
        << code()[2].debug();
    // Each jump loads its label into a pointer register of its own.
    EXPECT_NE(code()[0].registers()[0].id(), code()[2].registers()[0].id());
    auto pointer = module.context.register_(code()[0].registers()[0].id());
    ASSERT_TRUE(pointer);
    EXPECT_EQ((*pointer)->ty, Type::Identifier());
}

TEST_F(Control, OutsideALoopIsRefusedAtTheStatement) {
    for (auto [kind, word] : {std::pair{ast::StmtKind(ast::StmtKind::Break{}), "break"},
                              std::pair{ast::StmtKind(ast::StmtKind::Continue{}), "continue"}}) {
        auto done = compile(statement(kind, 7));
        ASSERT_FALSE(done);
        ASSERT_EQ(done.error().size(), 1u);
        EXPECT_EQ(done.error().errors[0].error.message(),
                  std::string("control statement used outside of block: ") + word);
        EXPECT_EQ(done.error().errors[0].location, at(7));
    }
    EXPECT_TRUE(code().empty());
}

TEST_F(Control, AGroupStopsAtItsFirstFailureAndPassEmitsNothing) {
    ast::StmtList parts;
    parts.push_back(statement(ast::StmtKind::Pass{}, 2));
    parts.push_back(statement(ast::StmtKind::Break{}, 3));
    parts.push_back(statement(ast::StmtKind::Continue{}, 4));
    auto done = compile(statement(ast::StmtKind::SyntaxGroup{std::move(parts)}, 1));
    ASSERT_FALSE(done);
    ASSERT_EQ(done.error().size(), 1u);
    // Row 3 is the failing part, not row 1 of the group, and the single error shows that the
    // continue on row 4 added none of its own.
    EXPECT_EQ(done.error().errors[0].location, at(3));
    EXPECT_TRUE(code().empty());
}

TEST_F(Control, ABadFunctionIndexIsReported) {
    // The fixture made one function, so 9 names none. fn() and code() index the function list with
    // this value and must not be called after this point.
    function = FunctionId(9);
    auto done = compile(statement(ast::StmtKind::Break{}));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().errors[0].error.message(), "function not found: 9");
}

} // namespace
