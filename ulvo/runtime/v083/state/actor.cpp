/*
 * Creates pure, static and dynamic actors and connects the latter two to storage through an
 * Accessor. A borrow takes a slot from the accessor and builds a register on it; a release goes
 * from the storable back to its slot and gives that to the accessor. Static actors refuse to
 * commit, while dynamic ones need storage that takes writes. Views made from an actor share its
 * accessor and with it the borrow state, whereas setting new storage starts a new accessor with no
 * borrows.
 */
#include "ulvo/runtime/v083/state/actor.h"

namespace ulvo::runtime::v083 {

constinit const OnFirstUse<Exception> ExceptActorNotDynamic = on_first_use<[] {
    return share(new_exception(kind::AccessError, "cannot access actor dynamically"));
}>();
constinit const OnFirstUse<Exception> ExceptActorNotStatic = on_first_use<[] {
    return share(new_exception(kind::AccessError, "cannot access actor statically"));
}>();
constinit const OnFirstUse<Exception> ExceptPureActorStorage = on_first_use<[] {
    return share(new_exception(kind::AccessError, "pure actor can't access storage"));
}>();
constinit const OnFirstUse<Exception> ExceptStorageNotMutable = on_first_use<[] {
    return share(new_exception(kind::AccessError, "storage is not mutable"));
}>();

// --- actors -------------------------------------------------------------------------------

std::optional<Buffer> Actor::ParameterGet(const std::string& name) const {
    return parameter_get(parameters_.get(), name);
}

std::shared_ptr<PureActor> PureActor::AsPureActor() const {
    return std::make_shared<PureActor>(fields());
}

// Only the common fields are passed on, so the pure view gets neither the storage nor the
// accessor.
std::shared_ptr<PureActor> StoredActor::AsPureActor() const {
    return std::make_shared<PureActor>(fields());
}

tl::expected<RegisterPtr, Exception> StoredActor::borrow(int64_t scope, const Bytes32& logic,
                                                         uint8_t slot, bool writable,
                                                         const datatypes::DatatypePtr& type,
                                                         const Bytes32& payer,
                                                         const RegisterPtr* into) {
    auto s = accessor_->Borrow(scope, slot, writable, logic, payer);
    if (!s) {
        return tl::unexpected(std::move(s.error()));
    }
    // What the slot lent last is read into in place when nothing but the slot, and perhaps the
    // destination, holds it.
    RegisterPtr& lent = (*s)->lent();
    // The slot's own pointer is one holder, and the destination is a second if it points at the
    // same register. With a count of 2 and a different destination, someone else still holds the
    // value, so it must not be overwritten and a new register is made.
    const long holders = into != nullptr && *into == lent ? 2 : 1;
    const RegisterPtr* reuse = lent && lent.use_count() == holders ? &lent : nullptr;
    auto r = NewStorageRegister(type, *s, (*s)->base(), false, reuse);
    if (!r) {
        return tl::unexpected(r.error().as(Builtin::ValueError));
    }
    // Only primitive registers are remembered for reuse; for other kinds the slot keeps what it
    // had.
    if (type->kind() == datatypes::Kind::Primitive && lent != *r) {
        lent = *r;
    }
    return std::move(*r);
}

Exception StoredActor::release(Storable& storable, bool commit) {
    Slot* held = storable.StorageDomain().slot;
    InternalSlot* slot = held != nullptr ? held->internal() : nullptr;
    // This covers both a storable with no slot and a slot that has no InternalSlot behind it.
    if (slot == nullptr) {
        return ExceptSlotNotBorrowed;
    }
    return accessor_->Release(*slot, commit);
}

tl::expected<std::shared_ptr<StaticActor>, Exception> StaticActor::AsStaticActor() const {
    // A view at the actor's own level holds what the actor holds: a shared actor is its own.
    if (auto self = weak_from_this().lock()) {
        return std::const_pointer_cast<StaticActor>(self);
    }
    return std::make_shared<StaticActor>(fields(), storage_, accessor_);
}

Exception StaticActor::ReleaseStorable(Storable& storable, bool commit) {
    // The refusal comes before the release, so after a commit attempt the slot is still borrowed
    // and has to be released without commit.
    if (commit) {
        return ExceptReadOnlySlot;
    }
    return release(storable, false);
}

Exception StaticActor::SetStorage(std::shared_ptr<Observable> storage) {
    // The member takes its copy first, because the next line moves the parameter away. The
    // accessor must be replaced together with the storage, since it keeps its own pointer to the
    // storage it was made with.
    storage_ = storage;
    accessor_ = NewObservableAccessor(std::move(storage), callContext_);
    return {};
}

tl::expected<bool, Error> DynamicActor::AllowsDynamicAccess(const Bytes32& root,
                                                            const Bytes32& caller,
                                                            const Bytes32& origin) const {
    v083::AccessControl* ac = callContext_ != nullptr ? callContext_->AccessControl() : nullptr;
    // Without a call context or an access control, dynamic access is denied and not reported as an
    // error.
    if (ac == nullptr) {
        return false;
    }
    return ac->AccessAllowed(1, 1, root, caller, origin, identifier_);
}

tl::expected<std::shared_ptr<DynamicActor>, Exception> DynamicActor::AsDynamicActor() const {
    // As for a static actor's static view.
    if (auto self = weak_from_this().lock()) {
        return std::const_pointer_cast<DynamicActor>(self);
    }
    return std::make_shared<DynamicActor>(fields(), storage_, accessor_);
}

tl::expected<std::shared_ptr<StaticActor>, Exception> DynamicActor::AsStaticActor() const {
    // The view shares this actor's accessor, so slots borrowed through either one count as
    // borrowed for both. Commits through the view are refused by StaticActor::ReleaseStorable.
    return std::make_shared<StaticActor>(fields(), storage_, accessor_);
}

Exception DynamicActor::SetStorage(std::shared_ptr<Observable> storage) {
    // The cast runs before anything is assigned, so a refusal leaves the present storage and
    // accessor in place. A null storage fails the cast too and gets the same exception.
    auto m = std::dynamic_pointer_cast<Mutable>(storage);
    if (!m) {
        return ExceptStorageNotMutable;
    }
    storage_ = m;
    accessor_ = NewMutableAccessor(std::move(m), callContext_);
    return {};
}

namespace {

template <class A>
std::shared_ptr<A> applied(std::shared_ptr<A> a, std::span<const ActorOption> o) {
    // Options run in the given order on the finished actor, so a later one can override an earlier
    // one.
    for (const ActorOption& opt : o) {
        opt(*a);
    }
    return a;
}

} // namespace

tl::expected<std::shared_ptr<PureActor>, Error> NewPureActor(bool hasSigned, CallContext* c,
                                                             std::span<const ActorOption> options,
                                                             const Bytes32& id) {
    return applied(
        std::make_shared<PureActor>(PureActor::Fields{
            id, hasSigned, std::make_shared<std::unordered_map<std::string, Buffer>>(), c}),
        options);
}

tl::expected<std::shared_ptr<StaticActor>, Error>
NewStaticActor(bool hasSigned, std::shared_ptr<Observable> storage, CallContext* c,
               std::span<const ActorOption> options, const Bytes32& id) {
    if (!storage) {
        return tl::unexpected(Error(ErrStorageMissing));
    }
    // The accessor takes its own share of the storage before the pointer is moved into the actor
    // below.
    auto accessor = NewObservableAccessor(storage, c);
    return applied(
        std::make_shared<StaticActor>(
            StaticActor::Fields{id, hasSigned,
                                std::make_shared<std::unordered_map<std::string, Buffer>>(), c},
            std::move(storage), std::move(accessor)),
        options);
}

tl::expected<std::shared_ptr<DynamicActor>, Error>
NewDynamicActor(bool hasSigned, std::shared_ptr<Mutable> storage, CallContext* c,
                std::span<const ActorOption> options, const Bytes32& id) {
    // Null is refused before the accessor is made, as its Identifier dereferences the storage.
    if (!storage) {
        return tl::unexpected(Error(ErrStorageMissing));
    }
    auto accessor = NewMutableAccessor(storage, c);
    return applied(
        std::make_shared<DynamicActor>(
            DynamicActor::Fields{id, hasSigned,
                                 std::make_shared<std::unordered_map<std::string, Buffer>>(), c},
            std::move(storage), std::move(accessor)),
        options);
}

// The four levels are packed by position, so their order has to match the list in
// DezornizeDynamicAccess.
zorn::Buffer ZornizeDynamicAccess(const DynamicAccess& a) {
    zorn::Zornizer z = zorn::NewZornizer();
    z.ZornizeInt(a.Logic);
    z.ZornizeInt(a.Origin);
    z.ZornizeInt(a.Actors);
    z.ZornizeInt(a.Asset);
    return z.Packed();
}

tl::expected<void, zorn::Error> DezornizeDynamicAccess(DynamicAccess& a, zorn::Dezornizer& d) {
    // A null input succeeds and leaves the levels as the caller set them.
    if (d.IsNull()) {
        return {};
    }
    auto pack = d.DezornizePacked();
    if (!pack) {
        return tl::unexpected(std::move(pack.error()));
    }
    // Levels are assigned one at a time: if the third fails to decode, Logic and Origin already
    // hold their new values.
    for (int64_t* level : {&a.Logic, &a.Origin, &a.Actors, &a.Asset}) {
        auto v = pack->DezornizeInt64();
        if (!v) {
            return tl::unexpected(std::move(v.error()));
        }
        *level = *v;
    }
    return {};
}

} // namespace ulvo::runtime::v083
