/*
 * Builds expression trees by hand, compiles them against a live module and turns the emitted
 * instructions into one string that a test can compare. The free builders end in node(), which
 * sets the source location, while the fixture owns the module and the id of the function that
 * receives the code. A test declares its variables, calls compile(), then reads listing(), type()
 * or error(). Instructions pile up in the function from one compile() to the next, so a test that
 * compares several listings clears them in between. reset() replaces the module and the variables
 * declared in it, so declarations come after it.
 */
#pragma once

// A module with one function and an open block, and small builders of expression trees, for
// the expression compiler tests.

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/ast/ast.h"
#include "ulvo/codegen/expr/expr.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen::expr_testing {

namespace ast = velk::ast;
using ast::Expr;
using ast::ExprKind;

inline ast::Location at(std::uint32_t column) {
    return ast::Location(1, column);
}

// The node spans one column whatever its text would be. Nodes left at the default column 1 share a
// location, so a test that checks where an error points has to give distinct columns.
inline Expr node(ExprKind kind, std::uint32_t column = 1) {
    return Expr{at(column), at(column + 1), std::move(kind)};
}
// The digits stay text, so a test can pass "0x0a0" and leave the parsing to the code under test.
inline Expr num(const std::string& digits, std::uint32_t column = 1) {
    return node(ExprKind::Constant{ast::Constant(ast::Constant::Number{digits})}, column);
}
inline Expr text(const std::string& s, std::uint32_t column = 1) {
    return node(ExprKind::Constant{ast::Constant(ast::Constant::Str{s})}, column);
}
inline Expr boolean(bool b, std::uint32_t column = 1) {
    return node(ExprKind::Constant{ast::Constant(ast::Constant::Bool{b})}, column);
}
inline Expr name(const std::string& n, std::uint32_t column = 1) {
    return node(ExprKind::Name{ScopedIdent::from(n)}, column);
}
inline Expr bin(ast::Operator op, Expr l, Expr r, std::uint32_t column = 1) {
    return node(ExprKind::BinOp{std::move(l), op, std::move(r)}, column);
}
inline Expr unary(ast::Unaryop op, Expr e, std::uint32_t column = 1) {
    return node(ExprKind::UnaryOp{op, std::move(e)}, column);
}
inline Expr cmp(ast::Cmpop op, Expr l, Expr r, std::uint32_t column = 1) {
    return node(ExprKind::Compare{std::move(l), op, std::move(r)}, column);
}
inline Expr boolop(ast::Boolop op, std::vector<Expr> values, std::uint32_t column = 1) {
    return node(ExprKind::BoolOp{op, std::move(values)}, column);
}
// An empty name makes the argument positional.
inline ast::NamedValue arg(Expr value, std::string n = {}) {
    return ast::NamedValue{std::move(n), std::move(value)};
}
// The callee's name sits one column right of the call itself, which keeps the two locations
// distinct. The node takes outputs before arguments, the reverse of the parameters here.
inline Expr call(const std::string& fn, std::vector<ast::NamedValue> args = {},
                 std::vector<Expr> outputs = {}, std::uint32_t column = 1) {
    return node(ExprKind::Call{name(fn, column + 1), std::move(outputs), std::move(args)}, column);
}
inline ast::VarType vt(const std::string& t) {
    return ast::VarType::Atomic{ScopedIdent::from(t)};
}

// Upper-case instruction names as listings show them.
inline std::string mnemonic(InstructionKind kind) {
    std::string n(debug_name(kind));
    for (auto& c : n) {
        // toupper is undefined for negative values, and a plain char may be signed, hence the cast
        // through unsigned char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (n == "LOADPTR") {
        return "LDPTR";
    }
    return n;
}

struct ExprFixture : ::testing::Test {
    Module module{"mod"};
    // A placeholder until reset() stores the id of "run".
    FunctionId function{0};

    ExprFixture() { reset(std::nullopt); }

    // A fresh module for the engine version text ("0.3.2", ...), or the default.
    void reset(std::optional<std::string> version) {
        // Drops the functions, constants and registers of the old module, so ids obtained before
        // this point must not be used afterwards.
        module = Module("mod");
        velkbrax::VelkBrax m;
        m.file_path = "proj/velk.brax";
        // Without a version the target stays unset, which differs from a target with an empty
        // version.
        if (version) {
            m.target = velkbrax::VelkbraxTarget{};
            m.target->ulvo.version = version;
        }
        module.context.manifest = m;
        function = add_function("run", {}, {});
    }

    FunctionId add_function(const std::string& n, std::vector<NamedType> args,
                            std::vector<NamedType> returns, std::string context = "/",
                            std::optional<Qualifier> qualifier = std::nullopt,
                            bool is_public = true) {
        // The id inside the Function is 0 for each call; the one to use is what create_function
        // returns. Passing has_value() next to the qualifier keeps the flag and the value in step.
        FunctionId id = module.context.create_function(Function(
            FunctionId(0), module.context.path(), n, qualifier.has_value(), qualifier, std::nullopt,
            std::move(context), std::move(args), std::move(returns), is_public));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return an id.
        EXPECT_TRUE(module.context.create_block(id));
        return id;
    }

    // Declares local variables of the given types in the function's block.
    void declare(const std::string& n, const std::string& type) {
        ast::Located<ast::ArgData> d{at(1), at(2), ast::ArgData{n, vt(type)}};
        // A failure here leaves declare() but not the calling test, which runs on without the
        // variable.
        ASSERT_TRUE(module.context.declare_variables(function, {d}));
    }
    void declare(const std::string& n, const ast::VarType& type) {
        ast::Located<ast::ArgData> d{at(1), at(2), ast::ArgData{n, type}};
        ASSERT_TRUE(module.context.declare_variables(function, {d}));
    }

    // Looks the function up on each call, so it follows `function` after a reset().
    Function& fn() { return module.context.functions[function.number()]; }

    ExprResult compile(const Expr& e, std::vector<Type> expected = {}, ExprFlags flags = {}) {
        // The member keeps the list alive until the next compile(), beyond the temporary the
        // caller passed.
        expected_ = std::move(expected);
        return codegen_expr(e, module, function, ScopedIdent::root(), std::nullopt, expected_,
                            flags);
    }

    // The listing of the function so far, "PMAKE NOT ...".
    std::string listing() const {
        std::string out;
        for (const auto& i : module.context.functions[function.number()].instructions) {
            // The space goes before each instruction except the first, so a function without
            // instructions gives "".
            out += out.empty() ? "" : " ";
            out += mnemonic(i.kind());
        }
        return out;
    }

    // The register must belong to the current module, since the lookup result is dereferenced
    // unchecked.
    Type type(RegisterId r) const { return (*module.context.register_(r))->ty; }

    // The message of the first error and its column (0 when unlocated).
    static std::pair<std::string, std::uint32_t> error(const ExprResult& r) {
        // EXPECT records the failure and goes on, so the early return below is what keeps
        // r.error() from being read on a success.
        EXPECT_FALSE(r.has_value());
        if (r) {
            return {"", 0};
        }
        const auto& e = r.error().errors.front();
        return {e.error.message(), e.location ? e.location->column : 0};
    }

private:
    std::vector<Type> expected_;
};

} // namespace ulvo::codegen::expr_testing
