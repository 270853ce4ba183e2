/*
 * Compiles the statements that open stored state fields to change or read them. For each field the
 * code works out who keeps the state and loads it into a state register; a primitive's value is
 * gathered into, or dispersed from, a register of its own. With a body, the body works on the
 * targets before changed state is saved or observed state is freed. That form and the one over
 * existing variables share one routine, wrapped so that its block is closed on failure too.
 * Assigning expressions to fields has its own loop, which loads, writes and saves one field at a
 * time.
 */
#include "ulvo/codegen/stmt/state.h"

#include "ulvo/codegen/analysis/calls.h"

#include <deque>

#include <fmt/format.h>

#include "parser/ast/text.h"
#include "ulvo/codegen/stmt/body.h"
#include "ulvo/codegen/stmt/leave.h"
#include "ulvo/codegen/stmt/lower.h"
#include "ulvo/codegen/stmt/state_field.h"

namespace ulvo::codegen::state {

namespace ast = velk::ast;
using stmt::ins;

namespace {

// Null for an expression that isn't a superglobal constant. Otherwise the pointer leads into the
// expression itself, so it must not outlive it.
const ast::Superglobal* superglobal_of(const ast::Expr& e) {
    const auto* c = e.node.get<ast::ExprKind::Constant>();
    if (c == nullptr) {
        return nullptr;
    }
    const auto* g = c->value.get<ast::Constant::Superglobal>();
    return g == nullptr ? nullptr : &g->value;
}

// Callers run this before they open a block or emit an instruction, so a participant of the wrong
// kind fails with nothing to undo. The first bad field ends the check.
tl::expected<void, LocatedErrors> validate_state_fields(const StateFields& fields) {
    for (const auto& f : fields) {
        if (superglobal_of(f.node.actor) == nullptr) {
            return tl::unexpected(
                at(UlvoError::InvalidArgument("participant can only be Logic, Sender or "
                                              "Actor(<address_expression>)"),
                   f.node.actor.location));
        }
    }
    return {};
}

// A participant or payer takes the sender as the engine gives it, as the storage instructions
// do.
ExprFlags participant_flags() {
    ExprFlags flags;
    flags.bare_sender = true;
    return flags;
}

// Where a state field lives and, for an actor's state, the register of the actor's address.
// The logic itself or an actor, by the participant of a state field.
enum class ParticipantKind : std::uint8_t { Logic, Actor };

// `address` is set for an actor's state and empty for the logic's. The context tells the module's
// own state (Persistent, Ephemeral) from that of another logic (InterfaceLogic, InterfaceActor).
struct Place {
    ParticipantKind participant = ParticipantKind::Logic;
    std::optional<RegisterId> address;
    StorageContext context = StorageContext::Persistent();
};

// State of another logic is reached through a variable of the function that bears the logic's name
// and has an interface type; the context carries that variable's id. An unknown name or a variable
// of another type fails at the logic name.
tl::expected<StorageContext, LocatedErrors> foreign(Module& m, FunctionId f,
                                                    const std::string& logic,
                                                    const ast::Expr& logic_name, bool actor) {
    auto var = m.context.variable_by_name(f, logic);
    if (!var) {
        return tl::unexpected(at(var.error(), logic_name.location));
    }
    const Type ty = (*var)->ty();
    if (!ty.is(Type::Kind::Interface)) {
        return tl::unexpected(at(UlvoError::TypeMismatch(fmt::format(
                                     "expected bound interface, passed {}", ty.to_string())),
                                 logic_name.location));
    }
    return actor ? StorageContext::InterfaceActor((*var)->id())
                 : StorageContext::InterfaceLogic((*var)->id());
}

tl::expected<Place, LocatedErrors>
storage_context(Module& m, FunctionId f, const ScopedIdent& scope, const ast::StateField& field) {
    const auto* name = field.logic_name.node.get<ast::ExprKind::Name>();
    if (name == nullptr) {
        return tl::unexpected(
            at(UlvoError::InvalidModule("expected logic name"), field.logic_name.location));
    }
    if (name->id.scope.value) {
        return tl::unexpected(
            at(UlvoError::InvalidScope("scope :: is not allowed for a logic name"),
               field.logic_name.location));
    }
    const std::string& logic = name->id.name;
    // Example for a module named `Bank`: `Bank` with the logic as participant gives Persistent and
    // no address, and `Bank` with an actor gives Ephemeral with the actor's address. `Token`, the
    // name of an interface variable, gives InterfaceLogic or InterfaceActor in the same two cases.
    const bool own = logic == m.name;
    if (field.actor.node.is_logic()) {
        if (own) {
            return Place{ParticipantKind::Logic, std::nullopt, StorageContext::Persistent()};
        }
        auto ctx = foreign(m, f, logic, field.logic_name, false);
        if (!ctx) {
            return tl::unexpected(ctx.error());
        }
        return Place{ParticipantKind::Logic, std::nullopt, *ctx};
    }
    // The participant is compiled first, whoever keeps the state.
    auto a = stmt::value_of(m, f, scope, field.actor, {Type::Identifier()}, participant_flags());
    if (!a) {
        return tl::unexpected(a.error());
    }
    auto ty = m.context.register_(*a);
    if (!ty) {
        return tl::unexpected(at(ty.error(), field.actor.location));
    }
    // The register is used as an address when the state is loaded, saved and freed, so its type is
    // checked here and not left to the expected type passed above.
    if (!(*ty)->ty.is(Type::Kind::Identifier)) {
        return tl::unexpected(at(UlvoError::TypeMismatch(fmt::format(
                                     "expected actor's identifier, not {}", (*ty)->ty.to_string())),
                                 field.actor.location));
    }
    if (own) {
        return Place{ParticipantKind::Actor, *a, StorageContext::Ephemeral()};
    }
    auto ctx = foreign(m, f, logic, field.logic_name, true);
    if (!ctx) {
        return tl::unexpected(ctx.error());
    }
    return Place{ParticipantKind::Actor, *a, *ctx};
}

// Emits the code that fills the payer's address and gives its register. An actor's address is
// compiled as an expression, while the sender and the logic take one instruction each into a new
// pointer register. Without a payer nothing is emitted.
tl::expected<std::optional<RegisterId>, LocatedErrors>
payer_register(Module& m, FunctionId f, const ScopedIdent& scope,
               const std::optional<ast::Expr>& payer) {
    if (!payer) {
        return std::nullopt;
    }
    const auto* g = superglobal_of(*payer);
    if (g == nullptr) {
        return std::nullopt;
    }
    if (const auto* actor = std::get_if<ast::Superglobal::Actor>(&g->value)) {
        auto r =
            stmt::value_of(m, f, scope, *actor->expr, {Type::Identifier()}, participant_flags());
        if (!r) {
            return tl::unexpected(r.error());
        }
        return std::optional<RegisterId>(*r);
    }
    const RegisterId r = stmt::pointer_register(m);
    auto done = std::holds_alternative<ast::Superglobal::Sender>(g->value)
                    ? ins(m, f, &InstructionBuilder::sender, r)
                    : ins(m, f, &InstructionBuilder::logic, r);
    if (!done) {
        return tl::unexpected(LocatedErrors(done.error()));
    }
    return std::optional<RegisterId>(r);
}

tl::expected<std::string, LocatedErrors> field_name(const ast::StateField& field) {
    const auto* name = field.field.node.get<ast::ExprKind::Name>();
    if (name == nullptr) {
        return tl::unexpected(
            at(UlvoError::InvalidModule("expected field name"), field.field.location));
    }
    if (name->id.scope.value) {
        return tl::unexpected(at(UlvoError::InvalidScope("scope :: is not allowed for a field"),
                                 field.field.location));
    }
    return name->id.name;
}

tl::expected<Type, LocatedErrors> storage_type(const Module& m, VariableId var) {
    auto v = m.context.variables.variable(var);
    if (!v) {
        return tl::unexpected(LocatedErrors(v.error()));
    }
    return (*v)->ty();
}

// Matches only a sweep of a plain name; a scoped name or another kind of expression doesn't count.
// It looks at this one statement and not at the bodies inside it.
bool sweeps(const ast::Stmt& s, const std::string& name) {
    const auto* sweep = s.node.get<ast::StmtKind::Sweep>();
    if (sweep == nullptr) {
        return false;
    }
    const auto* n = sweep->obj.node.get<ast::ExprKind::Name>();
    return n != nullptr && !n->id.scope.value && n->id.name == name;
}

// Depth-first search through the list and the bodies nested in it, ending at the first match.
bool sweeps_anywhere(const ast::StmtList& list, const std::string& name) {
    for (const auto& s : list) {
        if (sweeps(s, name)) {
            return true;
        }
        for (const ast::StmtList* inner : child_bodies(s.node)) {
            if (sweeps_anywhere(*inner, name)) {
                return true;
            }
        }
    }
    return false;
}

// One opened state field while its statement compiles.
struct Binding {
    // `state` is the register the field is loaded into. The target is kept by variable id and not
    // by register, since its register is looked up again once the body is compiled.
    RegisterId state;
    Place place;
    VariableId target;
};

// Works in passes: load all fields, settle how swept targets are written back, compile the body,
// then save or free the fields in the same order. `sources[j]`, `targets[j]` and `bindings[j]`
// belong together, which is why the counts are compared before anything is opened. `mutate`
// chooses saving over releasing. An error can return from here with the new block still open;
// in_block closes it.
tl::expected<void, LocatedErrors> mutate_observe(Module& m, FunctionId f, const ScopedIdent& scope,
                                                 BodyOwner owner, const StateFields& sources,
                                                 const std::vector<std::string>& targets,
                                                 const std::optional<ast::Expr>& payer,
                                                 const ast::StmtList& body, bool mutate) {
    auto& ctx = m.context;
    if (auto valid = validate_state_fields(sources); !valid) {
        return valid;
    }
    if (targets.size() != sources.size()) {
        return tl::unexpected(LocatedErrors(UlvoError::InvalidTarget(
            fmt::format("Number of target variables ({}) doesn't match {} state values",
                        targets.size(), sources.size()))));
    }
    // An empty body selects the second form: no block is opened and the targets must be variables
    // that already exist. With a body they must be new names, except that `_` escapes this check.
    const bool open = !body.empty();
    // The plain index relies on in_block having looked the function up first.
    BlockId work = ctx.functions[f.number()].last_block();
    if (open) {
        for (const auto& t : targets) {
            if (t != "_" && ctx.find_variable(f, t)) {
                return tl::unexpected(LocatedErrors(UlvoError::InvalidTarget(fmt::format(
                    "Variable '{}' is already declared, use some undeclared name for state "
                    "variable",
                    t))));
            }
        }
        auto b = stmt::open_block(m, f);
        if (!b) {
            return tl::unexpected(b.error());
        }
        work = *b;
    }
    std::vector<Binding> bindings;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& s = sources[i];
        // Comes before the participant is compiled, so a field that is already loaded is turned
        // down before code for it is emitted.
        if (auto free = lift(stmt::ensure_not_loaded(ctx, work, s.node)); !free) {
            return free;
        }
        auto place = storage_context(m, f, scope, s.node);
        if (!place) {
            return tl::unexpected(place.error());
        }
        auto name = field_name(s.node);
        if (!name) {
            return tl::unexpected(name.error());
        }
        auto storage_var = lift(ctx.storage_variable(*name, place->context));
        if (!storage_var) {
            return tl::unexpected(storage_var.error());
        }
        auto state_reg = lift(ctx.use_var(f, *storage_var));
        if (!state_reg) {
            return tl::unexpected(state_reg.error());
        }
        auto ty = storage_type(m, *storage_var);
        if (!ty) {
            return tl::unexpected(ty.error());
        }
        const bool primitive = ty->is_primitive();
        VariableId target;
        RegisterId rt;
        if (!open) {
            auto existing = lift(ctx.variable_by_name(f, targets[i]));
            if (!existing) {
                return tl::unexpected(existing.error());
            }
            target = (*existing)->id();
            auto reg = lift(ctx.use_var(f, target));
            if (!reg) {
                return tl::unexpected(reg.error());
            }
            rt = *reg;
            auto rty = stmt::type_of(m, rt);
            if (!rty) {
                return tl::unexpected(rty.error());
            }
            // The value moves between the state and the variable as it is, with no conversion, so
            // the two types must be equal.
            if (*rty != *ty) {
                return tl::unexpected(at(UlvoError::TypeMismatch(fmt::format(
                                             "memory variable {} type {} differs from storage "
                                             "field {} type {}",
                                             targets[i], rty->to_string(), *name, ty->to_string())),
                                         s.location));
            }
        } else {
            // The new variable takes the storage variable's value description, and so its type,
            // and belongs to the block opened for the body.
            auto described = ctx.variables.variable(*storage_var);
            target = ctx.variables.create_variable(targets[i], (*described)->value);
            (*ctx.blocks.block(work))->add_var(targets[i], target);
            if (auto bound = ctx.register_by_variable(target)) {
                rt = *bound;
            } else if (!primitive) {
                // A non-primitive isn't copied: the target takes over the state register, so
                // changes made through the target land in the state that is saved later. The
                // register has to let go of the storage variable before it is bound to the target.
                rt = *state_reg;
                if (auto rebound = lift(ctx.remove_register_var(rt)); !rebound) {
                    return tl::unexpected(rebound.error());
                }
                if (auto rebound = lift(ctx.set_register_var(rt, target)); !rebound) {
                    return tl::unexpected(rebound.error());
                }
            } else {
                // A primitive gets a register apart from the state's, because its value is
                // gathered out of the state below and dispersed back at the end.
                rt = ctx.create_register(*ty, target);
            }
        }
        // Both the variable and its register carry the storage context, so that later code can
        // tell from either one where the value is stored.
        if (!primitive) {
            (*ctx.variables.variable_mut(target))->storage_context = place->context;
            if (auto marked = lift(ctx.set_storable(rt, place->context)); !marked) {
                return marked;
            }
        }
        bindings.push_back(Binding{*state_reg, *place, target});
        // Worked out anew for each field, after the participant's address and ahead of the load,
        // which takes both registers.
        auto pay = payer_register(m, f, scope, payer);
        if (!pay) {
            return tl::unexpected(pay.error());
        }
        if (auto loaded = lift(
                ctx.load_storage_var(f, *name, *state_reg, place->address, place->context, *pay));
            !loaded) {
            return loaded;
        }
        if (open) {
            // The block learns which state register it holds before the body is compiled, so that
            // a return inside the body can save or release it.
            auto* block = *ctx.blocks.block(work);
            if (mutate) {
                block->set_mutating(*state_reg);
            } else {
                block->set_observing(*state_reg);
            }
            if (auto free = lift(stmt::ensure_not_loaded(ctx, work, s.node)); !free) {
                return free;
            }
            // Only the form with a body records the field on a block, since the other one keeps no
            // state open after the statement ends.
            block->loaded_state_fields.push_back(s.node);
            // The gather reads the state register, so it follows the load. Without a body the
            // target is left alone here: observe fills it in the closing loop, and mutate writes
            // the value it already has to the state.
            if (primitive) {
                if (auto done = lift(ins(m, f, &InstructionBuilder::gather, rt, *state_reg));
                    !done) {
                    return done;
                }
                // An observed primitive gets no sweep source, as it is never written back.
                if (mutate) {
                    (*ctx.register_mut(rt))->sweep_source = *state_reg;
                }
            }
        }
    }
    // Example with primitive targets `a`, `b` and `c`: a sweep of `a` directly in the body sets
    // `swept_on_top[0]`, and the closing loop emits no write-back for it. A sweep of `b` only
    // inside a nested body gives `b` a flag, so the write-back is decided at run time. `c` is not
    // swept and is written back without a test.
    std::vector<bool> swept_on_top(targets.size(), false);
    if (mutate && open) {
        for (std::size_t j = 0; j < targets.size(); ++j) {
            auto ty = storage_type(m, bindings[j].target);
            if (!ty || !ty->is_primitive()) {
                continue;
            }
            bool top = false;
            for (const auto& s : body) {
                top = top || sweeps(s, targets[j]);
            }
            if (top) {
                swept_on_top[j] = true;
            } else if (nested_sweep(body, targets[j])) {
                // The flag is made ahead of the body so that it exists on each path, even one that
                // doesn't enter the nested body with the sweep. It is kept on the target's
                // register, from which the closing loop hands it to disperse_opened.
                const RegisterId flag = ctx.create_register(Type::Bool(), std::nullopt);
                if (auto done = lift(ins(m, f, &InstructionBuilder::pmake, flag)); !done) {
                    return done;
                }
                auto held = ctx.register_by_variable(bindings[j].target);
                if (!held) {
                    return tl::unexpected(LocatedErrors(UlvoError::CompilerError(
                        fmt::format("target '{}' has no register assigned", targets[j]))));
                }
                (*ctx.register_mut(*held))->swept_flag = flag;
            }
        }
    }
    for (const auto& s : body) {
        if (auto done = stmt::compile_statement(m, f, owner, s); !done) {
            return done;
        }
    }
    for (std::size_t j = 0; j < bindings.size(); ++j) {
        const auto& b = bindings[j];
        const auto& where = sources[j].location;
        // Asked for again because the body may have bound the target to another register; the one
        // chosen while loading may be out of date.
        auto held = ctx.register_by_variable(b.target);
        if (!mutate) {
            if (!open) {
                RegisterId rt =
                    held ? *held : ctx.create_register(*storage_type(m, b.target), b.target);
                auto is_return = lift(ctx.is_return(f, b.target));
                if (!is_return) {
                    return tl::unexpected(is_return.error());
                }
                // A return variable is set from the state register through set_var, with no gather
                // and no limit to primitives. Other targets are filled by a single gather, so they
                // must be primitive.
                if (*is_return) {
                    if (auto set = lift(ctx.set_var(f, b.target, b.state, AssignKind::Plain));
                        !set) {
                        return set;
                    }
                } else {
                    auto rty = stmt::type_of(m, rt);
                    if (!rty) {
                        return tl::unexpected(rty.error());
                    }
                    if (!rty->is_primitive()) {
                        return tl::unexpected(at(
                            UlvoError::InvalidType(fmt::format(
                                "{} is not a primitive type, only primitive types can be directly "
                                "observed, use a block inside observe to observe complex stored "
                                "values",
                                (*ctx.variables.variable(b.target))->name)),
                            where));
                    }
                    if (auto done = lift(ins(m, f, &InstructionBuilder::gather, rt, b.state));
                        !done) {
                        return done;
                    }
                }
            }
            if (b.place.context.kind() == StorageContext::Kind::Ephemeral) {
                // storage_context sets the address whenever it gives Ephemeral, so a missing one
                // is reported as an internal error and not as a mistake in the source.
                if (!b.place.address) {
                    return tl::unexpected(
                        at(UlvoError::CompilerError("ephemeral state has no address"), where));
                }
                if (auto done =
                        lift(ins(m, f, &InstructionBuilder::efree, b.state, *b.place.address));
                    !done) {
                    return done;
                }
            } else if (auto done = lift(ins(m, f, &InstructionBuilder::pfree, b.state)); !done) {
                return done;
            }
            // Observed state ends with its release; the write-back and the save below are for
            // mutate alone.
            continue;
        }
        if (!held) {
            return tl::unexpected(
                at(UlvoError::CompilerError(fmt::format("target {} has no register assigned",
                                                        (*ctx.variables.variable(b.target))->name)),
                   where));
        }
        auto reg = stmt::register_of(m, *held);
        if (!reg) {
            return tl::unexpected(reg.error());
        }
        // With a body, a non-primitive target shares the state register and needs no write-back. A
        // primitive lives in its own register and must be dispersed before the save, or the state
        // would be stored without the new value.
        if ((*reg)->ty.is_primitive() && !swept_on_top[j]) {
            if (auto done = lift(stmt::disperse_opened(m, f, b.state, *held, (*reg)->swept_flag));
                !done) {
                return done;
            }
        }
        // Emitted for each mutated field, swept or not: `swept_on_top` leaves out the write-back
        // but not the save.
        if (auto saved = ctx.set_storage_var(f, b.state, b.place.address, b.place.context);
            !saved) {
            return tl::unexpected(at(saved.error(), where));
        }
    }
    // The block goes last, since the loop above still emits into it and looks up the registers of
    // its targets.
    if (open) {
        return stmt::close_block(m, f);
    }
    return {};
}

tl::expected<void, LocatedErrors> in_block(Module& m, FunctionId f, const ScopedIdent& scope,
                                           BodyOwner owner, const StateFields& sources,
                                           const std::vector<std::string>& targets,
                                           const std::optional<ast::Expr>& payer,
                                           const ast::StmtList& body, bool mutate) {
    // This lookup turns an unknown function into an error before the code below indexes the
    // function table directly.
    auto fn = lift(m.context.function(f));
    if (!fn) {
        return tl::unexpected(fn.error());
    }
    const BlockId outer = (*fn)->last_block();
    auto done = mutate_observe(m, f, scope, owner, sources, targets, payer, body, mutate);
    // After success the block is already closed and the innermost one is `outer` again. After an
    // error it can still be open, and is dropped so that the function's blocks are as they were
    // before the statement. If the drop fails, its error replaces the first one.
    if (m.context.functions[f.number()].last_block() != outer) {
        if (auto dropped = stmt::close_block(m, f); !dropped) {
            return dropped;
        }
    }
    return done;
}

} // namespace

// Matches values to fields by position through `queue`, since one expression can give several
// values. Example with three targets and two sources, the first giving two values: the first
// target takes one and queues the other, the second target takes that from the queue, and the
// third compiles the second source. At the end `queue` is empty and `next` is 2, the number of
// sources, so the counts agree.
tl::expected<void, LocatedErrors> mutate_into(Module& m, FunctionId f, const ScopedIdent& scope,
                                              const StateFields& targets,
                                              const std::vector<ast::Expr>& sources,
                                              const std::optional<ast::Expr>& payer) {
    auto& ctx = m.context;
    if (auto valid = validate_state_fields(targets); !valid) {
        return valid;
    }
    auto fn = lift(ctx.function(f));
    if (!fn) {
        return tl::unexpected(fn.error());
    }
    const BlockId block = (*fn)->last_block();
    std::deque<RegisterId> queue;
    std::size_t next = 0;
    for (const auto& t : targets) {
        if (auto free = lift(stmt::ensure_not_loaded(ctx, block, t.node)); !free) {
            return free;
        }
        auto place = storage_context(m, f, scope, t.node);
        if (!place) {
            return tl::unexpected(place.error());
        }
        // With nothing queued and no source left this target can't get a value, which is found
        // before its load is emitted.
        if (queue.empty() && next == sources.size()) {
            return tl::unexpected(LocatedErrors(UlvoError::InvalidTarget(
                fmt::format("Too few values for {} state targets", targets.size()))));
        }
        auto name = field_name(t.node);
        if (!name) {
            return tl::unexpected(name.error());
        }
        auto storage_var = lift(ctx.storage_variable(*name, place->context));
        if (!storage_var) {
            return tl::unexpected(storage_var.error());
        }
        auto ty = storage_type(m, *storage_var);
        if (!ty) {
            return tl::unexpected(ty.error());
        }
        // Tied to no variable, because the field is loaded, written and saved within one turn of
        // the loop and nothing refers to the register afterwards.
        const RegisterId r = ctx.create_register(*ty, std::nullopt);
        auto pay = payer_register(m, f, scope, payer);
        if (!pay) {
            return tl::unexpected(pay.error());
        }
        // The load is emitted ahead of the code for the value. As each turn also ends with a save,
        // a source compiled for a later target runs after the earlier fields are saved.
        if (auto loaded = ctx.load_storage_var(f, *name, r, place->address, place->context, *pay);
            !loaded) {
            return tl::unexpected(at(loaded.error(), t.location));
        }
        RegisterId v;
        if (!queue.empty()) {
            v = queue.front();
            queue.pop_front();
        } else {
            const auto& source = sources[next++];
            // Only the current target's type is expected, even when the source gives more values.
            // The others meet the type check below when their own target takes them from the
            // queue.
            const std::vector<Type> expected{*ty};
            auto values = codegen_expr(source, m, f, scope, std::nullopt, expected, ExprFlags{});
            if (!values) {
                return tl::unexpected(values.error());
            }
            // A source without values fails even if more sources follow; the check also keeps
            // front() and begin() + 1 below within range.
            if (values->empty()) {
                return tl::unexpected(LocatedErrors(UlvoError::InvalidTarget(
                    fmt::format("Too few values for {} state targets", targets.size()))));
            }
            v = values->front();
            queue.insert(queue.end(), values->begin() + 1, values->end());
        }
        auto vty = stmt::type_of(m, v);
        if (!vty) {
            return tl::unexpected(vty.error());
        }
        if (*vty != *ty) {
            return tl::unexpected(at(UlvoError::TypeMismatch(fmt::format(
                                         "can't assign value of type {} to state field of type {}",
                                         vty->to_string(), ty->to_string())),
                                     t.location));
        }
        // A matching type isn't enough: one disperse writes one primitive value, so a field of a
        // compound type is refused here.
        if (!ty->is_primitive()) {
            return tl::unexpected(at(UlvoError::NotDispersed(*name), t.location));
        }
        if (auto done = lift(ins(m, f, &InstructionBuilder::disperse, r, v)); !done) {
            return done;
        }
        if (auto saved = ctx.set_storage_var(f, r, place->address, place->context); !saved) {
            return tl::unexpected(at(saved.error(), t.location));
        }
    }
    // Surplus shows in two ways: values still queued from a source that gave too many, or sources
    // that no target came to compile.
    if (!queue.empty() || next != sources.size()) {
        return tl::unexpected(LocatedErrors(UlvoError::InvalidTarget(
            fmt::format("Too many values for {} state targets", targets.size()))));
    }
    return {};
}

tl::expected<void, LocatedErrors> mutate_open(Module& m, FunctionId f, const ScopedIdent& scope,
                                              BodyOwner owner, const StateFields& sources,
                                              const std::vector<std::string>& targets,
                                              const std::optional<ast::Expr>& payer,
                                              const ast::StmtList& body) {
    return in_block(m, f, scope, owner, sources, targets, payer, body, true);
}

tl::expected<void, LocatedErrors> observe(Module& m, FunctionId f, const ScopedIdent& scope,
                                          BodyOwner owner, const StateFields& sources,
                                          const std::vector<std::string>& targets,
                                          const ast::StmtList& body) {
    // Observing takes no payer, so the fields are loaded without a payer register.
    return in_block(m, f, scope, owner, sources, targets, std::nullopt, body, false);
}

// Passes over sweeps that stand directly in the body, since mutate_observe settles those without a
// flag. A body made up of just a sweep of `a` gives false for `a`; the same sweep one body deeper
// gives true.
bool nested_sweep(const ast::StmtList& body, const std::string& name) {
    for (const auto& s : body) {
        for (const ast::StmtList* inner : child_bodies(s.node)) {
            if (sweeps_anywhere(*inner, name)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace ulvo::codegen::state
