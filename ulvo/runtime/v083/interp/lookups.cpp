// What the machine reaches through its runtime: actors by identifier, the state fields of
// their storage and the slots of state fields by name.

#include "ulvo/runtime/v083/interp/machine.h"
#include "ulvo/runtime/v083/state/accessor.h"
#include "ulvo/runtime/v083/state/actor.h"
#include "ulvo/runtime/v083/state/runtime.h"

namespace ulvo::runtime::v083 {

// Resolves actor identifiers, state slots and state field names for a running machine, trying the
// machine's own actor before asking the runtime. A level picks the form of an actor: 0 is dynamic,
// 1 static, and FindActor gives the pure form for the rest. ReadStorableField hands out a storage
// register through actorAt, and ReleaseStorable finds the owner again from the register's slot to
// give it back, so a value has to be borrowed before it can be released. Errors come back traced,
// while a miss in findActor is a null pointer.
Actor* Machine::findActor(const Bytes32& id) const {
    if (actor_ && same_key(actor_->Identifier(), id)) {
        return actor_.get();
    }
    return runtime_ != nullptr ? runtime_->actor_of(id) : nullptr;
}

tl::expected<std::shared_ptr<Actor>, Traced> Machine::FindActor(int64_t level, const Bytes32& id) {
    Actor* a = findActor(id);
    if (a == nullptr) {
        return tl::unexpected(trace(*ExceptActorNotFound(id)));
    }
    if (level == 0) {
        auto d = a->AsDynamicActor();
        if (!d) {
            return tl::unexpected(trace(*d.error()));
        }
        return std::shared_ptr<Actor>(std::move(*d));
    }
    if (level == 1) {
        auto s = a->AsStaticActor();
        if (!s) {
            return tl::unexpected(trace(*s.error()));
        }
        return std::shared_ptr<Actor>(std::move(*s));
    }
    // Levels other than 0 and 1 end here, negative ones included, and this form has no failure of
    // its own to report.
    return std::shared_ptr<Actor>(a->AsPureActor());
}

namespace {

// As Machine::actorAt, for any actor: out of the way of the machine's own.
[[gnu::noinline]] tl::expected<Actor*, Traced> actor_found(Machine& m, int64_t level,
                                                          const Bytes32& id,
                                                          std::shared_ptr<Actor>& made) {
    // A dynamic actor is its own dynamic form and a static one its own static form.
    if (Actor* a = m.findActor(id); a != nullptr && level < 2 && a->AccessLevel() == level) {
        return a;
    }
    auto f = m.FindActor(level, id);
    if (!f) {
        return tl::unexpected(std::move(f.error()));
    }
    // The form may have no other owner, so the caller's made keeps it alive: the raw pointer
    // returned is good only as long as made is. The short way above leaves made untouched.
    made = std::move(*f);
    return made.get();
}

} // namespace

tl::expected<Actor*, Traced> Machine::actorAt(int64_t level, const Bytes32& id,
                                              std::shared_ptr<Actor>& made) {
    // The machine's own actor, asked for at its own level as most loads and releases ask.
    if (actor_ && level < 2 && same_key(actor_->Identifier(), id) &&
        actor_->AccessLevel() == level) [[likely]] {
        return actor_.get();
    }
    return actor_found(*this, level, id, made);
}

namespace {

// Whether the identifier is some logic's own actor, and then whether it is this machine's.
bool foreign_logic_actor(const Machine& m, const Bytes32& id) {
    // The machine's own logic is ruled out first: the runtime's list may hold it too, and the loop
    // below would then call it foreign.
    if (m.LogicActor() && same_key(m.LogicActor()->Identifier(), id)) {
        return false;
    }
    if (m.runtime() == nullptr) {
        return false;
    }
    for (const auto& l : m.runtime()->machines()) {
        if (same_key(l->actor->Identifier(), id)) {
            return true;
        }
    }
    return false;
}

} // namespace

tl::expected<RegisterPtr, Traced> Machine::ReadStorableField(uint8_t slot, const DatatypePtr& type,
                                                             int64_t level, bool transient,
                                                             const StorageAddress& address,
                                                             const RegisterPtr* into) {
    // Turned away before the lookup, since FindActor would answer level 2 with a pure actor
    // instead of an error.
    if (level == 2) {
        return tl::unexpected(trace(ExceptNoAccess));
    }
    std::shared_ptr<Actor> made;
    auto actor = actorAt(level, address.actor, made);
    if (!actor) {
        return tl::unexpected(std::move(actor.error()));
    }
    // Tested only once the actor is found, so an unknown identifier fails as a missing actor and
    // not as another logic's state.
    if (foreign_logic_actor(*this, address.actor)) {
        return tl::unexpected(trace(ExceptLogicActorState));
    }
    // Only persistent storage has a payer; the transient form is opened without address.payer.
    auto r = transient ? (*actor)->NewTransientStorageRegister(address.logic, slot, type, into)
                       : (*actor)->NewPersistentStorageRegister(address.logic, slot, type,
                                                                address.payer, into);
    if (!r) {
        return tl::unexpected(trace(*r.error()));
    }
    return std::move(*r);
}

// An empty optional is success here and a value is the failure, the reverse of the tl::expected
// results around it.
std::optional<Traced> Machine::ReleaseStorable(Register& value, bool write) {
    Storable* storable = value.as_storable();
    if (storable == nullptr) {
        return trace(ExceptInternalError);
    }
    // Released already (a second STORE or DUMP of the same value).
    if (storable->StorageDomain().slot == nullptr) {
        return trace(*ExceptSlotNotBorrowed);
    }
    Slot& slot = *storable->StorageDomain().slot;
    const Bytes32& owner = slot.Identifier();
    std::shared_ptr<Actor> made;
    // A write needs the dynamic form of the owner, a release without one only the static form:
    // write = true asks for level 0, write = false for level 1.
    auto actor = actorAt(write ? 0 : 1, owner, made);
    if (!actor) {
        return std::move(actor.error());
    }
    // The machine's own actor is written without asking for permission; any other owner has to
    // allow it below.
    const bool own = actor_ && same_key(actor_->Identifier(), owner);
    if (write && !own) {
        // Without an action nobody can be shown to have the right to write here.
        if (!action_) {
            return trace(ExceptStoreNotAllowed);
        }
        auto* internal = slot.internal();
        // Access is asked for against the root of the slot's internal part; a slot without one is
        // judged by its owner's identifier.
        const Bytes32 root = internal != nullptr ? internal->Root() : owner;
        auto allowed = (*actor)->AllowsDynamicAccess(root, action_->Caller(), action_->Origin());
        // A check that could not be made is an internal error, kept apart from a check that was
        // made and said no.
        if (!allowed) {
            return trace(ExceptInternalError);
        }
        if (!*allowed) {
            return trace(ExceptStoreNotAllowed);
        }
    }
    if (Exception e = (*actor)->ReleaseStorable(*storable, write)) {
        return trace(*e);
    }
    return std::nullopt;
}

tl::expected<RegisterSet, Traced> Machine::callAssetMethod(CallContext& context,
                                                           const Register& asset, uint8_t code,
                                                           Callargs& args, int64_t level,
                                                           const Bytes32& operator_) {
    // Both are needed: the action lends its access list to the call as a plain pointer, and the
    // runtime carries the call out.
    if (!action_ || runtime_ == nullptr) {
        return tl::unexpected(trace(ExceptMachineNoAction));
    }
    auto out = runtime_->ExecuteAssetMethod(context, asset, code, args, action_->AccessList().get(),
                                            level, operator_);
    if (!out) {
        return tl::unexpected(trace(*out.error()));
    }
    return std::move(*out);
}

tl::expected<uint8_t, Traced> Machine::FindSlot(std::string_view name, int64_t kind,
                                                const Bytes32& logic) {
    Machine* m = nullptr;
    // The machine answers for its own actor without a runtime; any other logic is searched for
    // among the runtime's machines, where the first match wins.
    if (actor_ && same_key(actor_->Identifier(), logic)) {
        m = this;
    } else if (runtime_ != nullptr) {
        for (const auto& l : runtime_->machines()) {
            if (same_key(l->actor->Identifier(), logic)) {
                m = l->machine.get();
                break;
            }
        }
    }
    if (m == nullptr) {
        return tl::unexpected(trace(*ExceptLogicNotFound));
    }
    const StateDef* def = nullptr;
    if (kind == 0) {
        def = m->lookupLogicStateDef();
        if (def == nullptr) {
            return tl::unexpected(trace(ExceptLogicStateNotDefined));
        }
    } else if (kind == 1) {
        def = m->lookupActorStateDef();
        if (def == nullptr) {
            return tl::unexpected(trace(ExceptActorStateNotDefined));
        }
    } else {
        return tl::unexpected(
            trace(new_exceptionf(builtin_name(Builtin::TypeError), "invalid state kind")));
    }
    // A definition without a field list is treated like one that lacks the name, so both end in
    // the error below.
    auto s = def->fields ? def->fields->slot_of(name) : std::nullopt;
    if (!s) {
        return tl::unexpected(trace(new_exceptionf(builtin_name(Builtin::ReferenceNotFound),
                                                   "%s not found on logic state", name)));
    }
    return *s;
}

} // namespace ulvo::runtime::v083
