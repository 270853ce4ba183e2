/*
 * Gives a test a module holding one function with a single block, and lets it bind local variables
 * to registers, build syntax tree expressions by hand and read the emitted instructions back as
 * text. Registers are numbered from 0 in order of creation, so the order of the var calls decides
 * the operand numbers a test expects. The expression helpers place nodes at row 9, column 1 unless
 * told otherwise, which is where the 9:1 in expected error texts comes from.
 */
#pragma once

// A module with one function and typed local variables, and a text listing of the code the
// built-in call families compile.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ulvo/codegen/expr/builtins/lowering.h"

namespace builtins_test {

using namespace ulvo;
using namespace ulvo::codegen;
namespace ast = velk::ast;

inline ast::Location at(std::uint32_t row, std::uint32_t column = 1) {
    return {row, column};
}

// Start and end get the same place, so a node covers a single point.
inline ast::Expr expr(ast::ExprKind kind, ast::Location where = at(9)) {
    return ast::Expr(where, where, std::move(kind));
}
inline ast::Expr name(const std::string& text, ast::Location where = at(9)) {
    return expr(ast::ExprKind::Name{ScopedIdent::from(text)}, where);
}
inline ast::Expr number(const std::string& digits, ast::Location where = at(9)) {
    return expr(ast::ExprKind::Constant{ast::Constant(ast::Constant::Number{digits})}, where);
}
inline ast::Expr call(const std::string& callee, std::vector<ast::NamedValue> args = {},
                      std::vector<ast::Expr> outputs = {}, ast::Location where = at(9)) {
    ast::ExprKind::Call c{name(callee, where), std::move(outputs), std::move(args), false, false};
    return expr(std::move(c), where);
}
inline ast::NamedValue positional(ast::Expr e) {
    return ast::NamedValue{"", std::move(e)};
}
inline ast::NamedValue named(std::string n, ast::Expr e) {
    return ast::NamedValue{std::move(n), std::move(e)};
}
inline ast::VarType atomic(const std::string& n) {
    return ast::VarType::Atomic{ScopedIdent::from(n)};
}

struct BuiltinsFixture {
    Module module{"lib"};
    FunctionId fn;
    ScopedIdent scope = ScopedIdent::root();

    explicit BuiltinsFixture(std::optional<std::string> version = std::nullopt) {
        velkbrax::VelkBrax manifest;
        manifest.file_path = "root/velk.brax";
        // Without a version the manifest has no target at all, and the compiled code then follows
        // the default generation.
        if (version) {
            manifest.target = velkbrax::VelkbraxTarget{};
            manifest.target->ulvo.version = version;
        }
        module.context.manifest = manifest;
        fn = module.context.create_function(Function(
            FunctionId(0), "root", "f", false, std::nullopt, std::nullopt, "/", {}, {}, false));
        // EXPECT, because the ASSERT macros return from the function and can't be used in a
        // constructor.
        EXPECT_TRUE(module.context.create_block(fn));
    }

    // A local variable with its register already bound, so naming it emits nothing.
    RegisterId var(const std::string& n, const ast::VarType& ty) {
        ast::Located<ast::ArgData> decl{{}, {}, ast::ArgData{n, ty}};
        auto declared = module.context.declare_variables(fn, {decl});
        EXPECT_TRUE(declared) << n;
        return module.context.create_register(declared->front().ty, declared->front().var);
    }
    RegisterId var(const std::string& n, const std::string& ty) { return var(n, atomic(ty)); }

    Type type_of(RegisterId r) { return (*module.context.register_(r))->ty; }

    Function& function() { return **module.context.function_mut(fn); }

    // One line per instruction: the variant, then its operands in declared order
    // (registers by id, slots as #n, pointers in their debug form).
    std::vector<std::string> code() {
        std::vector<std::string> out;
        for (const auto& ins : function().instructions) {
            out.push_back(line(ins));
        }
        return out;
    }

    static std::string line(const ulvo::Instruction& ins) {
        using K = InstructionKind;
        std::vector<std::string> ops;
        for (const auto& r : ins.registers()) {
            ops.push_back(std::to_string(r.id().number()));
        }
        // Called only for the kinds listed below that carry a slot, so slot() is not read on other
        // instructions.
        auto slot = [&] { return fmt::format("#{}", ins.slot().number()); };
        switch (ins.kind()) {
        case K::Getfld:
            ops.push_back(slot());
            break;
        case K::Setfld:
        case K::Pform:
            // The slot follows the first register: registers 0 and 2 with slot 1 give "Setfld 0 #1
            // 2". At least one register must be there for the insert position to exist.
            ops.insert(ops.begin() + 1, slot());
            break;
        case K::CallM:
        case K::CallX:
            // Result and object come before the slot: registers 4, 0 and 3 with slot 17 give
            // "CallM 4 0 #17 3".
            ops.insert(ops.begin() + 2, slot());
            break;
        case K::LoadPtr:
            ops.push_back(ins.ptr().debug());
            break;
        default:
            break;
        }
        std::string text(debug_name(ins.kind()));
        for (const auto& op : ops) {
            text += ' ';
            text += op;
        }
        return text;
    }
};

// The message of the only error, with its location when it has one.
inline std::string error_text(const LocatedErrors& errors) {
    // Zero or several errors give a text that starts with their count, so a comparison with one
    // expected message fails and shows what was there.
    if (errors.size() != 1) {
        return fmt::format("{} errors: {}", errors.size(), errors.message());
    }
    const auto& e = errors.errors.front();
    if (e.location) {
        return fmt::format("{}:{} {}", e.location->row, e.location->column, e.error.message());
    }
    return e.error.message();
}

// The encoding error of an instruction for a generation, registers placed in slots 0, 1, ...
inline std::string encode_error(ulvo::Instruction ins, Version version) {
    std::uint64_t slot = 0;
    for (auto& r : ins.registers()) {
        // No allocation pass has run on these registers, so slots are handed out in operand order:
        // three registers get 0, 1 and 2.
        r.set_alloc(slot++);
    }
    auto bytes = ins.bytecode(version);
    return bytes ? "encoded" : bytes.error().message();
}

inline std::vector<std::uint64_t> ids(const Registers& regs) {
    std::vector<std::uint64_t> out;
    for (auto r : regs) {
        out.push_back(r.number());
    }
    return out;
}

} // namespace builtins_test
