/*
 * Compiles the statements that end a function or set its results: return, yield, throw and revert.
 * The delicate part is state opened by enclosing blocks: leaving early skips the code at the end
 * of those blocks, so leave_state first writes opened primitives back into their state registers
 * and then saves or releases each register. A return evaluates its values before that, and
 * terminates after it. Throw and revert share one helper and differ only in the final instruction.
 */
#include "ulvo/codegen/stmt/leave.h"

#include <fmt/format.h>

#include "ulvo/codegen/context/scopes.h"
#include "ulvo/codegen/stmt/lower.h"

namespace ulvo::codegen {

namespace ast = velk::ast;
using stmt::ins;

namespace {

// Ends the use of one state register according to its storage. Ephemeral state is saved or freed
// through the address register recorded with it, and lacking that address is a compiler error, as
// is lacking a storage context altogether. Persistent state needs only the register itself.
tl::expected<void, UlvoError> save(Module& m, FunctionId f, RegisterId reg, bool mutated) {
    auto r = m.context.register_(reg);
    if (!r) {
        return tl::unexpected(r.error());
    }
    const char* what = mutated ? "mutated" : "observed";
    const auto context = (*r)->storage_context();
    const auto address = (*r)->ephemeral_address;
    if (!context) {
        return tl::unexpected(UlvoError::CompilerError(
            fmt::format("{} register {} doesn't have storage type defined", what, reg.number())));
    }
    if (context->kind() == StorageContext::Kind::Ephemeral) {
        if (!address) {
            return tl::unexpected(UlvoError::CompilerError(
                fmt::format("{} register {} doesn't have ephemeral storage identifier set", what,
                            reg.number())));
        }
        return mutated ? ins(m, f, &InstructionBuilder::esave, reg, *address)
                       : ins(m, f, &InstructionBuilder::efree, reg, *address);
    }
    if (context->kind() == StorageContext::Kind::Persistent) {
        return mutated ? ins(m, f, &InstructionBuilder::psave, reg)
                       : ins(m, f, &InstructionBuilder::pfree, reg);
    }
    // Another logic's state is never written from here, only released.
    return mutated ? tl::expected<void, UlvoError>{} : ins(m, f, &InstructionBuilder::pfree, reg);
}

// Whether a block from `block` outward has swept the variable.
bool swept_in_chain(const Context& ctx, std::optional<BlockId> block, VariableId var) {
    // Walks from the given block through its parents. Sweeping in an outer block counts as well,
    // and an unknown block ends the search with false.
    while (block) {
        auto b = ctx.blocks.block(*block);
        if (!b) {
            return false;
        }
        if ((*b)->is_swept(var)) {
            return true;
        }
        block = (*b)->parent;
    }
    return false;
}

// A primitive opened by a mutate block lives in a register of its own until the block's end
// disperses it into the state register; a return, break or continue leaves before that end,
// so it disperses the values of the state register itself (skipping those swept, as the
// block's end does).
tl::expected<void, UlvoError> write_back(Module& m, FunctionId f, BlockId innermost,
                                         RegisterId state) {
    auto& ctx = m.context;
    auto fn = ctx.function(f);
    if (!fn) {
        return tl::unexpected(fn.error());
    }
    for (VariableId var : (*fn)->variables(BlockScopesOf(ctx.blocks))) {
        // A variable that has no register holds nothing that could be written back.
        auto held = ctx.register_by_variable(var);
        if (!held) {
            continue;
        }
        auto r = ctx.register_(*held);
        if (!r) {
            return tl::unexpected(r.error());
        }
        // sweep_source ties an opened register to the state it was taken from, so only primitives
        // opened from this very state are dispersed. Variables known at compile time to be swept
        // are left out here; those swept only on some paths are handled by the flag passed below.
        if ((*r)->sweep_source != state || !(*r)->ty.is_primitive() ||
            swept_in_chain(ctx, innermost, var)) {
            continue;
        }
        if (auto done = stmt::disperse_opened(m, f, state, *held, (*r)->swept_flag); !done) {
            return done;
        }
    }
    return {};
}

} // namespace

// Writes an opened value back into its state register. Without a flag the disperse is
// unconditional. With one, the decision is made at run time: if the flag is true the jump passes
// over the disperse, so a value swept on the path actually taken isn't put back; if it is false
// the disperse runs. Both paths meet at skip.
tl::expected<void, UlvoError> stmt::disperse_opened(Module& m, FunctionId f, RegisterId state,
                                                    RegisterId opened,
                                                    std::optional<RegisterId> swept_flag) {
    if (!swept_flag) {
        return ins(m, f, &InstructionBuilder::disperse, state, opened);
    }
    const RegisterId jump = stmt::pointer_register(m);
    const LabelId skip = m.context.labels.create_label();
    auto built = m.context.ins(f);
    if (!built) {
        return tl::unexpected(built.error());
    }
    auto& e = *built;
    return e.jumpi(*swept_flag, jump, skip)
        .and_then([&] { return e.disperse(state, opened); })
        .and_then([&] { return e.dest(skip); });
}

tl::expected<void, UlvoError> stmt::leave_state(Module& m, FunctionId f, BlockId innermost,
                                                const std::vector<RegisterId>& mutated,
                                                const std::vector<RegisterId>& observed) {
    // The write-back has to come before the save. If a block has opened a balance as a primitive
    // and changed it, the state register still holds the old balance, and saving first would store
    // that one.
    for (RegisterId r : mutated) {
        if (auto done = write_back(m, f, innermost, r); !done) {
            return done;
        }
        if (auto done = save(m, f, r, true); !done) {
            return done;
        }
    }
    // Observed registers are only released, so nothing is dispersed into them.
    for (RegisterId r : observed) {
        if (auto done = save(m, f, r, false); !done) {
            return done;
        }
    }
    return {};
}

namespace {

// Returns the id and type rather than the variable itself, so callers can go on changing the
// context without holding a pointer into it.
tl::expected<std::pair<VariableId, Type>, UlvoError> visible(Module& m, FunctionId f,
                                                             const std::string& name) {
    auto var = m.context.variable_by_name(f, name);
    if (!var) {
        return tl::unexpected(var.error());
    }
    return std::pair{(*var)->id(), (*var)->ty()};
}

// Evaluates the exception value, then throws or reverts with it. Unlike a return, this path
// doesn't call leave_state, so it emits no saves for opened state.
tl::expected<void, LocatedErrors> raise(Module& m, FunctionId f, const ScopedIdent& scope,
                                        const ast::Expr& exception, bool revert) {
    auto v = stmt::value_of(m, f, scope, exception);
    if (!v) {
        return tl::unexpected(v.error());
    }
    return lift(revert ? ins(m, f, &InstructionBuilder::revert, *v)
                       : ins(m, f, &InstructionBuilder::throw_, *v));
}

} // namespace

namespace return_codegen {

tl::expected<void, LocatedErrors>
codegen(Module& m, FunctionId f, const ScopedIdent& scope,
        const std::vector<std::pair<std::string, ast::Expr>>& targetvalues) {
    auto& ctx = m.context;
    for (const auto& [n, e] : targetvalues) {
        if (auto fn = lift(ctx.function(f)); !fn) {
            return tl::unexpected(fn.error());
        }
        auto var = lift(visible(m, f, n));
        if (!var) {
            return tl::unexpected(var.error());
        }
        auto is_return = lift(ctx.is_return(f, var->first));
        if (!is_return) {
            return tl::unexpected(is_return.error());
        }
        // Only declared return variables have a place for a result, so an ordinary local as target
        // is refused before its value is compiled.
        if (!*is_return) {
            return tl::unexpected(LocatedErrors(UlvoError::InvalidTarget(
                fmt::format("Return can only set values of return variables, not {}", n))));
        }
        if (const auto* named = e.node.get<ast::ExprKind::Name>()) {
            if (named->id.scope.value) {
                return tl::unexpected(
                    at(UlvoError::InvalidScope("can't return a namespaced value"), e.location));
            }
            // Returning a variable as itself, as in x = x, needs neither an assignment nor a yield
            // here, and the loop goes on to the next target. A namespaced name has been refused
            // before this comparison, which looks at the bare name only.
            if (named->id.name == n) {
                continue;
            }
        }
        const auto slot = ctx.return_ptr(f, var->first);
        if (!slot) {
            return tl::unexpected(LocatedErrors(
                UlvoError::CompilerError(fmt::format("return variable {} has no slot", n))));
        }
        auto v = stmt::value_of(m, f, scope, e);
        if (!v) {
            return tl::unexpected(v.error());
        }
        // The variable is updated as well as the slot, so values further down the list that read
        // it see the new value.
        if (auto set = lift(ctx.set_var(f, var->first, *v, AssignKind::Plain)); !set) {
            return set;
        }
        if (auto y = lift(ins(m, f, &InstructionBuilder::yield, *v, Slot(*slot))); !y) {
            return y;
        }
    }
    auto fn = lift(ctx.function(f));
    if (!fn) {
        return tl::unexpected(fn.error());
    }
    // The innermost open block determines which state registers are mutated or observed at this
    // point. It is read after the return values are compiled.
    const BlockId block = (*fn)->last_block();
    auto mutated = lift(ctx.mutating(block));
    if (!mutated) {
        return tl::unexpected(mutated.error());
    }
    auto observed = lift(ctx.observing(block));
    if (!observed) {
        return tl::unexpected(observed.error());
    }
    // All values have been computed by now, so they can still read the opened state. Saving it and
    // generating the yields must both come before term, since nothing emitted behind term would
    // run on this path.
    if (auto done = lift(stmt::leave_state(m, f, block, *mutated, *observed)); !done) {
        return done;
    }
    if (auto done = lift(m.generate_yields(f)); !done) {
        return done;
    }
    return lift(ins(m, f, &InstructionBuilder::term));
}

} // namespace return_codegen

namespace yield_codegen {

tl::expected<void, LocatedErrors> codegen(Module& m, FunctionId f, const ScopedIdent& scope,
                                          const std::string& target, const ast::Expr& value) {
    auto var = lift(visible(m, f, target));
    if (!var) {
        return tl::unexpected(var.error());
    }
    auto is_return = lift(m.context.is_return(f, var->first));
    if (!is_return) {
        return tl::unexpected(is_return.error());
    }
    if (!*is_return) {
        return tl::unexpected(
            at(UlvoError::InvalidTarget(
                   fmt::format("Yield can only set value of a return variable, not {}", target)),
               value.location));
    }
    // The type of the return variable goes along with the value expression as the expected type.
    auto v = stmt::value_of(m, f, scope, value, {var->second});
    if (!v) {
        return tl::unexpected(v.error());
    }
    // Only the variable is set: no yield instruction is emitted at this point and the function
    // goes on running, in contrast to a return.
    if (auto set = m.context.set_var(f, var->first, *v, AssignKind::Plain); !set) {
        return tl::unexpected(at(set.error(), value.location));
    }
    return {};
}

} // namespace yield_codegen

tl::expected<void, LocatedErrors> throw_codegen::codegen(Module& m, FunctionId f,
                                                         const ScopedIdent& scope,
                                                         const ast::Expr& exception) {
    return raise(m, f, scope, exception, false);
}

tl::expected<void, LocatedErrors> revert_codegen::codegen(Module& m, FunctionId f,
                                                          const ScopedIdent& scope,
                                                          const ast::Expr& exception) {
    return raise(m, f, scope, exception, true);
}

} // namespace ulvo::codegen
