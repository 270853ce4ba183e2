/*
 * Compiles plain, augmented and ++/-- assignments into instructions. Each form first resolves its
 * target to a register and checks that the target has not been swept, then computes the value and
 * stores it through generate_assign. Adding or subtracting a literal one, and the other operators
 * that are trivial with one, take a shortcut that changes the target's register in place, and the
 * general store is then skipped. Errors carry a source location and end the statement at once,
 * though instructions emitted before them are not taken back.
 */
#include <optional>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include "parser/ast/text.h"
#include "ulvo/codegen/stmt/assign.h"
#include "ulvo/codegen/stmt/lower.h"
#include "ulvo/codegen/stmt/var.h"

namespace ulvo::codegen::assign {

namespace ast = velk::ast;
using stmt::ins;

namespace {

// One assignment target as resolved before any value is compiled. `expr` points into the caller's
// target list, which must outlive the record. `reg` is empty for a name that exists without a
// variable to be found: its value is still compiled and counted, but not stored. `name` is empty
// for a target that is compiled as an expression.
struct TargetData {
    std::optional<VariableId> variable;
    std::optional<RegisterId> reg;
    std::string name;
    Type ty;
    const ast::Expr* expr = nullptr;
    bool declared = false;
};

// The same three kinds in which is_one can recognise a literal one.
bool numeric(const Type& t) {
    return t.is(Type::Kind::U64) || t.is(Type::Kind::I64) || t.is(Type::Kind::U256);
}

bool is_one(const ast::Expr& e) {
    // Only a literal can be one: anything else is not asked for its text.
    const auto* literal = e.node.get<ast::ExprKind::Constant>();
    if (literal == nullptr) {
        return false;
    }
    // A literal that can't be read counts as not one, so the statement goes on to the general path
    // and any error is left to it.
    auto c = Constant::try_from(literal->value);
    if (!c) {
        return false;
    }
    if (const auto* u = c->get<Constant::U64>()) {
        return u->value == 1;
    }
    if (const auto* i = c->get<Constant::I64>()) {
        return i->value == 1;
    }
    if (const auto* w = c->get<Constant::U256>()) {
        return w->value == zorn::U256::from_words(0, 0, 0, 1);
    }
    return false;
}

// A register that can't be found counts as not stored.
bool stored(const Module& m, RegisterId r) {
    auto reg = m.context.register_(r);
    return reg && (*reg)->storage_context().has_value();
}

LocatedErrors non_numeric(const std::string& name, const Type& t, const ast::Location& where) {
    return at(UlvoError::TypeMismatch(fmt::format(
                  "non-numeric variable {} of type {} can't be used for arithemtic operations",
                  name, t.to_string())),
              where);
}

// x op 1 on a numeric register in place; false when the operator has no such form.
tl::expected<bool, LocatedErrors> by_one(Module& m, FunctionId f, RegisterId r, const Type& t,
                                         ast::Operator op) {
    using O = ast::Operator;
    // With 1 these operators change a single bit or mask the rest away, which neither a step nor a
    // reset can express, so the caller compiles them the general way.
    if (op == O::Bor || op == O::Band || op == O::Bxor) {
        return false;
    }
    const bool in_storage = stored(m, r);
    // A register bound to storage is not changed directly: the work is done in a fresh register w
    // and then sent back. For x + 1 on a stored 7, w gathers 7, becomes 8 and is dispersed into r.
    const RegisterId w = in_storage ? m.context.create_register(t, std::nullopt) : r;
    auto e_built = m.context.ins(f);
    if (!e_built) {
        return tl::unexpected(e_built.error());
    }
    auto& e = *e_built;
    tl::expected<void, UlvoError> done;
    // Mod needs no gather, because w is set to zero whatever it held.
    if (in_storage && (op == O::Add || op == O::Sub)) {
        done = e.gather(w, r);
    }
    // Each step runs only if the one before succeeded, so the first failure is the one returned
    // below.
    if (done) {
        if (op == O::Add) {
            done = e.incr(w);
        } else if (op == O::Sub) {
            done = e.decr(w);
        } else if (op == O::Mod) {
            done = e.zero(w);
        }
    }
    // Mult and Div are absent from these chains on purpose of arithmetic: x * 1 and x / 1 leave x
    // as it is, so nothing is emitted and the result is still true.
    if (done && in_storage && (op == O::Add || op == O::Sub || op == O::Mod)) {
        done = e.disperse(r, w);
    }
    if (!done) {
        return tl::unexpected(LocatedErrors(done.error()));
    }
    return true;
}

} // namespace

// Runs in passes: resolve every target to a record, check the targets for sweeping, compile the
// values into `regs`, then store regs[j] into records[j]. The two lists must end up the same
// length, and a value may fill more than one place in `regs`.
tl::expected<void, LocatedErrors> assign(Module& m, FunctionId f, const ScopedIdent& scope,
                                         const std::vector<ast::Expr>& targets,
                                         const std::vector<ast::Expr>& values,
                                         std::optional<RegisterId> receiver, AssignKind mode,
                                         bool is_generate) {
    auto& ctx = m.context;
    // Held in place for the usual one or two targets, as the value lists below.
    boost::container::small_vector<TargetData, 2> records;
    for (const auto& x : targets) {
        auto n = name_from_expression(x.node);
        if (n) {
            Variable* found = ctx.find_variable(f, *n);
            if (found != nullptr) {
                Type ty = found->ty();
                // For a map or array the value is checked against the type found at the depth the
                // target indexes to, not against the type of the whole container.
                if (ty.is(Type::Kind::Map) || ty.is(Type::Kind::Array)) {
                    auto level = lift(level_from_expression(x.node));
                    if (!level) {
                        return tl::unexpected(level.error());
                    }
                    ty = found->inner_type_level(*level);
                }
                const VariableId id = found->id();
                // A variable that has no register yet is brought into one by use_var, so that a
                // found variable's record always has a register.
                std::optional<RegisterId> reg = ctx.register_by_variable(id);
                if (!reg) {
                    auto used = lift(ctx.use_var(f, id));
                    if (!used) {
                        return tl::unexpected(used.error());
                    }
                    reg = *used;
                }
                records.push_back(TargetData{id, reg, *n, ty, &x, false});
            } else if (ctx.variable_exists(f, *n)) {
                records.push_back(
                    TargetData{std::nullopt, std::nullopt, *n, Type::Null(), &x, false});
            } else {
                // An unknown name is declared on the spot with a Null type. The `declared` mark
                // lets the value loop refuse it unless its value is a Make expression.
                const RegisterId r = ctx.create_register(Type::Null(), std::nullopt);
                if (auto declared = var::var(m, f, {*n}, r, std::nullopt); !declared) {
                    return tl::unexpected(LocatedErrors(declared.error()));
                }
                auto v = lift(ctx.variable_by_name(f, *n));
                if (!v) {
                    return tl::unexpected(v.error());
                }
                records.push_back(TargetData{(*v)->id(), r, *n, Type::Null(), &x, true});
            }
            continue;
        }
        // A target without a name of its own is compiled as an expression, and the register it
        // yields becomes the place to store into.
        auto r = stmt::value_of(m, f, scope, x, {}, true);
        if (!r) {
            return tl::unexpected(r.error());
        }
        auto reg = stmt::register_of(m, *r);
        if (!reg) {
            return tl::unexpected(reg.error());
        }
        const auto var = (*reg)->var;
        Type ty = (*reg)->ty;
        // If that register still has the map's type, the type expected of the value is the one the
        // map holds.
        if (var && ty.is(Type::Kind::Map)) {
            ty = (*ctx.variables.variable(*var))->inner_type();
        }
        records.push_back(TargetData{var, *r, "", ty, &x, false});
    }
    // All targets are checked before the first value is compiled, so a swept target is reported
    // ahead of any error in the values.
    for (const auto& r : records) {
        if (auto ok = ensure_not_swept(m, f, r.variable, r.expr->location); !ok) {
            return ok;
        }
    }
    boost::container::small_vector<RegisterId, 4> regs;
    for (std::size_t p = 0; p < values.size(); ++p) {
        const auto& e = values[p];
        // p counts values and r counts registers so far, and they part once a value yields
        // several. After a first value with two registers, the second has p = 1 but r = 2, so the
        // in-place check below looks at the third target.
        const std::size_t r = regs.size();
        boost::container::small_vector<Type, 2> expected;
        // One value may fill several targets, so it is given the types from target p to the last.
        // The min keeps the start in range when there are more values than targets, and the list
        // is then empty.
        for (std::size_t j = std::min(p, records.size()); j < records.size(); ++j) {
            expected.push_back(records[j].ty);
        }
        if (p < records.size() && records[p].declared && !e.node.is<ast::ExprKind::Make>()) {
            return tl::unexpected(
                at(UlvoError::VariableNotFound(records[p].name), targets.front().location));
        }
        // Looks for x = x op 1 and x = 1 + x, which can change x's own register. Only a bare name
        // with a register qualifies; an element or field target takes the general path.
        if (r < records.size() && records[r].reg &&
            records[r].expr->node.is<ast::ExprKind::Name>()) {
            const auto& target = *records[r].expr;
            const auto& tn = *target.node.get<ast::ExprKind::Name>();
            if (tn.id.scope.value) {
                return tl::unexpected(
                    at(UlvoError::InvalidTarget("target variable can't have a namespace"),
                       target.location));
            }
            if (const auto* bin = e.node.get<ast::ExprKind::BinOp>()) {
                const RegisterId R = *records[r].reg;
                auto T = stmt::type_of(m, R);
                if (!T) {
                    return tl::unexpected(T.error());
                }
                // Tells whether an operand is the target's own name. It has three outcomes, since
                // a name with a namespace is an error rather than a mismatch.
                auto operand_is =
                    [&](const ast::Expr& operand) -> tl::expected<bool, LocatedErrors> {
                    const auto* on = operand.node.get<ast::ExprKind::Name>();
                    if (on == nullptr) {
                        return false;
                    }
                    if (on->id.scope.value) {
                        return tl::unexpected(
                            at(UlvoError::NotImplemented(fmt::format(
                                   "namespaces are not supported yet: {}::", *on->id.scope.value)),
                               operand.location));
                    }
                    return on->id.name == tn.id.name;
                };
                bool rewritten = false;
                if (is_one(*bin->right)) {
                    // The type is checked before the operand's name is, so a non-numeric target is
                    // refused for y + 1 as well as for its own name + 1.
                    if (!numeric(*T)) {
                        return tl::unexpected(non_numeric(tn.id.name, *T, target.location));
                    }
                    auto same = bin->left->node.is<ast::ExprKind::Name>()
                                    ? operand_is(*bin->left)
                                    : tl::expected<bool, LocatedErrors>(false);
                    if (!same) {
                        return tl::unexpected(same.error());
                    }
                    if (*same) {
                        auto done = by_one(m, f, R, *T, bin->op);
                        if (!done) {
                            return tl::unexpected(done.error());
                        }
                        rewritten = *done;
                    }
                } else if (is_one(*bin->left) && bin->op == ast::Operator::Add) {
                    // A one on the left is rewritten for Add alone, where the order of operands
                    // does not matter: 1 - x is not x - 1.
                    if (!numeric(*T)) {
                        return tl::unexpected(non_numeric(tn.id.name, *T, target.location));
                    }
                    auto same = operand_is(*bin->right);
                    if (!same) {
                        return tl::unexpected(same.error());
                    }
                    if (*same) {
                        auto done = by_one(m, f, R, *T, ast::Operator::Add);
                        if (!done) {
                            return tl::unexpected(done.error());
                        }
                        rewritten = *done;
                    }
                }
                // The target's own register stands in as the value, and the storing loop skips a
                // value that is already in its target's register. When by_one returned false, the
                // expression is compiled below like any other.
                if (rewritten) {
                    regs.push_back(R);
                    continue;
                }
            }
        }
        ExprFlags flags;
        flags.for_write = is_generate;
        // A call without outputs takes the targets as its outputs, in a copy of the value: any
        // other value is compiled as it is.
        const ast::Expr* compiled = &e;
        // `compiled` may point into this copy, so both it and `copied` are declared outside the
        // branch and last until codegen_expr has returned.
        std::optional<ast::Expr> with_outputs;
        std::optional<Module::CopiedTree> copied;
        if (const auto* call = e.node.get<ast::ExprKind::Call>(); call && call->outputs.empty()) {
            auto& outputs = with_outputs.emplace(e).node.get<ast::ExprKind::Call>()->outputs;
            for (const auto& rec : records) {
                outputs.push_back(ast::Expr{rec.expr->location, rec.expr->end_location,
                                            ast::ExprKind::from(rec.name)});
            }
            compiled = &*with_outputs;
            copied.emplace(m);
        }
        auto got = codegen_expr(*compiled, m, f, scope, receiver,
                                std::span<const Type>(expected.data(), expected.size()), flags);
        if (!got) {
            return tl::unexpected(got.error());
        }
        regs.insert(regs.end(), got->begin(), got->end());
    }
    // Counts registers, not value expressions: a call with two results fills two targets, while a,
    // b = 1 is refused as 1 value for 2 targets. The check comes before generate_assign runs for
    // any target, and it makes regs[j] valid in the loop below.
    if (regs.size() != records.size()) {
        return tl::unexpected(
            at(UlvoError::InvalidTarget(fmt::format("can't assign {} values to {} targets",
                                                    regs.size(), records.size())),
               targets.front().location));
    }
    for (std::size_t j = 0; j < records.size(); ++j) {
        const auto& rec = records[j];
        const RegisterId v = regs[j];
        // With fewer value expressions than targets, the last one stands for the rest: for a, b, c
        // = f() an error on c points at f().
        const auto& value_at = j < values.size() ? values[j].location : values.back().location;
        // A gather copies a composite value out of storage, so a primitive value, or one without a
        // storage context, is refused. This runs before the skip below, so it also holds for a
        // value already in its target's register.
        if (mode == AssignKind::Gather) {
            auto vreg = stmt::register_of(m, v);
            if (!vreg) {
                return tl::unexpected(vreg.error());
            }
            if ((*vreg)->ty.is_primitive()) {
                return tl::unexpected(at(UlvoError::GatherPrimitive(), value_at));
            }
            if (!(*vreg)->storage_context()) {
                return tl::unexpected(at(UlvoError::GatherNotStorable(), value_at));
            }
        }
        // Nothing to store: either the target has no register, or the value was computed in that
        // very register.
        if (!rec.reg || *rec.reg == v) {
            continue;
        }
        // The target of a gather must not itself be bound to storage; its current register is
        // looked up again, as compiling the values may have changed it.
        if (mode == AssignKind::Gather && rec.variable) {
            if (auto held = ctx.register_by_variable(*rec.variable); held && stored(m, *held)) {
                auto var = ctx.variables.variable(*rec.variable);
                return tl::unexpected(
                    at(UlvoError::GatherIntoStorable(var ? (*var)->name : ""), rec.expr->location));
            }
        }
        if (auto done = generate_assign(m, f, scope, *rec.expr, rec.variable, v, rec.ty, mode);
            !done) {
            return done;
        }
    }
    return {};
}

// Compiles x op= e by reading x into a register, computing into a new one and storing that back
// through generate_assign, which also handles elements and fields. A bare name with a literal one
// is changed in place instead.
tl::expected<void, LocatedErrors> aug_assign(Module& m, FunctionId f, const ScopedIdent& scope,
                                             const ast::Expr& x, ast::Operator op,
                                             const ast::Expr& e, std::optional<RegisterId> receiver,
                                             bool is_generate) {
    auto& ctx = m.context;
    auto r = stmt::value_of(m, f, scope, x, {}, is_generate);
    if (!r) {
        return tl::unexpected(r.error());
    }
    auto rreg = stmt::register_of(m, *r);
    if (!rreg) {
        return tl::unexpected(rreg.error());
    }
    const Type t = (*rreg)->ty;
    std::optional<VariableId> var = (*rreg)->var;
    // A target with a name is tied to the variable of that name, whatever variable its register
    // carries. The sweep check and the final store then both work on the named variable.
    if (auto n = name_from_expression(x.node)) {
        if (f.number() >= ctx.functions.size()) {
            return tl::unexpected(
                at(UlvoError::FunctionNotFound(std::to_string(f.number())), x.location));
        }
        auto found = ctx.variable_by_name(f, *n);
        if (!found) {
            return tl::unexpected(at(found.error(), x.location));
        }
        var = (*found)->id();
    }
    if (auto ok = ensure_not_swept(m, f, var, x.location); !ok) {
        return ok;
    }
    // Only a bare name may take the shortcut: by_one changes one register and writes nothing back
    // to a container, so m[k] += 1 goes through generate_assign.
    if (const auto* name = x.node.get<ast::ExprKind::Name>()) {
        if (name->id.scope.value) {
            return tl::unexpected(
                at(UlvoError::NotImplemented(fmt::format("namespaces are not supported yet: {}::",
                                                         *name->id.scope.value)),
                   x.location));
        }
        if (is_one(e)) {
            // So s += 1 on a string is refused here, before the operand is compiled.
            if (!numeric(t)) {
                return tl::unexpected(non_numeric(name->id.name, t, x.location));
            }
            auto done = by_one(m, f, *r, t, op);
            if (!done) {
                return tl::unexpected(done.error());
            }
            // For the bitwise operators nothing has been emitted, and the general path below does
            // the work.
            if (*done) {
                return {};
            }
        }
    }
    ExprFlags flags;
    flags.for_write = is_generate;
    const std::vector<Type> expected{t};
    auto values = codegen_expr(e, m, f, scope, receiver, expected, flags);
    if (!values) {
        return tl::unexpected(values.error());
    }
    auto v = require_one(*values, e.location);
    if (!v) {
        return tl::unexpected(v.error());
    }
    auto vty = stmt::type_of(m, *v);
    if (!vty) {
        return tl::unexpected(vty.error());
    }
    // The types must be equal: no conversion is made between, say, u64 and u256 operands.
    if (*vty != t) {
        return tl::unexpected(
            at(UlvoError::TypeMismatch(fmt::format("expected type {}, passed {}",
                                                   t.to_velk_string(), vty->to_velk_string())),
               x.location));
    }
    // The result gets a register of its own, so *r keeps the old value until generate_assign
    // stores the new one.
    const RegisterId n = ctx.create_register(t, std::nullopt);
    {
        auto b_built = m.context.ins(f);
        if (!b_built) {
            return tl::unexpected(b_built.error());
        }
        auto& b = *b_built;
        using O = ast::Operator;
        tl::expected<void, UlvoError> done;
        switch (op) {
        case O::Add:
            // On strings and bytes += means joining, in the order target then value; other types
            // get a numeric add.
            done = t.is(Type::Kind::String) || t.is(Type::Kind::Bytes) ? b.join(n, *r, *v)
                                                                       : b.add(n, *r, *v);
            break;
        case O::Sub:
            done = b.sub(n, *r, *v);
            break;
        case O::Mult:
            done = b.mul(n, *r, *v);
            break;
        case O::Div:
            done = b.div(n, *r, *v);
            break;
        case O::Mod:
            done = b.modulo(n, *r, *v);
            break;
        case O::Bor:
            done = b.bor(n, *r, *v);
            break;
        case O::Band:
            done = b.band(n, *r, *v);
            break;
        case O::Bxor:
            done = b.bxor(n, *r, *v);
            break;
        }
        if (!done) {
            return tl::unexpected(LocatedErrors(done.error()));
        }
    }
    return generate_assign(m, f, scope, x, var, n, t, AssignKind::Plain);
}

// Shares by_one with the other forms but accepts any target, not just a bare name, because it
// writes the changed register back to its parents itself.
tl::expected<void, LocatedErrors> incr(Module& m, FunctionId f, const ScopedIdent& scope,
                                       const ast::Expr& x, bool increment, bool is_generate) {
    auto r = stmt::value_of(m, f, scope, x, {}, is_generate);
    if (!r) {
        return tl::unexpected(r.error());
    }
    auto reg = m.context.register_(*r);
    if (!reg) {
        return tl::unexpected(at(reg.error(), x.location));
    }
    const Type t = (*reg)->ty;
    if (auto ok = ensure_not_swept(m, f, (*reg)->var, x.location); !ok) {
        return ok;
    }
    // Must come before by_one, which does not check the type it is given.
    if (!numeric(t)) {
        return tl::unexpected(
            at(UlvoError::InvalidType(fmt::format("{} can only be used on numeric types, not: {}",
                                                  increment ? "++" : "--", t.to_string())),
               x.location));
    }
    auto done = by_one(m, f, *r, t, increment ? ast::Operator::Add : ast::Operator::Sub);
    if (!done) {
        return tl::unexpected(done.error());
    }
    // For an element such as m[k]++ the register holds what was read out of the container, so
    // without this step the container would keep the old value.
    if (auto up = update_parent_values(m, f, *r); !up) {
        return tl::unexpected(at(up.error(), x.location));
    }
    return {};
}

} // namespace ulvo::codegen::assign
