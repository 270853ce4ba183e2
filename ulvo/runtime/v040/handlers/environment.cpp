// The action and its actors, events, and state: loading fields, moving content between memory
// and storage, and giving slots back.

#include "ulvo/runtime/v040/handlers/handlers.h"
#include "ulvo/runtime/v040/machine.h"

namespace ulvo::runtime::v040 {

using exception::Builtin;
using exception::NewException;
using exception::NewExceptionf;
using values::Form;
using values::Value;

namespace {

// Raises an error that already carries its trace, as those from callMethodStr and callMethodID do.
// Exceptions without a trace go through s.raise instead, and the two must not be mixed up.
Continuation traced(CallScope& s, Traced t) {
    return Continuation::raise(s.raised, 0, std::move(t));
}

// Copies the bytes into a buffer of their own, so the register value does not depend on the
// action's or actor's parameter storage.
Value bytes_of(std::span<const uint8_t> b) {
    return values::NewBytes(zorn::Buffer(b.begin(), b.end()));
}

Continuation opACNPARAM(CallScope& s, std::span<const uint8_t> a) {
    // The name is the text obtained from the value in a[1], and getting it can fail by itself;
    // that error is passed on as it is.
    auto name = s.callMethodStr(a[1]);
    if (!name) {
        return traced(s, std::move(name.error()));
    }
    const Parameters& params = s.machine->action()->parameters;
    auto it = params.find(*name);
    // A missing parameter is an exception, while one that is present but empty gives an empty
    // bytes value.
    if (it == params.end()) {
        return s.raise(0, ExceptParameterNotFound);
    }
    s.memory.Set(a[0], bytes_of(it->second));
    return Continuation::done();
}

// The steps run in the order identifier, actor, name, parameter, and the first to fail decides the
// exception. An unknown actor is thus reported before the name in a[2] is even evaluated.
Continuation opACRPARAM(CallScope& s, std::span<const uint8_t> a) {
    auto id = s.callMethodID(a[1]);
    if (!id) {
        return traced(s, std::move(id.error()));
    }
    auto actor = s.getActor(*id);
    if (!actor) {
        return s.raise(0, actor.error());
    }
    auto name = s.callMethodStr(a[2]);
    if (!name) {
        return traced(s, std::move(name.error()));
    }
    auto p = (*actor)->parameterGet(*name);
    if (!p) {
        return s.raise(0, ExceptParameterNotFound);
    }
    s.memory.Set(a[0], bytes_of(*p));
    return Continuation::done();
}

Continuation opACREXIST(CallScope& s, std::span<const uint8_t> a) {
    auto id = s.callMethodID(a[1]);
    if (!id) {
        return traced(s, std::move(id.error()));
    }
    // An actor that does not exist is an ordinary false here, not an exception; only a failure to
    // get the identifier raises.
    s.memory.Set(a[0], Value::Bool(s.hasActor(*id)));
    return Continuation::done();
}

Continuation opLOGIC(CallScope& s, std::span<const uint8_t> a) {
    s.memory.Set(a[0], Value::Identifier(s.machine->logic_actor().Identifier()));
    return Continuation::done();
}

Continuation opORIGIN(CallScope& s, std::span<const uint8_t> a) {
    s.memory.Set(a[0], Value::Identifier(s.machine->action()->origin->Identifier()));
    return Continuation::done();
}

Continuation opACTIONID(CallScope& s, std::span<const uint8_t> a) {
    s.memory.Set(a[0], Value::Identifier(s.machine->action()->identifier));
    return Continuation::done();
}

Continuation opTIMESTAMP(CallScope& s, std::span<const uint8_t> a) {
    s.memory.Set(a[0], Value::U64(s.machine->action()->timestamp));
    return Continuation::done();
}

// The extern definition a pointer register names; one loaded as another kind is refused.
tl::expected<std::shared_ptr<const ExternDef>, Continuation> extern_of(CallScope& s, uint8_t r) {
    const Value& p = s.memory.Get(r);
    if (p.form() != Form::Pointer) {
        return tl::unexpected(s.not_a("ptr", r));
    }
    auto def = s.machine->lookupExternDef(p.as_u64());
    // The error and the null result share one branch, and def is tested first because *def may be
    // read only when the lookup succeeded.
    if (!def || !*def) {
        const std::string why =
            def ? format("element at %#x is not an extern", p.as_u64()) : def.error().message();
        return tl::unexpected(
            s.raise(0, NewExceptionf(Builtin::ReferenceNotFound, "extern %#v not found: %v",
                                     p.as_u64(), why)));
    }
    return std::move(*def);
}

// The logic an action binds to the extern's name.
const Bytes32* bound_extern(CallScope& s, const ExternDef& def) {
    // Returns a pointer into the action's own map, not a copy, so it is valid only as long as that
    // entry stays in place. Null means the action binds nothing to the name, which the callers
    // raise as ExceptExternNotDefined.
    const auto& externs = s.machine->action()->externs;
    auto it = externs.find(def.Name);
    return it == externs.end() ? nullptr : &it->second;
}

// Works in two steps: the pointer in a[1] leads to the extern definition, and the name in that
// definition leads to the logic identifier the action supplies. Either step can fail, each with
// its own exception.
Continuation opEXTERN(CallScope& s, std::span<const uint8_t> a) {
    auto def = extern_of(s, a[1]);
    if (!def) {
        return std::move(def.error());
    }
    const Bytes32* logic = bound_extern(s, **def);
    if (logic == nullptr) {
        return s.raise(0, ExceptExternNotDefined);
    }
    s.memory.Set(a[0], Value::Identifier(*logic));
    return Continuation::done();
}

Continuation opEMIT(CallScope& s, std::span<const uint8_t> a) {
    // The actor's identifier is obtained before the event register is checked, so a failure there
    // comes first when both operands are wrong.
    auto id = s.callMethodID(a[0]);
    if (!id) {
        return traced(s, std::move(id.error()));
    }
    const Value& ev = s.memory.Get(a[1]);
    if (ev.form() != Form::Event) {
        return s.not_a("event", a[1]);
    }
    auto actor = s.getDynamicActor(*id);
    if (!actor) {
        return s.raise(0, actor.error());
    }
    // A reference into the event value, not a copy; it is used once more after Emit to count the
    // topics.
    const events::Message& m = ev.ref<values::EventRecord>().msg;
    (*actor)->events().Emit(m);
    // The amount grows with the topics: 3 topics give 30, and an event without topics gives 0.
    return Continuation::done(10 * m.body.Topics.size());
}

// The field of a state definition; a definition without a table has none.
const datatypes::TypeField* state_field(const StateDef& def, uint8_t field) {
    // A missing table and a null from at look the same to the callers, which raise both as out of
    // bounds.
    return def.fields ? def.fields->at(field) : nullptr;
}

// The field's storage value through the slot, at the key of the field index (the slot's).
Continuation load(CallScope& s, uint8_t dst, const datatypes::TypeField& f, storage::Slot* slot) {
    auto v = values::NewStorageRegister(f.Type, slot, slot->base());
    if (!v) {
        return s.raise(0, values::ToException(v.error(), Builtin::ValueError));
    }
    s.memory.Set(dst, std::move(*v));
    return Continuation::done();
}

// Borrows the field's slot of the actor's persistent state and loads it.
Continuation load_internal(CallScope& s, uint8_t dst, const datatypes::TypeField& f,
                           const Bytes32& actor, uint8_t field) {
    // The first argument is false in the loads and in DUMP, and true only in STORE.
    auto access = s.getActorAccessor(false, actor);
    if (!access) {
        return s.raise(0, access.error());
    }
    // The slot borrowed here is the one that DUMP or STORE later gives back through release.
    auto slot = (*access)->Borrow(0, field);
    if (!slot) {
        return s.raise(0, slot.error());
    }
    return load(s, dst, f, *slot);
}

// The field index in a[1] is the number itself, not a register. The actor is always the machine's
// logic actor, so no identifier is read.
Continuation opLLOAD(CallScope& s, std::span<const uint8_t> a) {
    auto def = s.machine->lookupLogicStateDef();
    if (!def) {
        return s.raise(0, ExceptLogicStateNotDefined);
    }
    // The field pointer leads into the table that def holds, so def has to stay alive until the
    // load is finished.
    const datatypes::TypeField* f = state_field(*def, a[1]);
    if (f == nullptr) {
        return s.raise(0, exception::OutOfBounds("logic state field"));
    }
    return load_internal(s, a[0], *f, s.machine->logic_actor().Identifier(), a[1]);
}

Continuation opALOAD(CallScope& s, std::span<const uint8_t> a) {
    auto def = s.machine->lookupActorStateDef();
    if (!def) {
        return s.raise(0, ExceptActorStateNotDefined);
    }
    // The field index in a[2] is checked before the identifier is taken from a[1], so a bad index
    // is raised without callMethodID being called.
    const datatypes::TypeField* f = state_field(*def, a[2]);
    if (f == nullptr) {
        return s.raise(0, exception::OutOfBounds("actor state field"));
    }
    auto id = s.callMethodID(a[1]);
    if (!id) {
        return traced(s, std::move(id.error()));
    }
    return load_internal(s, a[0], *f, *id, a[2]);
}

Continuation opXLOAD(CallScope& s, std::span<const uint8_t> a) {
    auto def = extern_of(s, a[2]);
    if (!def) {
        return std::move(def.error());
    }
    // The index is checked against the state layout in the extern definition, not against the
    // running logic's own state definition.
    const datatypes::TypeField* f = state_field((*def)->State, a[3]);
    if (f == nullptr) {
        return s.raise(0, exception::OutOfBounds("extern state field"));
    }
    auto id = s.callMethodID(a[1]);
    if (!id) {
        return traced(s, std::move(id.error()));
    }
    auto access = s.getActorAccessor(false, *id);
    if (!access) {
        return s.raise(0, access.error());
    }
    // The binding is looked up only after the actor's accessor has been obtained, so an
    // unavailable actor is reported before an unbound extern.
    const Bytes32* logic = bound_extern(s, **def);
    if (logic == nullptr) {
        return s.raise(0, ExceptExternNotDefined);
    }
    // Extract is also given the bound logic's identifier, where the Borrow in load_internal is
    // not. From here on, load treats the two kinds of slot alike.
    auto slot = (*access)->Extract(a[3], *logic);
    if (!slot) {
        return s.raise(0, slot.error());
    }
    return load(s, a[0], *f, *slot);
}

Continuation opDISPER(CallScope& s, std::span<const uint8_t> a) {
    // The types must match before the capabilities are looked at, so two values of different types
    // are refused for that reason first.
    if (Exception e = s.getSymmetricValues(a[0], a[1])) {
        return s.raise(0, e);
    }
    const Value& storable = s.memory.Get(a[0]);
    if (!storable.has(values::Storable)) {
        return s.lacks("storable", a[0]);
    }
    const Value& mem = s.memory.Get(a[1]);
    if (!mem.has(values::Dispersable)) {
        return s.lacks("dispersable", a[1]);
    }
    // The operands change places: the instruction names the storage value first, but Disperse
    // takes the memory value first. No register is written, as the content goes into the storage
    // behind a[0].
    if (Exception e = values::Disperse(mem, storable)) {
        return s.raise(0, e);
    }
    return Continuation::done();
}

Continuation opGATHER(CallScope& s, std::span<const uint8_t> a) {
    const Value& storable = s.memory.Get(a[1]);
    if (!storable.has(values::Gatherable)) {
        // A memory primitive gathers as its copy (a `?` kept in a variable compiles to this).
        if (!storable.has(values::Memorable | values::Recordable)) {
            return s.lacks("gatherable", a[1]);
        }
        s.memory.Set(a[0], values::Copy(storable));
        return Continuation::done();
    }
    // The opposite direction to opDISPER: content is read from storage into a new value, and a[0]
    // is set only when the whole read has succeeded.
    auto v = values::Gather(storable);
    if (!v) {
        return s.raise(0, v.error());
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

Continuation opSWEEP(CallScope& s, std::span<const uint8_t> a) {
    const Value& storable = s.memory.Get(a[0]);
    if (!storable.has(values::Storable)) {
        return s.lacks("storable", a[0]);
    }
    // Works on the storage value in place and leaves the register itself as it was.
    if (Exception e = values::Sweep(storable)) {
        return s.raise(0, e);
    }
    return Continuation::done();
}

// Gives the value's slot back to its actor's accessor, saving or dropping its buffer.
template <bool Save> Continuation release(CallScope& s, std::span<const uint8_t> a) {
    const Value& storable = s.memory.Get(a[0]);
    if (!storable.has(values::Storable)) {
        return s.lacks("storable", a[0]);
    }
    // Store runs before the slot is given back, because it still works through the value's slot.
    // If it fails, the handler returns at once and the slot is not released. With Save false this
    // step is not compiled in at all.
    if constexpr (Save) {
        if (Exception e = values::Store(storable)) {
            return s.raise(0, e);
        }
    }
    storage::Slot* slot = values::StorageDomain(storable).slot;
    // The accessor is found from the identifier kept in the slot, so the instruction needs no
    // actor operand and the slot goes back to the actor it belongs to.
    auto access = s.getActorAccessor(Save, slot->Identifier());
    if (!access) {
        return s.raise(0, access.error());
    }
    // Save is passed on a second time, so the accessor knows whether the buffer is to be kept or
    // dropped.
    if (Exception e = (*access)->Release(slot, Save)) {
        return s.raise(0, e);
    }
    return Continuation::done();
}

} // namespace

// The family's handlers, by the names the opcode table gives them.
ULVO_OP_HANDLER(opACNPARAM, v040::opACNPARAM)
ULVO_OP_HANDLER(opACRPARAM, v040::opACRPARAM)
ULVO_OP_HANDLER(opACREXIST, v040::opACREXIST)
ULVO_OP_HANDLER(opLOGIC, v040::opLOGIC)
ULVO_OP_HANDLER(opORIGIN, v040::opORIGIN)
ULVO_OP_HANDLER(opEXTERN, v040::opEXTERN)
ULVO_OP_HANDLER(opACTIONID, v040::opACTIONID)
ULVO_OP_HANDLER(opTIMESTAMP, v040::opTIMESTAMP)
ULVO_OP_HANDLER(opEMIT, v040::opEMIT)
ULVO_OP_HANDLER(opLLOAD, v040::opLLOAD)
ULVO_OP_HANDLER(opALOAD, v040::opALOAD)
ULVO_OP_HANDLER(opXLOAD, v040::opXLOAD)
ULVO_OP_HANDLER(opDISPER, v040::opDISPER)
ULVO_OP_HANDLER(opGATHER, v040::opGATHER)
ULVO_OP_HANDLER(opSWEEP, v040::opSWEEP)
ULVO_OP_HANDLER(opDUMP, release<false>)
ULVO_OP_HANDLER(opSTORE, release<true>)

} // namespace ulvo::runtime::v040
