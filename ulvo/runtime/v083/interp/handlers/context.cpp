// The meters and the running action's context.

#include "ulvo/runtime/v083/interp/handlers/support.h"

namespace ulvo::runtime::v083 {

namespace {

using namespace handler_support;

// --- effort ------------------------------------------------------------------------------

// The effort meter of the running call's context; a machine run outside a runtime call
// answers from its own meter.
EffortMeter* context_effort(Callscope& s) {
    // Null comes back when there is no runtime, no running call or no meter in its context; both
    // callers then turn to the machine's own meter.
    Runtime* rt = s.machine.runtime();
    CallContext* c = rt != nullptr ? rt->callContext() : nullptr;
    return c != nullptr ? c->EffortMeter() : nullptr;
}

Continuation opEFFCAP(Callscope& s, Args a) {
    // The answer when neither meter exists: the largest u64, 18446744073709551615, rather than a
    // failure.
    uint64_t v = std::numeric_limits<uint64_t>::max();
    if (EffortMeter* e = context_effort(s)) {
        v = e->EffortLimit();
    } else if (Meter* m = s.machine.meter()) {
        v = m->limits().effort;
    }
    s.set(a[0], MemoryU64::make(v));
    return done(s, op::EFFCAP, a);
}

Continuation opEFFAVL(Callscope& s, Args a) {
    // The same order of meters as EFFCAP, so the two opcodes answer from the same source, but this
    // one reads what is left instead of the limit.
    uint64_t v = std::numeric_limits<uint64_t>::max();
    if (EffortMeter* e = context_effort(s)) {
        v = e->EffortAvailable();
    } else if (Meter* m = s.machine.meter()) {
        v = m->EffortAvailable();
    }
    s.set(a[0], MemoryU64::make(v));
    return done(s, op::EFFAVL, a);
}

// --- volume and context ------------------------------------------------------------------

// The 32 bytes of the identifier in register r (converted by its type's __id__).
std::optional<Continuation> id_at(Callscope& s, uint8_t r, Bytes32& out) {
    // An empty return means success here and in the helpers below; a filled one is the failure the
    // handler must return at once. `out` is written only on success.
    auto v = s.callMethodID(r);
    if (!v) {
        return s.fail(0, std::move(v.error()));
    }
    out = (*v)->as_identifier()->Value();
    return std::nullopt;
}

// The pure view of the actor with the identifier.
std::optional<Continuation> pure_actor(Callscope& s, const Bytes32& id,
                                       std::shared_ptr<Actor>& out) {
    auto a = s.machine.FindActor(2, id);
    if (!a) {
        return s.fail(0, std::move(a.error()));
    }
    out = std::move(*a);
    return std::nullopt;
}

// The identifier in register r and its actor's pure view.
std::optional<Continuation> actor_at(Callscope& s, uint8_t r, std::shared_ptr<Actor>& out) {
    Bytes32 id{};
    // A failed conversion is passed on as it is, and no actor is looked up.
    if (auto f = id_at(s, r, id)) {
        return f;
    }
    return pure_actor(s, id, out);
}

// The identifiers in registers r and q, both read before either actor is looked up.
std::optional<Continuation> actor_pair(Callscope& s, uint8_t r, uint8_t q,
                                       std::shared_ptr<Actor>& x, std::shared_ptr<Actor>& y) {
    // The order decides which error is seen: if r names an unknown actor and q cannot be
    // converted, the conversion error of q is reported.
    Bytes32 a{}, b{};
    if (auto f = id_at(s, r, a)) {
        return f;
    }
    if (auto f = id_at(s, q, b)) {
        return f;
    }
    if (auto f = pure_actor(s, a, x)) {
        return f;
    }
    return pure_actor(s, b, y);
}

// An actor the host registered, as opposed to a spawned logic's own actor.
bool registered(Machine& m, const Bytes32& id) {
    Runtime* rt = m.runtime();
    // Both lookups are needed: a logic's identifier may be found as an actor too, and finding a
    // machine for it rules it out. Without a runtime nothing counts as registered.
    return rt != nullptr && rt->FindActor(id).has_value() && !rt->FindMachine(id).has_value();
}

Continuation opVOLRES(Callscope& s, Args a) {
    std::shared_ptr<Actor> x, y;
    // a[2] and a[3] name the actors, a[0] and a[1] take the results. Both inputs are read before
    // anything is written, so an output may reuse an input's register.
    if (auto f = actor_pair(s, a[2], a[3], x, y)) {
        return *f;
    }
    Runtime* rt = s.machine.runtime();
    StorageMeter* meter =
        rt != nullptr && rt->callContext() != nullptr ? rt->callContext()->StorageMeter() : nullptr;
    // Unlike the effort opcodes there is no fallback: without a storage meter in the call context
    // the opcode fails.
    if (meter == nullptr) {
        return s.fail(0, *ExceptMissingStorageMeter);
    }
    auto b = meter->StorageResult(x->Identifier(), y->Identifier());
    if (!b) {
        return s.fail(0, builtin_exceptionf(Builtin::CallFailure, "storage metering error: %v",
                                            b.error().message()));
    }
    s.set(a[0], MemoryU64::make(b->added));
    s.set(a[1], MemoryU64::make(b->removed));
    return done(s, op::VOLRES, a);
}

Continuation opVOLPAY(Callscope& s, Args a) {
    Register& v = *s.reg(a[0]);
    // Only a value that can be stored has a storage domain, and so a slot whose payer can be set.
    Storable* st = v.as_storable();
    if (st == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::NotImplemented, "does not implement %v: $%v",
                                            "storable", a[0]));
    }
    Slot* slot = st->StorageDomain().slot;
    const auto& self = s.machine.LogicActor();
    // The cast of a null slot is null as well, so the test below stops before slot->Identifier()
    // is reached; the order of its three conditions matters for that.
    auto* internal = dynamic_cast<InternalSlot*>(slot);
    // The slot must be an internal one and belong to the running logic: a logic cannot set the
    // payer for another's storage.
    if (internal == nullptr || !self || slot->Identifier() != self->Identifier()) {
        return s.fail(0, ExceptNotLogicSlot);
    }
    Bytes32 payer{};
    if (auto f = id_at(s, a[1], payer)) {
        return *f;
    }
    // The logic may name itself without further checks. Another payer must exist, have signed and
    // be registered, tested in that order.
    if (payer != self->Identifier()) {
        auto actor = s.machine.FindActor(2, payer);
        if (!actor) {
            return s.fail(0, std::move(actor.error()));
        }
        if (!(*actor)->HasSigned()) {
            return s.fail(0, ExceptPayerHasNotSigned);
        }
        // A signature is not enough: an actor that belongs to a logic is refused even when
        // HasSigned is true.
        if (!registered(s.machine, payer)) {
            return s.fail(0, ExceptPayerCannotBeLogic);
        }
    }
    // Set only after every check has passed, so a failure leaves the slot's payer as it was.
    internal->SetPayer(payer);
    return done(s, op::VOLPAY, a);
}

Continuation opACNPARAM(Callscope& s, Args a) {
    // The name is converted before the action is looked at, so a bad name is reported even where
    // there is no action.
    auto name = s.callMethodStr(a[1]);
    if (!name) {
        return s.fail(0, std::move(name.error()));
    }
    const auto& action = s.machine.action();
    if (!action) {
        return s.fail(0, ExceptMachineNoAction);
    }
    auto it = action->Parameters().find(std::string((*name)->as_string()->Value()));
    // Only a missing name fails; a parameter that is present but empty gives an empty bytes
    // register.
    if (it == action->Parameters().end()) {
        return s.fail(0, ExceptParameterNotFound);
    }
    s.set(a[0], MemoryBytes::make(it->second));
    return done(s, op::ACNPARAM, a);
}

Continuation opACRPARAM(Callscope& s, Args a) {
    std::shared_ptr<Actor> actor;
    // The actor is resolved before the name in a[2] is read, so an unknown actor is reported ahead
    // of a bad name.
    if (auto f = actor_at(s, a[1], actor)) {
        return *f;
    }
    auto name = s.callMethodStr(a[2]);
    if (!name) {
        return s.fail(0, std::move(name.error()));
    }
    auto p = actor->ParameterGet(std::string((*name)->as_string()->Value()));
    // Whatever left p without a value is reported as a parameter that was not found.
    if (!p) {
        return s.fail(0, ExceptParameterNotFound);
    }
    s.set(a[0], MemoryBytes::make(std::move(*p)));
    return done(s, op::ACRPARAM, a);
}

Continuation opACREXIST(Callscope& s, Args a) {
    Bytes32 id{};
    if (auto f = id_at(s, a[1], id)) {
        return *f;
    }
    // An unknown identifier is an answer, not a failure: the result is false, as it is for a
    // logic's identifier. Only the conversion of a[1] can fail here.
    s.set(a[0], MemoryBool::make(registered(s.machine, id)));
    return done(s, op::ACREXIST, a);
}

Continuation opACRSIGN(Callscope& s, Args a) {
    std::shared_ptr<Actor> actor;
    if (auto f = actor_at(s, a[1], actor)) {
        return *f;
    }
    // The lookup above may also find a logic's actor; that is turned down here as not found. A
    // registered actor that has not signed gives false instead of failing.
    if (!registered(s.machine, actor->Identifier())) {
        return s.fail(0, *ExceptActorNotFound(actor->Identifier()));
    }
    s.set(a[0], MemoryBool::make(actor->HasSigned()));
    return done(s, op::ACRSIGN, a);
}

// LOGIC, ORIGIN, CALLER and ACTIONID: an identity of the running call.
template <uint8_t Code> Continuation identity(Callscope& s, Args a) {
    Machine& m = s.machine;
    Bytes32 id{};
    if constexpr (Code == op::LOGIC) {
        // Without a logic actor, LOGIC stores an identifier of 32 zero bytes. The other three
        // codes fail when there is no action to read from.
        if (m.LogicActor()) {
            id = m.LogicActor()->Identifier();
        }
    } else {
        if (!m.action()) {
            return s.fail(0, ExceptMachineNoAction);
        }
        if constexpr (Code == op::ORIGIN) {
            id = m.action()->Origin();
        } else if constexpr (Code == op::CALLER) {
            id = m.action()->Caller();
        } else {
            // The last branch takes any remaining code, so ACTIONID is the only other one this may
            // be instantiated for.
            id = m.action()->Identifier();
        }
    }
    s.set(a[0], MemoryIdentifier::make(id));
    return done(s, Code, a);
}

Continuation opXBIND(Callscope& s, Args a) {
    auto p = s.getAsPointer(a[1]);
    if (!p) {
        return s.fail(0, std::move(p.error()));
    }
    // The definition is found before either actor is read, so a wrong pointer is reported first.
    auto def = s.machine.lookupExternDef(*p);
    if (!def) {
        return s.fail(0, builtin_exceptionf(Builtin::ReferenceNotFound, "extern %#v not found: %v",
                                            *p, def.error().message()));
    }
    std::shared_ptr<Actor> logic, origin;
    if (auto f = actor_pair(s, a[2], a[3], logic, origin)) {
        return *f;
    }
    // Both actors must exist, but only the origin, from a[3], must have signed and be registered;
    // the logic from a[2] is only looked up.
    if (!origin->HasSigned()) {
        return s.fail(0, builtin_exceptionf(Builtin::AccessError,
                                            "missing signature of extern origin actor"));
    }
    if (!registered(s.machine, origin->Identifier())) {
        return s.fail(0, ExceptCannotBindLogic);
    }
    // The register gets the interface and the two identifiers, not the actors found above. Nothing
    // is called yet: CALLX takes this value later and looks the origin up again.
    s.set(a[0], std::make_shared<MemoryExtern>((*def)->Interface(), logic->Identifier(),
                                               origin->Identifier()));
    return done(s, op::XBIND, a);
}

Continuation opTIMESTAMP(Callscope& s, Args a) {
    Runtime* rt = s.machine.runtime();
    // Outside a runtime the timestamp is 0, with no failure to tell it apart from a real 0.
    s.set(a[0], MemoryU64::make(rt != nullptr ? rt->timestamp() : 0));
    return done(s, op::TIMESTAMP, a);
}

} // namespace

// LOGIC, ORIGIN, ACTIONID and CALLER are instances of the one identity template, so a change there
// reaches all four.
ULVO_083_HANDLER(EFFCAP, opEFFCAP)
ULVO_083_HANDLER(EFFAVL, opEFFAVL)
ULVO_083_HANDLER(VOLRES, opVOLRES)
ULVO_083_HANDLER(VOLPAY, opVOLPAY)
ULVO_083_HANDLER(ACNPARAM, opACNPARAM)
ULVO_083_HANDLER(ACRPARAM, opACRPARAM)
ULVO_083_HANDLER(ACREXIST, opACREXIST)
ULVO_083_HANDLER(LOGIC, identity<op::LOGIC>)
ULVO_083_HANDLER(ORIGIN, identity<op::ORIGIN>)
ULVO_083_HANDLER(ACTIONID, identity<op::ACTIONID>)
ULVO_083_HANDLER(TIMESTAMP, opTIMESTAMP)
ULVO_083_HANDLER(XBIND, opXBIND)
ULVO_083_HANDLER(CALLER, identity<op::CALLER>)
ULVO_083_HANDLER(ACRSIGN, opACRSIGN)

} // namespace ulvo::runtime::v083
