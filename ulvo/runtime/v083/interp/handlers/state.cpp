// The event, storage and asset instructions: EMIT, the state loads that borrow a slot of an
// actor's storage, the storage-value instructions that move values in and out of it and end
// the borrow, and ASSET. Every failure costs 0 and writes no register.

#include <algorithm>

#include "ulvo/runtime/v083/interp/handlers/support.h"

namespace ulvo::runtime::v083 {

namespace {

using namespace handler_support;

// These exceptions are built when first needed. With constinit the compiler rejects a definition
// that needs code to run at startup, so their use does not depend on the order in which files are
// initialised.
constinit const OnFirstUse<Untraced> ExceptAssetsNotAccessible = on_first_use<[] {
    return builtin_exception(Builtin::AccessError, "assets are not accessible");
}>();
constinit const OnFirstUse<Untraced> ExceptAssetDefNotFound = on_first_use<[] {
    return builtin_exception(Builtin::ReferenceNotFound, "asset definition not found");
}>();
constinit const OnFirstUse<Untraced> ExceptSweepEntry = on_first_use<[] {
    return builtin_exception(Builtin::AccessError,
                             "map entries cannot be swept: remove the key with DELKEY");
}>();

// For what = "storable" and r = 2 the message is "does not implement storable: $2".
Continuation not_implemented(Callscope& s, const char* what, uint8_t r) {
    return s.fail(
        0, builtin_exceptionf(Builtin::NotImplemented, "does not implement %v: $%v", what, r));
}

// Whether the machine runs inside a runtime call (and, unless only a release is asked for,
// with an action); the state instructions need one.
bool bound(const Callscope& s, bool action = true) {
    // Once this holds, the callers dereference runtime(), LogicActor() and, unless they passed
    // false, action() without testing them again. It must therefore come before the first such
    // use.
    const Machine& m = s.machine;
    return m.runtime() != nullptr && m.LogicActor() && (!action || m.action());
}

tl::expected<Bytes32, Traced> identifier(Callscope& s, uint8_t r) {
    auto id = s.callMethodID(r);
    if (!id) {
        return tl::unexpected(std::move(id.error()));
    }
    // The identifier is copied out, so the result stays valid after the register behind id is
    // gone. The call relies on a success of callMethodID yielding an identifier value.
    return (*id)->as_identifier()->Value();
}

Continuation loaded(Callscope& s, Args a, uint8_t code, tl::expected<RegisterPtr, Traced> r) {
    // The common end of the four loads: the read has already happened in the caller's argument,
    // and its error or its value is settled here. The destination is set only after a successful
    // read.
    if (!r) {
        return s.fail(0, std::move(r.error()));
    }
    s.set(a[0], std::move(*r));
    return done(s, code, a);
}

// LLOAD and ALOAD: a field of the running logic's own logic or actor state.
template <uint8_t Code> Continuation own_load(Callscope& s, Args a) {
    constexpr bool actor = Code == op::ALOAD;
    if (!bound(s)) {
        return s.fail(0, ExceptInternalError);
    }
    Machine& m = s.machine;
    const StateDef* def = actor ? m.lookupActorStateDef() : m.lookupLogicStateDef();
    if (def == nullptr) {
        return s.fail(0, actor ? ExceptActorStateNotDefined : ExceptLogicStateNotDefined);
    }
    // The operands differ. LLOAD has the destination and then the slot, so 4, 7 loads logic field
    // 7 into $4. ALOAD has a register with the actor's identifier between them, so 4, 9, 7 loads
    // field 7 of the actor named in $9.
    const uint8_t slot = actor ? a[2] : a[1];
    // A definition without fields is treated like a slot that does not exist: both give the out of
    // bounds exception.
    const datatypes::TypeField* f = def->fields ? def->fields->at(slot) : nullptr;
    if (f == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::AccessError, "%v: out of bounds",
                                            actor ? "actor state field" : "logic state field"));
    }
    if (s.access == nullptr) {
        return s.fail(0, ExceptNoAccess);
    }
    // The running logic's identifier. LLOAD uses it both for the storage that is read and for the
    // logic the field belongs to; ALOAD keeps it for the logic and names another actor's storage.
    const Bytes32& own = m.LogicActor()->Identifier();
    // The destination's register, which the slot's value may be read into in place.
    const auto into = [&s, &a] { return s.direct_on ? s.memory.held_register(a[0]) : nullptr; };
    if (!actor) {
        return loaded(s, a, Code,
                      m.ReadStorableField(slot, f->Type, s.access->Logic, false,
                                          {own, own, m.action()->Origin()}, into()));
    }
    // The identifier is read after the definition, slot and access checks, so their failures take
    // precedence over a bad identifier.
    auto id = identifier(s, a[1]);
    if (!id) {
        return s.fail(0, std::move(id.error()));
    }
    return loaded(
        s, a, Code,
        m.ReadStorableField(slot, f->Type, s.access->Origin, false, {*id, own, *id}, into()));
}

// XLLOAD and XALOAD: a field of another logic's state, through the extern value bound to it,
// read on that logic's machine.
template <uint8_t Code> Continuation extern_load(Callscope& s, Args a) {
    constexpr bool actor = Code == op::XALOAD;
    if (!bound(s)) {
        return s.fail(0, ExceptInternalError);
    }
    // Register a[1] may hold a value of another class, for which the cast gives null. The success
    // of this cast is also what the cast of its type to ExternInterface rests on.
    const auto* ext = dynamic_cast<const MemoryExtern*>(s.reg(a[1]).get());
    if (ext == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "not a %v: $%v", "extern", a[1]));
    }
    const auto& type = static_cast<const datatypes::ExternInterface&>(*ext->Type());
    const datatypes::TypeFieldsPtr& list = actor ? type.actor_state() : type.logic_state();
    if (!list || !list->present()) {
        return s.fail(0, actor ? ExceptActorStateNotDefined : ExceptLogicStateNotDefined);
    }
    // This slot counts in the interface that the caller declares, not in the other logic's own
    // state. XLLOAD takes it from a[2]; XALOAD takes it from a[3], as a[2] names the register with
    // the actor's identifier.
    const uint8_t slot = actor ? a[3] : a[2];
    const datatypes::TypeField* f = list->at(slot);
    if (f == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::AccessError, "%v: out of bounds",
                                            "extern logic state field"));
    }
    Machine& m = s.machine;
    const Bytes32& target = ext->Identifier();
    // Only the success matters here: a target that cannot be found fails before its machine is
    // asked for, and the actor itself is not used.
    if (auto found = m.FindActor(2, target); !found) {
        return s.fail(0, std::move(found.error()));
    }
    auto logic = m.runtime()->FindMachine(target);
    if (!logic) {
        return s.fail(0, *logic.error());
    }
    Machine& reader = *(*logic)->machine;
    // The other machine may not have run yet in this runtime: it reads within this call.
    auto entered = reader.Enter(*m.runtime(), m.action());
    // Looked up on the other machine, since the interface checked above says only what the caller
    // expects of it. The local entered stays in scope until the read below is done.
    const StateDef* def = actor ? reader.lookupActorStateDef() : reader.lookupLogicStateDef();
    if (def == nullptr) {
        return s.fail(0, actor ? ExceptActorStateNotDefined : ExceptLogicStateNotDefined);
    }
    // The name links the two layouts: a field in slot 0 of the interface may sit in slot 3 of the
    // logic, and 3 is then the slot that is read. The type passed to the read is still the
    // interface's.
    auto own = def->fields ? def->fields->slot_of(f->Name) : std::nullopt;
    if (!own) {
        return s.fail(0, builtin_exceptionf(Builtin::ReferenceNotFound,
                                            "%v not found on logic state", f->Name));
    }
    if (s.access == nullptr) {
        return s.fail(0, ExceptNoAccess);
    }
    // The level has a floor of 1: an Actors value of 0 gives 1, and 3 stays 3. The loads of own
    // state pass their level unchanged.
    const int64_t level = std::max<int64_t>(s.access->Actors, 1);
    if (!actor) {
        return loaded(s, a, Code,
                      reader.ReadStorableField(*own, f->Type, level, false,
                                               {target, target, m.action()->Origin()}));
    }
    auto id = identifier(s, a[2]);
    if (!id) {
        return s.fail(0, std::move(id.error()));
    }
    return loaded(s, a, Code,
                  reader.ReadStorableField(*own, f->Type, level, false, {*id, target, *id}));
}

Continuation opEMIT(Callscope& s, Args a) {
    if (!bound(s)) {
        return s.fail(0, ExceptInternalError);
    }
    // Register a[0] is an input here and names the actor the event is for; EMIT writes no
    // register.
    auto id = identifier(s, a[0]);
    if (!id) {
        return s.fail(0, std::move(id.error()));
    }
    const Message* msg = event_message_of(*s.reg(a[1]));
    if (msg == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "not a %v: $%v", "event", a[1]));
    }
    Machine& m = s.machine;
    // The actor has to be found before anything is emitted, so an unknown identifier leaves no
    // event behind.
    auto actor = m.FindActor(2, *id);
    if (!actor) {
        return s.fail(0, std::move(actor.error()));
    }
    auto r = m.runtime()->Emit(*msg, m.LogicActor()->Identifier(), (*actor)->Identifier());
    if (!r) {
        return s.fail(0, builtin_exception(Builtin::RuntimeFailure, r.error().message()));
    }
    return done(s, op::EMIT, a);
}

Continuation opDISPER(Callscope& s, Args a) {
    // A word into the storage form of its kind, in place.
    if (const Word* w = s.word(a[1]); w != nullptr && s.direct_on) {
        // The slot may be missing or hold an empty pointer, so both are tested before it is
        // dereferenced. If TakeWord declines, the general path below starts afresh.
        const RegisterPtr* t = s.memory.held_register(a[0]);
        if (t != nullptr && *t && TakeWord(**t, w->kind, w->value)) {
            return done(s, op::DISPER, a);
        }
    }
    // The target is read as an operand and is also the destination, which is why a[0] is looked up
    // here with the value.
    auto sv = s.getSymmetricValues(a[0], a[1]);
    if (!sv) {
        return s.fail(0, std::move(sv.error()));
    }
    Register& target = *sv->first;
    Register& value = *sv->second;
    if (target.as_storable() != nullptr) {
        Dispersable* d = value.as_dispersable();
        if (d == nullptr) {
            return not_implemented(s, "dispersable", a[1]);
        }
        if (Exception e = d->Disperse(target)) {
            return s.fail(0, *e);
        }
        // Disperse has already changed the object; the set puts the same one back. The move shifts
        // just the pointer, so target still refers to a live object.
        s.set(a[0], std::move(sv->first));
    } else if (target.as_memorable() != nullptr && value.as_memorable() != nullptr &&
               target.Type()->kind() == datatypes::Kind::Primitive) {
        // With a memory primitive as target there is no storage form to fill, so the register is
        // simply given a copy of the value.
        s.set(a[0], value.as_memorable()->Copy());
    } else {
        return not_implemented(s, "storable", a[0]);
    }
    return done(s, op::DISPER, a);
}

Continuation opGATHER(Callscope& s, Args a) {
    // A storage bool, u64 or i64 gathers as its word.
    if (const RegisterPtr* r = s.memory.held_register(a[1]); r != nullptr && *r && s.direct_on) {
        if (const auto w = stored_word_in(**r)) {
            s.memory.set_word(a[0], w->kind, w->value);
            return done(s, op::GATHER, a);
        }
    }
    // Held by value, since a[0] may be the same register as a[1] and the set would then drop the
    // last pointer to the object being read.
    RegisterPtr v = s.reg(a[1]);
    if (Gatherable* g = v->as_gatherable()) {
        auto r = g->Gather();
        if (!r) {
            return s.fail(0, *r.error());
        }
        s.set(a[0], std::move(*r));
    } else if (const Memorable* mv = v->as_memorable();
               mv != nullptr && v->Type()->kind() == datatypes::Kind::Primitive) {
        // A primitive that is already in memory has nothing to gather and is copied, so GATHER
        // accepts both forms. Other memory values are refused.
        s.set(a[0], mv->Copy());
    } else {
        return not_implemented(s, "gatherable", a[1]);
    }
    return done(s, op::GATHER, a);
}

Continuation opSWEEP(Callscope& s, Args a) {
    RegisterPtr v = s.reg(a[0]);
    Storable* st = v->as_storable();
    if (st == nullptr) {
        return not_implemented(s, "storable", a[0]);
    }
    // Tested before Sweep is called, so a map entry is refused with nothing changed.
    if (st->StorageDomain().entry) {
        return s.fail(0, ExceptSweepEntry);
    }
    if (Exception e = st->Sweep()) {
        return s.fail(0, *e);
    }
    s.set(a[0], std::move(v));
    return done(s, op::SWEEP, a);
}

// DUMP and STORE differ in one flag: both end the borrow, but STORE writes the value first and
// tells ReleaseStorable that it did.
template <uint8_t Code> Continuation end_borrow(Callscope& s, Args a) {
    constexpr bool write = Code == op::STORE;
    Register& v = *s.reg(a[0]);
    Storable* st = v.as_storable();
    if (st == nullptr) {
        return not_implemented(s, "storable", a[0]);
    }
    // The release does not use the action here, so a machine without one passes this check.
    if (!bound(s, false)) {
        return s.fail(0, ExceptInternalError);
    }
    // The write comes before the release. If Store fails, the function returns without reaching
    // ReleaseStorable, so this instruction has not ended the borrow.
    if (write) {
        if (Exception e = st->Store()) {
            return s.fail(0, *e);
        }
    }
    // Writing into another actor's storage needs the owner's consent for the action.
    if (auto e = s.machine.ReleaseStorable(v, write)) {
        return s.fail(0, std::move(*e));
    }
    return done(s, Code, a);
}

Continuation opASSET(Callscope& s, Args a) {
    if (!bound(s)) {
        return s.fail(0, ExceptInternalError);
    }
    Machine& m = s.machine;
    // The kind of the running code is checked before the definition is looked up, so code that is
    // no asset gets the access exception and not the one for a missing definition.
    if (m.code()->Kind() != static_cast<uint8_t>(ArtifactKind::Asset)) {
        return s.fail(0, ExceptAssetsNotAccessible);
    }
    const AssetDef* def = m.lookupAssetDef();
    if (def == nullptr) {
        return s.fail(0, ExceptAssetDefNotFound);
    }
    s.set(a[0], std::make_shared<MemoryAsset>(def->AssetID));
    return done(s, op::ASSET, a);
}

} // namespace

// The opcode given to each template both selects its branch and is passed to done, so the name and
// the argument in an entry must agree.
ULVO_083_HANDLER(EMIT, opEMIT)
ULVO_083_HANDLER(LLOAD, own_load<op::LLOAD>)
ULVO_083_HANDLER(ALOAD, own_load<op::ALOAD>)
ULVO_083_HANDLER(XLLOAD, extern_load<op::XLLOAD>)
ULVO_083_HANDLER(XALOAD, extern_load<op::XALOAD>)
ULVO_083_HANDLER(DISPER, opDISPER)
ULVO_083_HANDLER(GATHER, opGATHER)
ULVO_083_HANDLER(SWEEP, opSWEEP)
ULVO_083_HANDLER(DUMP, end_borrow<op::DUMP>)
ULVO_083_HANDLER(STORE, end_borrow<op::STORE>)
ULVO_083_HANDLER(ASSET, opASSET)

} // namespace ulvo::runtime::v083
