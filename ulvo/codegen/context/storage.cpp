// Loads and writes of state fields, storable marks, and the per-block borrow and sweep records.

#include <algorithm>

#include <fmt/format.h>

#include "parser/ast/text.h"
#include "ulvo/codegen/context/context.h"

namespace ulvo::codegen {

namespace {

// Drops every leading repetition of the prefix.
std::string without_prefix(std::string_view name, std::string_view prefix) {
    // Without this test an empty prefix would loop forever, since every name starts with it and
    // removing it leaves the name as it was.
    if (!prefix.empty()) {
        while (name.starts_with(prefix)) {
            name.remove_prefix(prefix.size());
        }
    }
    return std::string(name);
}

// The variable the register holds, null for a register that holds none.
tl::expected<const Variable*, UlvoError> held_variable(const Context& c, RegisterId reg) {
    // There are three outcomes: an error for a failed lookup, a null pointer for a register
    // without a variable, and the variable itself. Callers must test for the error first and for
    // null second.
    auto r = c.register_(reg);
    if (!r) {
        return tl::unexpected(r.error());
    }
    if (!(*r)->var) {
        return nullptr;
    }
    return c.variables.variable(*(*r)->var);
}

} // namespace

tl::expected<std::uint8_t, UlvoError>
Context::storage_variable_id(VariableId var, const StorageContext& context) const {
    return storage(context).and_then([&](const Storage* s) { return s->storage_variable_id(var); });
}

// Finds the field's variable, slot and type, checks them against the destination register, emits
// the load that fits the kind of context, and finally marks the variable and the register as
// belonging to that context. The identifier is needed for ephemeral and interface actor state. A
// payer is handled for persistent state and refused for ephemeral state.
tl::expected<void, UlvoError>
Context::load_storage_var(FunctionId function, const std::string& field, RegisterId destination,
                          std::optional<RegisterId> identifier, const StorageContext& context,
                          std::optional<RegisterId> payer) {
    VariableId var;
    std::uint8_t slot = 0;
    Type field_ty;
    // Plain state is looked up by field name, and the slot comes from the storage that lists the
    // variable.
    if (!context.is_interface()) {
        auto found = storage_variable(field, context);
        if (!found) {
            return tl::unexpected(found.error());
        }
        var = *found;
        auto position = storage_variable_id(var, context);
        if (!position) {
            return tl::unexpected(position.error());
        }
        slot = *position;
        field_ty = (*variables.variable(var))->ty();
    } else {
        // For an interface context, the context carries the variable that holds the interface. The
        // name in that variable's type then selects the definition whose fields are searched.
        auto holder = variables.variable(context.variable());
        if (!holder) {
            return tl::unexpected(holder.error());
        }
        Type ty = (*holder)->ty();
        if (!ty.is(Type::Kind::Interface)) {
            return tl::unexpected(
                UlvoError::TypeMismatch("invalid interface type in storage context"));
        }
        auto iface = interface(ty.ident().name);
        if (!iface) {
            return tl::unexpected(iface.error());
        }
        const auto& fields = context.kind() == StorageContext::Kind::InterfaceLogic
                                 ? (*iface)->logic
                                 : (*iface)->actor;
        auto it = std::find_if(fields.begin(), fields.end(),
                               [&](const Field& f) { return f.name == field; });
        if (it == fields.end()) {
            return tl::unexpected(UlvoError::VariableNotFound(field));
        }
        // The slot is the position in the interface's own logic or actor list, so the third actor
        // field is slot 2 however many logic fields there are. create_interface limits the list to
        // 256 entries, which keeps the number within a byte.
        slot = static_cast<std::uint8_t>(it - fields.begin());
        field_ty = it->ty;
        // The definition supplies slot and type, but the later steps also need a variable for the
        // field in this context. init_bound_interface defines those, so it has to run before
        // fields are loaded.
        auto found = storage_variable(field, context);
        if (!found) {
            return tl::unexpected(found.error());
        }
        var = *found;
    }
    auto dest = register_(destination);
    if (!dest) {
        return tl::unexpected(dest.error());
    }
    // Types must be equal; nothing is converted on a load. The check comes before any load is
    // emitted.
    if (!((*dest)->ty == field_ty)) {
        return tl::unexpected(UlvoError::TypeMismatch(
            fmt::format("can't store storage type {} into target of type {}", field_ty.to_string(),
                        (*dest)->ty.to_string())));
    }
    auto f = function_mut(function);
    if (!f) {
        return tl::unexpected(f.error());
    }
    (*f)->add_storage_context(context);
    const StorageSlot operand{slot, field_ty};
    const Version version = ulvo_version();
    switch (context.kind()) {
    case StorageContext::Kind::Persistent: {
        auto done =
            emit(function, [&](InstructionBuilder& b) { return b.pload(destination, operand); });
        if (!done) {
            return done;
        }
        // The payer instruction refers to the destination register, so it follows the load that
        // fills it. It needs language version 0.8.0 or later and a payer register of exactly the
        // identifier type.
        if (payer) {
            if (version < Version::V0_8_0) {
                return tl::unexpected(UlvoError::VersionError(VersionError::incompatible(
                    "payer for state logic volume is not supported", version, Version::V0_8_0)));
            }
            auto p = register_(*payer);
            if (!p) {
                return tl::unexpected(p.error());
            }
            if (!((*p)->ty == Type::Identifier())) {
                return tl::unexpected(
                    UlvoError::TypeMismatch("payer needs to be of identifier type"));
            }
            done = emit(function,
                        [&](InstructionBuilder& b) { return b.volpay(destination, *payer); });
            if (!done) {
                return done;
            }
        }
        break;
    }
    case StorageContext::Kind::Ephemeral: {
        if (payer) {
            return tl::unexpected(UlvoError::TypeMismatch("payer can only be set on logic state"));
        }
        // Ephemeral state is loaded for a particular identifier, which is why it can't be left
        // out. After the load it is also stored on the destination register as its ephemeral
        // address.
        if (!identifier) {
            return tl::unexpected(
                UlvoError::CompilerError("missing identifier when loading ephemeral state"));
        }
        auto done = emit(function, [&](InstructionBuilder& b) {
            return b.eload(destination, operand, *identifier);
        });
        if (!done) {
            return done;
        }
        (*register_mut(destination))->ephemeral_address = *identifier;
        break;
    }
    case StorageContext::Kind::InterfaceLogic:
    case StorageContext::Kind::InterfaceActor: {
        // Both interface loads take the register of the interface variable as an operand, so it is
        // obtained before the two kinds part ways.
        auto iface_reg = use_var(function, context.variable());
        if (!iface_reg) {
            return tl::unexpected(iface_reg.error());
        }
        if (version < Version::V0_5_0) {
            return tl::unexpected(UlvoError::CompilerError(fmt::format(
                "Interface state logic not supported for version: {}", to_string(version))));
        }
        tl::expected<void, UlvoError> done;
        // Logic state is addressed by interface and slot alone, while actor state also needs the
        // identifier of the actor.
        if (context.kind() == StorageContext::Kind::InterfaceLogic) {
            done = emit(function, [&](InstructionBuilder& b) {
                return b.xlload(destination, *iface_reg, operand);
            });
        } else {
            if (!identifier) {
                return tl::unexpected(
                    UlvoError::CompilerError("missing identifier when loading ephemeral state"));
            }
            done = emit(function, [&](InstructionBuilder& b) {
                return b.xaload(destination, *iface_reg, *identifier, operand);
            });
        }
        if (!done) {
            return done;
        }
        break;
    }
    }
    (*variables.variable_mut(var))->storage_context = context;
    // The variable's context is set just before this call because set_storable refuses a register
    // whose variable has none. If the destination holds the loaded variable itself, the reverse
    // order would fail.
    return set_storable(destination, context);
}

// Writes are possible for persistent and ephemeral state. State reached through an interface is
// read-only, so those two kinds leave the switch and end in the NotMutable error.
tl::expected<void, UlvoError> Context::set_storage_var(FunctionId function, RegisterId reg,
                                                       std::optional<RegisterId> identifier,
                                                       const StorageContext& context) {
    auto f = function_mut(function);
    if (!f) {
        return tl::unexpected(f.error());
    }
    (*f)->add_storage_context(context);
    switch (context.kind()) {
    case StorageContext::Kind::Persistent:
        return emit(function, [&](InstructionBuilder& b) { return b.psave(reg); });
    case StorageContext::Kind::Ephemeral:
        if (!identifier) {
            return tl::unexpected(
                UlvoError::CompilerError("missing identifier when storing ephemeral state"));
        }
        return emit(function, [&](InstructionBuilder& b) { return b.esave(reg, *identifier); });
    case StorageContext::Kind::InterfaceLogic:
    case StorageContext::Kind::InterfaceActor:
        break;
    }
    return tl::unexpected(
        UlvoError::NotMutable(fmt::format("interface {}", context.variable().number())));
}

// Updates the variable first, then the register holding it, if there is one, so that both name the
// same context. With no such register, changing the variable is enough and the call succeeds.
tl::expected<void, UlvoError> Context::set_var_storage_pointer(VariableId var,
                                                               const StorageContext& context) {
    auto v = variables.variable_mut(var);
    if (!v) {
        return tl::unexpected(v.error());
    }
    (*v)->storage_context = context;
    if (auto reg = registers_->register_by_variable(var)) {
        return register_mut(*reg).map([&](Register* r) { r->set_storable(context); });
    }
    return {};
}

// A register may be marked storable if it holds no variable, or if its variable already has a
// storage context. A plain local variable is refused, and the error shows its name without the
// storage prefix.
tl::expected<void, UlvoError> Context::set_storable(RegisterId reg, const StorageContext& context) {
    auto v = held_variable(*this, reg);
    if (!v) {
        return tl::unexpected(v.error());
    }
    if (*v && !(*v)->storage_context) {
        return tl::unexpected(
            UlvoError::VariableNotStorable(without_prefix((*v)->name, context.prefix())));
    }
    return register_mut(reg).map([&](Register* m) { m->set_storable(context); });
}

// The counterpart of set_storable: a register whose variable has a storage context can't lose the
// mark, while one with a plain variable or none can. This keeps register and variable in
// agreement.
tl::expected<void, UlvoError> Context::unset_storable(RegisterId reg) {
    auto v = held_variable(*this, reg);
    if (!v) {
        return tl::unexpected(v.error());
    }
    if (*v && (*v)->storage_context) {
        return tl::unexpected(UlvoError::VariableStorable(
            without_prefix((*v)->name, (*v)->storage_context->prefix())));
    }
    return register_mut(reg).map([](Register* m) { m->unset_storable(); });
}

// Success means the field is still free and an error means it is taken, which is the reverse of
// what the name suggests. The search runs from the given block out through its parents, so sibling
// blocks don't affect each other: if blocks 2 and 3 share parent 1, a load in 2 doesn't block one
// in 3, but a load in 1 blocks both.
tl::expected<void, UlvoError> Context::is_state_loaded(BlockId id,
                                                       const velk::ast::StateField& field) const {
    for (std::optional<BlockId> at = id; at;) {
        auto b = blocks.block(*at);
        if (!b) {
            return tl::unexpected(b.error());
        }
        if (auto free = (*b)->is_state_loaded(field); !free) {
            return free;
        }
        at = (*b)->parent;
    }
    return {};
}

tl::expected<void, UlvoError> Context::set_state_load(BlockId id,
                                                      const velk::ast::StateField& field) {
    // The whole chain of parents is tested before anything is recorded, and the record then goes
    // into the given block alone.
    if (auto free = is_state_loaded(id, field); !free) {
        return free;
    }
    return blocks.block(id).and_then([&](Block* b) { return b->set_state_load(field); });
}

tl::expected<void, UlvoError> Context::mark_swept(FunctionId function, VariableId var) {
    auto f = function_mut(function);
    if (!f) {
        return tl::unexpected(f.error());
    }
    // A function without blocks has nowhere to keep the mark, so the call succeeds without effect,
    // and is_swept_in_current_block then answers false.
    if ((*f)->blocks.empty()) {
        return {};
    }
    return blocks.block((*f)->last_block()).map([&](Block* b) { b->mark_swept(var); });
}

tl::expected<bool, UlvoError> Context::is_swept_in_current_block(FunctionId function,
                                                                 VariableId var) const {
    auto f = this->function(function);
    if (!f) {
        return tl::unexpected(f.error());
    }
    if ((*f)->blocks.empty()) {
        return false;
    }
    // Asks the innermost block and doesn't climb to its parents, so a mark made while an outer
    // block was the last one isn't looked up from a nested block.
    return blocks.block((*f)->last_block()).map([&](const Block* b) { return b->is_swept(var); });
}

// Defines a storage variable for each field of the interface the variable is typed with, which is
// what load_storage_var later finds by name. A variable of any other type is refused before
// anything is defined.
tl::expected<void, UlvoError> Context::init_bound_interface(VariableId var) {
    auto v = variables.variable_mut(var);
    if (!v) {
        return tl::unexpected(v.error());
    }
    Type ty = (*v)->ty();
    if (!ty.is(Type::Kind::Interface)) {
        return tl::unexpected(UlvoError::TypeMismatch(
            fmt::format("can't initialize interface with type {}", ty.to_string())));
    }
    auto iface = interface(ty.ident().name);
    if (!iface) {
        return tl::unexpected(iface.error());
    }
    // The interface list may not change while its fields are defined.
    const std::vector<Field> logic = (*iface)->logic;
    const std::vector<Field> actor = (*iface)->actor;
    // An entry that already exists for this variable is kept as it is.
    interface_storages.try_emplace(var);
    // Logic and actor fields are defined under separate contexts, both tied to this variable, so
    // two bound variables of the same interface have contexts of their own.
    for (const auto& [fields, context] : {std::pair{&logic, StorageContext::InterfaceLogic(var)},
                                          std::pair{&actor, StorageContext::InterfaceActor(var)}}) {
        for (const auto& f : *fields) {
            if (auto defined = def_storage_var(f.name, to_var_type(f.ty), context); !defined) {
                return tl::unexpected(defined.error());
            }
        }
    }
    // The variable itself points to logic state when the interface has any, otherwise to actor
    // state. With 2 logic and 3 actor fields it is logic; with 0 and 3 it is actor; with no fields
    // the variable's context is left alone.
    std::optional<StorageContext> pointer;
    if (!logic.empty()) {
        pointer = StorageContext::InterfaceLogic(var);
    } else if (!actor.empty()) {
        pointer = StorageContext::InterfaceActor(var);
    }
    if (pointer) {
        // The variable is looked up afresh, because the definitions above went through
        // def_storage_var after the first pointer was taken, and this write should not depend on
        // that pointer still being valid.
        auto again = variables.variable_mut(var);
        if (!again) {
            return tl::unexpected(again.error());
        }
        (*again)->storage_context = pointer;
    }
    return {};
}

} // namespace ulvo::codegen
