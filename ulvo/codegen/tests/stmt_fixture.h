/*
 * Sets up the module state that a statement needs before it can be compiled, and gives the tests
 * short ways to build syntax nodes and read back the result. A test passes a statement to
 * compile(), which appends instructions to the current function, and then inspects them through
 * code(), kinds(), operands() or listing(). The function member selects the target for both
 * halves, so changing it redirects them together.
 */
#pragma once

// A module with one function and an open block, for the statement compiler tests.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/ast/ast.h"
#include "ulvo/codegen/module/module.h"
#include "ulvo/codegen/stmt/compilers.h"

namespace ulvo::codegen::testing {

inline velk::ast::Location at(std::uint32_t row, std::uint32_t column = 1) {
    return velk::ast::Location(row, column);
}

inline velk::ast::Stmt statement(velk::ast::StmtKind kind, std::uint32_t row = 1) {
    // The end is a fixed column 40 on the same row, so the statements span one line.
    return velk::ast::Stmt{at(row), at(row, 40), std::move(kind)};
}

inline velk::ast::Expr name(const std::string& text, std::uint32_t row = 1,
                            std::uint32_t column = 1) {
    return velk::ast::Expr{at(row, column), at(row, column + 1), velk::ast::ExprKind::from(text)};
}

struct StmtFixture : ::testing::Test {
    Module module{"mod"};
    FunctionId function{0};
    ConstructCompilers compilers = statement_compilers();

    StmtFixture() {
        // The id passed in is 0, but the one returned by create_function is what the later lookups
        // use.
        function = module.context.create_function(Function(
            FunctionId(0), "", "run", true, Qualifier::Invoke, std::nullopt, "/", {}, {}, true));
        // A constructor can't use the ASSERT macros, because they return from the function, so
        // this failure is recorded and the test goes on.
        EXPECT_TRUE(module.context.create_block(function));
    }

    // Looked up again on each call, so no reference is kept across changes to the function list.
    Function& fn() { return module.context.functions[function.number()]; }
    std::vector<ulvo::Instruction>& code() { return fn().instructions; }

    tl::expected<void, LocatedErrors> compile(const velk::ast::Stmt& s) {
        auto done = module.codegen(compilers, function, BodyOwner{}, s);
        if (!done) {
            // Errors that already carry a location keep it; the statement's own location fills in
            // for those without one.
            return tl::unexpected(done.error().locate_if_none(s.location));
        }
        return {};
    }

    std::vector<InstructionKind> kinds() {
        std::vector<InstructionKind> out;
        for (const auto& i : code()) {
            out.push_back(i.kind());
        }
        return out;
    }

    // The register ids an instruction names, in operand order.
    static std::vector<std::uint64_t> operands(const ulvo::Instruction& i) {
        std::vector<std::uint64_t> out;
        for (const auto& r : i.registers()) {
            out.push_back(r.id().number());
        }
        return out;
    }

    std::vector<std::string> listing() {
        std::vector<std::string> out;
        for (const auto& i : code()) {
            out.push_back(i.debug());
        }
        return out;
    }
};

} // namespace ulvo::codegen::testing
