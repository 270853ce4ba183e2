/*
 * Sets up declarations, a manifest and a ready context for tests, and turns the instructions a
 * test has emitted into short text lines. Constructing a Frame sets the manifest, creates the
 * function and its block, fills in the signature and then declares the variables, in that order. A
 * test then works on ctx directly and reads the outcome through code(). The variables, registers
 * and blocks live in ctx; the Frame itself keeps only ids into it.
 */
#pragma once

// A context with one function and its first block open, for the tests of the context's
// variable, register and storage operations.

#include <string>
#include <vector>

#include <fmt/format.h>

#include "ulvo/codegen/context/context.h"

namespace ulvo::codegen::test {

namespace ast = velk::ast;

// The position parts of Located stay empty, since these declarations come from no source text.
inline ast::Located<ast::ArgData> decl(std::string name, std::string type) {
    return {{}, {}, ast::ArgData{std::move(name), ast::VarType::Atomic{ScopedIdent::from(type)}}};
}

inline ast::Located<ast::ArgData> map_decl(std::string name) {
    using V = ast::VarType;
    return {{},
            {},
            ast::ArgData{std::move(name), V::Map{V(V::Atomic{ScopedIdent::from("U64")}),
                                                 V(V::Atomic{ScopedIdent::from("String")})}}};
}

// A project manifest in the folder, with the engine version when given.
inline velkbrax::VelkBrax manifest_at(const std::string& folder,
                                      std::optional<std::string> version = {}) {
    velkbrax::VelkBrax m;
    m.file_path = folder + "/velk.brax";
    if (version) {
        // target is optional, so it has to be filled before the version inside it can be set.
        // Without a version it stays unset, which gives tests a manifest that names no engine.
        m.target = velkbrax::VelkbraxTarget{};
        m.target->ulvo.version = std::move(version);
    }
    return m;
}

// A context with one function f(args) -> (returns) and its first block open.
struct Frame {
    Context ctx;
    FunctionId f;
    std::vector<VariableId> args;
    std::vector<VariableId> returns;

    explicit Frame(const std::vector<ast::Located<ast::ArgData>>& arg_decls = {},
                   const std::vector<ast::Located<ast::ArgData>>& return_decls = {},
                   std::optional<std::string> version = {}) {
        ctx.manifest = manifest_at("./proj", std::move(version));
        f = ctx.create_function(Function(FunctionId(0), ctx.path(), "f", false, std::nullopt,
                                         std::nullopt, "/", {}, {}, false));
        (void)*ctx.create_block(f);
        // The declarations come first, so that the variables entered under their names
        // become the arguments and returns.
        auto named = [&](const std::vector<ast::Located<ast::ArgData>>& decls) {
            // variable_from_arg is asked only for the type here and its value is dropped;
            // declare_variables below makes the variables that are entered. The result is
            // dereferenced unchecked, so declarations need types that resolve.
            std::vector<NamedType> out;
            for (const auto& d : decls) {
                out.emplace_back(d.node.name, (*ctx.variable_from_arg(d.node)).ty());
            }
            return out;
        };
        ctx.functions[f.number()].args = named(arg_decls);
        ctx.functions[f.number()].returns = named(return_decls);
        // value() throws when a declaration is refused, so a bad set of declarations ends the
        // construction instead of leaving args half filled.
        const auto declared_args = ctx.declare_variables(f, arg_decls);
        for (const auto& d : declared_args.value()) {
            args.push_back(d.var);
        }
        const auto declared_returns = ctx.declare_variables(f, return_decls);
        for (const auto& d : declared_returns.value()) {
            returns.push_back(d.var);
        }
    }

    // The name goes into the block that is last at the time of the call, so a test that has opened
    // a further block gets the variable in that one.
    VariableId local(const std::string& name, std::optional<Value> value) {
        VariableId id = ctx.variables.create_variable(name, std::move(value));
        (*ctx.blocks.block(ctx.functions[f.number()].last_block()))->add_var(name, id);
        return id;
    }
    // Without `stored` the register stays as create_register made it; with it, the register is
    // also given that storage context.
    RegisterId value(const Type& ty, std::optional<StorageContext> stored = {}) {
        RegisterId r = ctx.create_register(ty, std::nullopt);
        if (stored) {
            (*ctx.register_mut(r))->set_storable(*stored);
        }
        return r;
    }
    // "Kind r1 r2 ..." per instruction.
    std::vector<std::string> code() const {
        std::vector<std::string> out;
        for (const auto& ins : ctx.functions[f.number()].instructions) {
            std::string line(debug_name(ins.kind()));
            for (const auto& r : ins.registers()) {
                // Registers follow in the order the instruction lists them: kind Make with
                // register 4 gives "Make r4".
                line += fmt::format(" r{}", r.id().number());
            }
            out.push_back(line);
        }
        return out;
    }
};

using Code = std::vector<std::string>;
inline const StorageContext kLogic = StorageContext::Persistent();

} // namespace ulvo::codegen::test
