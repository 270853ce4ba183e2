/*
 * Declares local variables in steps that var, var_def and var_assign share: check the name, create
 * the variable, enter it in the function's last block, then call use_var on it. After that var is
 * done, var_def emits a zero into the register that use_var gave, and var_assign sets a value it
 * compiled before creating any variable. A name is checked before it is entered, since the check
 * refuses one that can already be found.
 */
#include "ulvo/codegen/stmt/var.h"

#include <optional>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parser/ast/forms.h"
#include "parser/ast/text.h"
#include "support/log/log.h"
#include "ulvo/codegen/stmt/lower.h"

namespace ulvo::codegen::var {

namespace ast = velk::ast;
using stmt::ins;

namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto log = velk::log::logger("ulvo_codegen::compiler::var");
    return log;
}

// Asks for the last block anew at each call, so the name lands in the block that is last when the
// variable is entered, after any value has been compiled.
tl::expected<void, UlvoError> enter(Module& m, FunctionId f, const std::string& name,
                                    VariableId id) {
    auto fn = m.context.function_mut(f);
    if (!fn) {
        return tl::unexpected(fn.error());
    }
    auto block = m.context.blocks.block((*fn)->last_block());
    if (!block) {
        return tl::unexpected(block.error());
    }
    (*block)->add_var(name, id);
    return {};
}

// Orders the integer types for the constants that var_assign lets through; -1 marks a type that
// takes no part. A U64 constant declared as U256 gives 0 <= 2 and passes, while a U256 constant
// declared as U64 gives 2 <= 0 and does not.
int rank(const Type& t) {
    if (t.is(Type::Kind::U64)) {
        return 0;
    }
    if (t.is(Type::Kind::I64)) {
        return 1;
    }
    if (t.is(Type::Kind::U256)) {
        return 2;
    }
    return -1;
}

// The zero value of the register's type built into it.
tl::expected<void, UlvoError> make_zero(Module& m, FunctionId f, RegisterId r) {
    auto reg = m.context.register_(r);
    if (!reg) {
        return tl::unexpected(reg.error());
    }
    const Type ty = (*reg)->ty;
    if (ty.is(Type::Kind::Map) || ty.is(Type::Kind::Array)) {
        if (ty.is(Type::Kind::Array)) {
            log()->trace("Add array typedef: {}", ty.to_string());
        }
        auto def = m.context.add_typedef(ty, true, f.number());
        if (!def) {
            return tl::unexpected(def.error());
        }
        const RegisterId p = m.context.create_register(Type::Ptr(), std::nullopt);
        if (ty.is(Type::Kind::Map)) {
            return ins(m, f, &InstructionBuilder::typedef_make, r, p, *def);
        }
        const RegisterId s = m.context.create_register(Type::U64(), std::nullopt);
        // An array type that carries its size needs only the typedef. One without a size also
        // takes s, which pmake must fill first: that is the same instruction that builds the zero
        // of plain types at the end of this function.
        if (ty.array_size()) {
            return ins(m, f, &InstructionBuilder::typedef_make, r, p, *def);
        }
        auto e_built = m.context.ins(f);
        if (!e_built) {
            return tl::unexpected(e_built.error());
        }
        auto& e = *e_built;
        return e.pmake(s).and_then([&] { return e.typedef_vmake(r, p, s, *def); });
    }
    if (ty.is(Type::Kind::Class)) {
        auto cls = m.context.class_by_name(ty.ident());
        if (!cls) {
            return tl::unexpected(cls.error());
        }
        const RegisterId p = m.context.create_register(Type::Ptr(), std::nullopt);
        return ins(m, f, &InstructionBuilder::class_make, r, p, *cls);
    }
    return ins(m, f, &InstructionBuilder::pmake, r);
}

} // namespace

tl::expected<void, UlvoError> check_name(Module& m, FunctionId f, const std::string& name,
                                         bool bare) {
    auto& ctx = m.context;
    // The lookup runs only for a function number that already has an entry in the list. The name
    // "_" skips it, so it can be declared repeatedly, but it still goes through the checks below.
    if (f.number() < ctx.functions.size() && name != "_" && ctx.find_variable(f, name)) {
        return tl::unexpected(
            UlvoError::VariableMismatch(fmt::format("variable '{}' is already declared", name)));
    }
    if (!ctx.manifest) {
        return tl::unexpected(
            UlvoError::CompilerError(fmt::format("missing velk.brax in {}", m.name)));
    }
    if (ctx.find_constant(name, ctx.path())) {
        return tl::unexpected(
            UlvoError::VariableMismatch(fmt::format("constant '{}' is already defined", name)));
    }
    if (bare && name == m.name) {
        return tl::unexpected(
            UlvoError::VariableMismatch("variable name can't be the same as module name"));
    }
    return {};
}

tl::expected<void, UlvoError> var(Module& m, FunctionId f, const Names& names,
                                  std::optional<RegisterId> reg,
                                  std::optional<StorageContext> storage) {
    auto& ctx = m.context;
    for (const auto& name : names) {
        // Checked inside the loop, not ahead of it: by the time the second name is checked, the
        // first has been entered in the block. A failure therefore leaves the earlier names
        // declared.
        if (auto ok = check_name(m, f, name, true); !ok) {
            return ok;
        }
        const VariableId id = ctx.variables.create_variable(name, std::nullopt);
        if (storage) {
            (*ctx.variables.variable_mut(id))->storage_context = storage;
        }
        if (reg) {
            if (auto bound = ctx.set_register_var(*reg, id); !bound) {
                return bound;
            }
        }
        if (auto entered = enter(m, f, name, id); !entered) {
            return entered;
        }
        if (auto used = ctx.use_var(f, id); !used) {
            return tl::unexpected(used.error());
        }
    }
    return {};
}

tl::expected<void, UlvoError> var_def(Module& m, FunctionId f, const Names& names,
                                      const ast::VarType& declared,
                                      std::optional<StorageContext> storage) {
    auto& ctx = m.context;
    if (log()->should_log(spdlog::level::trace)) {
        log()->trace("VarDef {}, type {}", ast::debug(names), ast::to_text(declared));
    }
    for (const auto& name : names) {
        if (auto ok = check_name(m, f, name, false); !ok) {
            return ok;
        }
        auto built = ctx.variable_from_vartype(name, declared);
        if (!built) {
            return tl::unexpected(built.error());
        }
        // Set before the variable is moved into the register call below; afterwards built no
        // longer holds it.
        if (storage) {
            built->storage_context = storage;
        }
        const VariableId id = ctx.variables.register_variable(std::move(*built));
        if (auto entered = enter(m, f, name, id); !entered) {
            return entered;
        }
        // Each name gets its own variable, register and zero: two names of a map type emit two
        // separate makes, so they do not share one map.
        auto r = ctx.use_var(f, id);
        if (!r) {
            return tl::unexpected(r.error());
        }
        if (auto made = make_zero(m, f, *r); !made) {
            return made;
        }
    }
    return {};
}

tl::expected<void, LocatedErrors>
var_assign(Module& m, FunctionId f, const ScopedIdent& scope, const Names& names,
           const std::optional<ast::VarType>& declared, const ast::Expr& value,
           std::optional<StorageContext> storage, bool is_generate) {
    auto& ctx = m.context;
    // All names are checked before the value is compiled, so a refused name emits no code for the
    // value. The names are entered only after that compilation.
    for (const auto& name : names) {
        if (auto ok = check_name(m, f, name, false); !ok) {
            return tl::unexpected(at(ok.error(), value.location));
        }
    }
    // The declared type, made once: it is the same for every name.
    std::vector<Type> expected;
    if (declared) {
        // A failure is not reported here. It leaves expected empty, the value is compiled without
        // a type hint, and the loop over the names resolves the declared type again.
        if (auto built = ctx.variable_from_vartype("", *declared)) {
            expected.push_back(built->ty());
        }
    }
    ExprFlags flags;
    // A call without outputs takes the names as its outputs, in a copy of the value: any other
    // value is compiled as it is.
    const ast::Expr* compiled = &value;
    std::optional<ast::Expr> with_outputs;
    std::optional<Module::CopiedTree> copied;
    if (const auto* call = value.node.get<ast::ExprKind::Call>()) {
        flags.for_write = is_generate;
        if (call->outputs.empty()) {
            // For a call without outputs assigned to a and b, the copy lists a and b as its
            // outputs, both placed at the value's location. The caller's tree stays unchanged
            // because it is const and may not be edited.
            auto& outputs = with_outputs.emplace(value).node.get<ast::ExprKind::Call>()->outputs;
            for (const auto& name : names) {
                outputs.push_back(
                    ast::Expr{value.location, value.end_location, ast::ExprKind::from(name)});
            }
            compiled = &*with_outputs;
            // Declared after with_outputs, so it is destroyed before the copied expression is, and
            // it lasts through the compilation below.
            copied.emplace(m);
        }
    }
    auto values = codegen_expr(*compiled, m, f, scope, std::nullopt, expected, flags);
    if (!values) {
        return tl::unexpected(values.error());
    }
    // With three names, one value is shared by all three and three values are dealt out in order;
    // two values are refused.
    if (values->size() != 1 && values->size() != names.size()) {
        return tl::unexpected(at(UlvoError::InvalidFunction("only an expression that returns a "
                                                            "single value can be used in var "
                                                            "assign statement"),
                                 value.location));
    }
    for (std::size_t k = 0; k < names.size(); ++k) {
        const RegisterId v = values->size() == names.size() ? (*values)[k] : values->front();
        auto vreg = stmt::register_of(m, v);
        if (!vreg) {
            return tl::unexpected(vreg.error());
        }
        Type p = (*vreg)->ty;
        if (declared) {
            Type d;
            // The type is sought in three ways: the one made above, then one built under the
            // variable's own name, then, for an atomic type, a class of that name. A declared type
            // that is not atomic returns the error of the second attempt.
            if (!expected.empty()) {
                d = expected.front();
            } else if (auto built = ctx.variable_from_vartype(names[k], *declared)) {
                d = built->ty();
            } else if (const auto* atomic = declared->get<ast::VarType::Atomic>()) {
                auto cls = ctx.class_by_name(atomic->id);
                if (!cls) {
                    return tl::unexpected(LocatedErrors(cls.error()));
                }
                d = Type::Class(atomic->id);
            } else {
                return tl::unexpected(at(built.error(), value.location));
            }
            // Only a constant may differ from the declared type, and only when both types are
            // ranked; a U64 held in a non-constant register is refused for a U256.
            const bool widened =
                rank(p) >= 0 && rank(d) >= 0 && (*vreg)->constant && rank(p) <= rank(d);
            // A null has no type of its own to compare, so the variable takes the declared one.
            if (p.is(Type::Kind::Null)) {
                p = d;
            } else if (d != p && !widened) {
                return tl::unexpected(
                    at(UlvoError::TypeMismatch(fmt::format("expected type {}, passed {}",
                                                           d.to_velk_string(), p.to_velk_string())),
                       value.location));
            }
        }
        const VariableId id = ctx.variables.create_variable(names[k], Value::from(p));
        if (storage) {
            (*ctx.variables.variable_mut(id))->storage_context = storage;
        }
        if (auto entered = lift(enter(m, f, names[k], id)); !entered) {
            return entered;
        }
        if (auto used = lift(ctx.use_var(f, id)); !used) {
            return tl::unexpected(used.error());
        }
        if (auto set = lift(ctx.set_var(f, id, v, AssignKind::Plain)); !set) {
            return set;
        }
    }
    return {};
}

tl::expected<void, LocatedErrors> check_group(Module& m, FunctionId f,
                                              const std::vector<ast::Stmt>& declarations) {
    for (const auto& s : declarations) {
        // Every statement of the group must be a Var declaration, as the pointer is dereferenced
        // without a test.
        const auto& d = *s.node.get<ast::StmtKind::Var>();
        for (const auto& name : d.names) {
            if (auto ok = check_name(m, f, name, !d.value && !d.var_type); !ok) {
                return tl::unexpected(at(ok.error(), d.value ? d.value->location : s.location));
            }
        }
    }
    return {};
}

} // namespace ulvo::codegen::var
