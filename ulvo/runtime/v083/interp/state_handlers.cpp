// The event, storage and asset instructions: EMIT, the state loads that borrow a slot of an
// actor's storage, the storage-value instructions that move values in and out of it and end
// the borrow, and ASSET. Every failure costs 0 and writes no register.

#include <algorithm>

#include "ulvo/runtime/v083/interp/effort.h"
#include "ulvo/runtime/v083/interp/machine.h"
#include "ulvo/runtime/v083/primitive.h"
#include "ulvo/runtime/v083/state/runtime.h"

namespace ulvo::runtime::v083 {

namespace {

using Args = std::span<const uint8_t>;

namespace op {
// These values are the indexes AddStateHandlers uses, and own_load, extern_load and end_borrow
// also take one as template argument to pick their variant at compile time.
inline constexpr uint8_t EMIT = 142, LLOAD = 144, ALOAD = 145, XLLOAD = 147, XALOAD = 148,
                         DISPER = 155, GATHER = 156, SWEEP = 157, DUMP = 158, STORE = 159,
                         ASSET = 160;
}

// Fills the placeholders of a format with the given arguments. Use it where the text names a
// register or a field; fixed below serves text that is already complete.
Untraced exceptf(Builtin k, std::string_view fmt, const auto&... a) {
    return new_exceptionf(builtin_name(k), fmt, a...);
}

// Takes the text exactly as given and looks for no placeholders in it, so a message that came from
// elsewhere, as in opEMIT, can pass through even if it contains a percent sign.
Untraced fixed(Builtin k, std::string text) {
    return Untraced{builtin_name(k), std::move(text), false};
}

// The constants from here on are built once and reused. Handlers give them straight to fail, while
// helpers that return an error to their caller wrap them with share.
const Untraced ExceptNoAccess = fixed(Builtin::AccessError, "actor doesn't have access to storage");
const Untraced ExceptLogicActorState =
    fixed(Builtin::AccessError, "accessing actor state of different logic is not allowed");
const Untraced ExceptStoreNotAllowed =
    fixed(Builtin::AccessError, "actor is not allowed to write into other actor's storage");
const Untraced ExceptLogicStateNotDefined =
    fixed(Builtin::ReferenceNotFound, "logic state not defined");
const Untraced ExceptActorStateNotDefined =
    fixed(Builtin::ReferenceNotFound, "actor state not defined");
const Untraced ExceptAssetsNotAccessible = fixed(Builtin::AccessError, "assets are not accessible");
const Untraced ExceptAssetDefNotFound =
    fixed(Builtin::ReferenceNotFound, "asset definition not found");
const Untraced ExceptSweepEntry =
    fixed(Builtin::AccessError, "map entries cannot be swept: remove the key with DELKEY");

// The last step of each successful handler. The effort is worked out from the opcode and the
// operand bytes, so it is charged only once the work has succeeded.
Continuation done(Callscope& s, uint8_t code, Args a) {
    return Continuation::ok(s.effort(code, a));
}

// The placeholder order is capability first, then register number: what "storable" and r 3 give is
// "does not implement storable: $3".
Continuation not_implemented(Callscope& s, const char* what, uint8_t r) {
    return s.fail(0, exceptf(Builtin::NotImplemented, "does not implement %v: $%v", what, r));
}

template <class T> using Found = tl::expected<T, Exception>;

// A decoded element of the logic, charged on first use; null when anything fails.
const DecodedElement* element(Machine& m, RuntimeLogic& logic, std::optional<uint64_t> index) {
    // An empty index means the artifact's lookup named no such element, so this is an ordinary
    // outcome and nothing is charged.
    if (!index) {
        return nullptr;
    }
    auto it = logic.elements.find(*index);
    if (it == logic.elements.end()) {
        const ArtifactElement* e = logic.artifact->GetElement(*index);
        // The order matters: the size is read only after the null test, and the effort is metered
        // before decoding, so a refused charge stops the work. Callers see one null for an absent
        // element, a refused charge and a failed decode, and report all three as "not defined" or
        // "not found".
        if (e == nullptr || !m.meterComputeOp(element_decode_effort(e->Data.size()))) {
            return nullptr;
        }
        auto d = DecodeElement(*e);
        if (!d) {
            return nullptr;
        }
        // Only a successful decode is kept. Later calls find it in the map and skip the charge,
        // whereas an element that failed to decode is metered again on the next attempt.
        it = logic.elements.emplace(*index, std::move(*d)).first;
    }
    return &it->second;
}

// The logic (0) or actor (1) state definition of a logic.
const StateDef* state_def(Machine& m, RuntimeLogic& logic, int kind) {
    const ArtifactPtr& art = logic.artifact;
    const DecodedElement* e =
        element(m, logic, kind == 0 ? art->LookupLogicState() : art->LookupActorState());
    // An element that decoded to something other than a state definition also comes back as null.
    return e != nullptr ? std::get_if<StateDef>(e) : nullptr;
}

// The actor in the form the level asks for: 0 dynamic, 1 static, else pure.
Found<ActorPtr> find_actor(Machine& m, int64_t level, const Bytes32& id) {
    ActorPtr a;
    // The running logic's own actor is taken from the machine, so the runtime is asked only about
    // others. Here m.logic is the logic of the machine passed in, which for an extern load is the
    // other logic's machine.
    if (m.logic->actor->Identifier() == id) {
        a = m.logic->actor;
    } else {
        auto f = m.runtime->FindActor(id);
        if (!f) {
            return tl::unexpected(std::move(f.error()));
        }
        a = std::move(*f);
    }
    // The level conversions can fail, and map passes such an error on unchanged while turning a
    // success into the common ActorPtr. The pure form below has no failure path.
    if (level == 0) {
        return a->AsDynamicActor().map([](auto d) { return ActorPtr(std::move(d)); });
    }
    if (level == 1) {
        return a->AsStaticActor().map([](auto d) { return ActorPtr(std::move(d)); });
    }
    return ActorPtr(a->AsPureActor());
}

// Borrows the owner's persistent slot for (scope, payer) on the reading machine and binds a
// storage value of the type to it.
Found<RegisterPtr> read_storable(Machine& reader, uint8_t slot, const DatatypePtr& type,
                                 int64_t level, const Bytes32& owner, const Bytes32& scope,
                                 const Bytes32& payer) {
    // Level 2 grants no storage access, so it is refused before the actor is even looked up.
    if (level == 2) {
        return tl::unexpected(share(ExceptNoAccess));
    }
    auto actor = find_actor(reader, level, owner);
    if (!actor) {
        return tl::unexpected(std::move(actor.error()));
    }
    // An owner that is the actor of some logic machine in this runtime may be opened only by that
    // logic's own machine. With machines for logics A and B, a reader for A can open A's actor or
    // an actor that belongs to no machine, but not B's.
    const auto& all = reader.runtime->machines();
    const bool logic_actor = std::any_of(
        all.begin(), all.end(), [&](const auto& l) { return l->actor->Identifier() == owner; });
    if (logic_actor && owner != reader.logic->actor->Identifier()) {
        return tl::unexpected(share(ExceptLogicActorState));
    }
    return (*actor)->NewPersistentStorageRegister(scope, slot, type, payer);
}

// Whether the machine runs inside a runtime call (and, unless only a release is asked for,
// with an action); the state instructions need one.
bool bound(const Callscope& s, bool action = true) {
    // DUMP and STORE pass false for the action, since dropping a borrow never consults it and
    // release tests it itself before a write to another actor.
    const Machine& m = s.machine;
    return m.runtime != nullptr && m.logic != nullptr && (!action || m.action != nullptr);
}

// The identifier is returned by value, so it does not change when the handler later writes its
// target register, even if that is the same register r.
Found<Bytes32> identifier(Callscope& s, uint8_t r) {
    auto id = s.callMethodID(r);
    if (!id) {
        return tl::unexpected(share(id.error()));
    }
    return (*id)->as_identifier()->Value();
}

// Shared ending of the four loads. Register a[0] is written only when the borrow succeeded, so a
// failed load leaves its old value there.
Continuation loaded(Callscope& s, Args a, uint8_t code, Found<RegisterPtr> r) {
    if (!r) {
        return s.fail(0, *r.error());
    }
    s.set(a[0], std::move(*r));
    return done(s, code, a);
}

// LLOAD and ALOAD: a field of the running logic's own logic or actor state.
template <uint8_t Code> Continuation own_load(Callscope& s, Args a) {
    // LLOAD reads its operands as target, slot; ALOAD as target, identifier register, slot.
    constexpr bool actor = Code == op::ALOAD;
    if (!bound(s)) {
        return s.fail(0, ExceptInternalError);
    }
    Machine& m = s.machine;
    const StateDef* def = state_def(m, *m.logic, actor ? 1 : 0);
    if (def == nullptr) {
        return s.fail(0, actor ? ExceptActorStateNotDefined : ExceptLogicStateNotDefined);
    }
    const uint8_t slot = actor ? a[2] : a[1];
    // A definition may carry no field list, which counts as having no slots. A slot with no field
    // is then reported as out of bounds.
    const datatypes::TypeField* f = def->fields ? def->fields->at(slot) : nullptr;
    if (f == nullptr) {
        return s.fail(0, exceptf(Builtin::AccessError, "%v: out of bounds",
                                 actor ? "actor state field" : "logic state field"));
    }
    if (s.access == nullptr) {
        return s.fail(0, ExceptNoAccess);
    }
    // For logic state the logic's actor is both owner and scope, and the action's origin is the
    // payer. For actor state the named actor is owner and payer, while the logic's actor is the
    // scope, which keeps the state of different logics in one actor apart.
    const Bytes32& own = m.logic->actor->Identifier();
    if (!actor) {
        return loaded(
            s, a, Code,
            read_storable(m, slot, f->Type, s.access->Logic, own, own, m.action->Origin()));
    }
    auto id = identifier(s, a[1]);
    if (!id) {
        return s.fail(0, *id.error());
    }
    return loaded(s, a, Code, read_storable(m, slot, f->Type, s.access->Origin, *id, own, *id));
}

// XLLOAD and XALOAD: a field of another logic's state, through the extern value bound to it.
template <uint8_t Code> Continuation extern_load(Callscope& s, Args a) {
    constexpr bool actor = Code == op::XALOAD;
    if (!bound(s)) {
        return s.fail(0, ExceptInternalError);
    }
    // XLLOAD operands are target, extern, slot; XALOAD has an identifier register between extern
    // and slot. The cast yields null for any other kind of value.
    const auto* ext = dynamic_cast<const MemoryExtern*>(s.reg(a[1]).get());
    if (ext == nullptr) {
        return s.fail(0, exceptf(Builtin::TypeError, "not a %v: $%v", "extern", a[1]));
    }
    const auto& type = static_cast<const datatypes::ExternInterface&>(*ext->Type());
    const datatypes::TypeFieldsPtr& list = actor ? type.actor_state() : type.logic_state();
    if (!list || !list->present()) {
        return s.fail(0, actor ? ExceptActorStateNotDefined : ExceptLogicStateNotDefined);
    }
    // The slot counts in the extern's declared interface, not in the other logic's real layout. It
    // is translated through the field name further down.
    const uint8_t slot = actor ? a[3] : a[2];
    const datatypes::TypeField* f = list->at(slot);
    if (f == nullptr) {
        return s.fail(
            0, exceptf(Builtin::AccessError, "%v: out of bounds", "extern logic state field"));
    }
    Machine& m = s.machine;
    const Bytes32& target = ext->Identifier();
    // Only the existence of the target matters here; the pure actor that is found is dropped.
    if (auto found = find_actor(m, 2, target); !found) {
        return s.fail(0, *found.error());
    }
    auto logic = m.runtime->FindMachine(target);
    if (!logic) {
        return s.fail(0, *logic.error());
    }
    // From here the other logic's machine does the reading, so the effort of decoding its state
    // definition is metered there.
    Machine& reader = *(*logic)->machine;
    const StateDef* def = state_def(reader, **logic, actor ? 1 : 0);
    if (def == nullptr) {
        return s.fail(0, actor ? ExceptActorStateNotDefined : ExceptLogicStateNotDefined);
    }
    // Interface and logic may order their fields differently, so the name links them. If the
    // interface has a field at slot 0 and the logic defines that name at slot 3, slot 3 is
    // borrowed.
    auto own = def->fields ? def->fields->slot_of(f->Name) : std::nullopt;
    if (!own) {
        return s.fail(0,
                      exceptf(Builtin::ReferenceNotFound, "%v not found on logic state", f->Name));
    }
    if (s.access == nullptr) {
        return s.fail(0, ExceptNoAccess);
    }
    // The floor of 1 means foreign state is never opened in dynamic form: level 0 becomes 1, 1
    // stays, and 2 stays and is refused by read_storable.
    const int64_t level = std::max<int64_t>(s.access->Actors, 1);
    // The other machine may not have run yet in this runtime.
    reader.runtime = m.runtime;
    // Must be set before read_storable, which compares the owner with reader.logic's actor. With
    // the target logic in place its own state passes that test.
    reader.logic = *logic;
    if (!actor) {
        return loaded(
            s, a, Code,
            read_storable(reader, *own, f->Type, level, target, target, m.action->Origin()));
    }
    auto id = identifier(s, a[2]);
    if (!id) {
        return s.fail(0, *id.error());
    }
    return loaded(s, a, Code, read_storable(reader, *own, f->Type, level, *id, target, *id));
}

Continuation opEMIT(Callscope& s, Args a) {
    if (!bound(s)) {
        return s.fail(0, ExceptInternalError);
    }
    auto id = identifier(s, a[0]);
    if (!id) {
        return s.fail(0, *id.error());
    }
    const auto* msg = dynamic_cast<const EventMessage*>(s.reg(a[1]).get());
    if (msg == nullptr) {
        return s.fail(0, exceptf(Builtin::TypeError, "not a %v: $%v", "event", a[1]));
    }
    Machine& m = s.machine;
    // The pure form is enough, as only the actor's identifier is used; an unknown actor fails
    // here, before anything is emitted.
    auto actor = find_actor(m, 2, *id);
    if (!actor) {
        return s.fail(0, *actor.error());
    }
    auto r = m.runtime->Emit(msg->message(), m.logic->actor->Identifier(), (*actor)->Identifier());
    if (!r) {
        return s.fail(0, fixed(Builtin::RuntimeFailure, r.error().message()));
    }
    return done(s, op::EMIT, a);
}

Continuation opDISPER(Callscope& s, Args a) {
    auto sv = s.getSymmetricValues(a[0], a[1]);
    if (!sv) {
        return s.fail(0, std::move(sv.error()));
    }
    Register& target = *sv->first;
    Register& value = *sv->second;
    // A storage target receives the value through Disperse, and the register is set only after
    // that succeeds. If both sides are in memory, only primitives are accepted.
    if (target.as_storable() != nullptr) {
        Dispersable* d = value.as_dispersable();
        if (d == nullptr) {
            return not_implemented(s, "dispersable", a[1]);
        }
        if (Exception e = d->Disperse(target)) {
            return s.fail(0, *e);
        }
        s.set(a[0], std::move(sv->first));
    } else if (target.as_memorable() != nullptr && value.as_memorable() != nullptr &&
               target.Type()->kind() == datatypes::Kind::Primitive) {
        // A copy, so the two registers do not end up sharing one object.
        s.set(a[0], value.as_memorable()->Copy());
    } else {
        return not_implemented(s, "storable", a[0]);
    }
    return done(s, op::DISPER, a);
}

Continuation opGATHER(Callscope& s, Args a) {
    RegisterPtr v = s.reg(a[1]);
    // Values that can gather produce their memory form. A primitive already in memory is copied
    // instead, so the same instruction works on both; other values are refused.
    if (Gatherable* g = v->as_gatherable()) {
        auto r = g->Gather();
        if (!r) {
            return s.fail(0, *r.error());
        }
        s.set(a[0], std::move(*r));
    } else if (const Memorable* mv = v->as_memorable();
               mv != nullptr && v->Type()->kind() == datatypes::Kind::Primitive) {
        s.set(a[0], mv->Copy());
    } else {
        return not_implemented(s, "gatherable", a[1]);
    }
    return done(s, op::GATHER, a);
}

Continuation opSWEEP(Callscope& s, Args a) {
    // The shared pointer keeps the value alive while st points into it. It is moved back into the
    // register at the end, after the last use of st.
    RegisterPtr v = s.reg(a[0]);
    Storable* st = v->as_storable();
    if (st == nullptr) {
        return not_implemented(s, "storable", a[0]);
    }
    // Tested before Sweep so that a map entry is left untouched.
    if (st->StorageDomain().entry) {
        return s.fail(0, ExceptSweepEntry);
    }
    if (Exception e = st->Sweep()) {
        return s.fail(0, *e);
    }
    s.set(a[0], std::move(v));
    return done(s, op::SWEEP, a);
}

// Ends the borrow of the storable's slot, with saving when `write`. Writing into storage of
// an actor other than the running logic's own needs the owner's consent for the action.
Exception release(Machine& m, Storable& st, bool write) {
    // The cast gives null both for a storable with no slot and for a slot of another kind, and
    // either counts as not borrowed.
    const auto* slot = dynamic_cast<const InternalSlot*>(st.StorageDomain().slot);
    if (slot == nullptr) {
        return ExceptSlotNotBorrowed;
    }
    const Bytes32 owner = slot->Identifier();
    // Saving needs the dynamic form of the owner, while giving the slot back unsaved needs only
    // the static one.
    auto actor = find_actor(m, write ? 0 : 1, owner);
    if (!actor) {
        return actor.error();
    }
    // The logic's own storage needs no consent. For another actor the owner is asked about this
    // slot's root together with the action's caller and origin; a check that fails is an internal
    // error, a plain no is a refusal.
    if (write && owner != m.logic->actor->Identifier()) {
        // Without an action nobody can have granted the write.
        if (m.action == nullptr) {
            return share(ExceptStoreNotAllowed);
        }
        auto allowed =
            (*actor)->AllowsDynamicAccess(slot->Root(), m.action->Caller(), m.action->Origin());
        if (!allowed) {
            return share(ExceptInternalError);
        }
        if (!*allowed) {
            return share(ExceptStoreNotAllowed);
        }
    }
    return (*actor)->ReleaseStorable(st, write);
}

// DUMP gives the slot back without saving, STORE first writes the value into it.
template <uint8_t Code> Continuation end_borrow(Callscope& s, Args a) {
    constexpr bool write = Code == op::STORE;
    RegisterPtr v = s.reg(a[0]);
    Storable* st = v->as_storable();
    if (st == nullptr) {
        return not_implemented(s, "storable", a[0]);
    }
    if (!bound(s, false)) {
        return s.fail(0, ExceptInternalError);
    }
    if (write) {
        // Store comes before release because release ends the borrow. If it fails the handler
        // returns at once and the slot stays borrowed.
        if (Exception e = st->Store()) {
            return s.fail(0, *e);
        }
    }
    if (Exception e = release(s.machine, *st, write)) {
        return s.fail(0, *e);
    }
    return done(s, Code, a);
}

Continuation opASSET(Callscope& s, Args a) {
    if (!bound(s)) {
        return s.fail(0, ExceptInternalError);
    }
    Machine& m = s.machine;
    // Only logics built as assets have an asset definition to offer, so others are refused before
    // any element is decoded or metered.
    if (m.logic->artifact->Kind() != static_cast<uint8_t>(ArtifactKind::Asset)) {
        return s.fail(0, ExceptAssetsNotAccessible);
    }
    const DecodedElement* e = element(m, *m.logic, m.logic->artifact->LookupAsset());
    const AssetDef* def = e != nullptr ? std::get_if<AssetDef>(e) : nullptr;
    if (def == nullptr) {
        return s.fail(0, ExceptAssetDefNotFound);
    }
    s.set(a[0], std::make_shared<MemoryAsset>(def->AssetID));
    return done(s, op::ASSET, a);
}

} // namespace

// Fills only the entries of the opcodes above and leaves the rest of the table as it was. A new
// opcode needs both a constant and a row here.
void AddStateHandlers(HandlerTable& t) {
    t[op::EMIT] = opEMIT;
    t[op::LLOAD] = own_load<op::LLOAD>;
    t[op::ALOAD] = own_load<op::ALOAD>;
    t[op::XLLOAD] = extern_load<op::XLLOAD>;
    t[op::XALOAD] = extern_load<op::XALOAD>;
    t[op::DISPER] = opDISPER;
    t[op::GATHER] = opGATHER;
    t[op::SWEEP] = opSWEEP;
    t[op::DUMP] = end_borrow<op::DUMP>;
    t[op::STORE] = end_borrow<op::STORE>;
    t[op::ASSET] = opASSET;
}

} // namespace ulvo::runtime::v083
