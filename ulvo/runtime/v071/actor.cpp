/*
 * Builds actors, derives views of them at other access levels, and turns borrowed storage slots
 * into register values. A value starts in storage_register, which borrows a slot through the
 * accessor and wraps it, and ends in ReleaseStorable, which hands the slot back to that accessor.
 * SetStorage has to run before either, because it creates the accessor. Views hold the same
 * accessor object, so changing its mode through one actor changes it for the others.
 */
#include "ulvo/runtime/v071/actor.h"

#include "ulvo/runtime/common/storage_key.h"

namespace ulvo::runtime::v071 {

std::shared_ptr<PureActor> Actor::AsPureActor() {
    return std::make_shared<PureActor>(common());
}

// Returns the object itself, not a copy; shared_from_this requires that a shared_ptr already owns
// it.
std::shared_ptr<PureActor> PureActor::AsPureActor() {
    return std::static_pointer_cast<PureActor>(shared_from_this());
}

std::optional<zorn::Buffer> Actor::ParameterGet(const std::string& name) const {
    return parameter_get(parameters_.get(), name);
}

tl::expected<RegisterPtr, Exception> Actor::storage_register(int64_t scope, const Bytes32& logic,
                                                             SlotID slot, const DatatypePtr& type) {
    auto borrowed = accessor_->Borrow(scope, slot, logic);
    if (!borrowed) {
        return tl::unexpected(std::move(borrowed.error()));
    }
    // The borrow must come first, since the register and its key, made from the slot's id, are
    // both built on the borrowed slot.
    auto value = NewStorageRegister(type, *borrowed, NewKey((*borrowed)->id()));
    if (!value) {
        return tl::unexpected(NewException(Builtin::ValueError, value.error().message()));
    }
    return std::move(*value);
}

// Virtual, like the transient form, so that PureActor can refuse before storage_register would
// dereference an accessor it never has.
tl::expected<RegisterPtr, Exception>
Actor::NewPersistentStorageRegister(const Bytes32& logic, SlotID slot, const DatatypePtr& type) {
    return storage_register(kPersistent, logic, slot, type);
}

tl::expected<RegisterPtr, Exception>
Actor::NewTransientStorageRegister(const Bytes32& logic, SlotID slot, const DatatypePtr& type) {
    return storage_register(kTransient, logic, slot, type);
}

Exception Actor::ReleaseStorable(const Register& value, bool write) {
    const Slot* slot = value.StorageDomain().slot;
    if (slot == nullptr) {
        return ExceptSlotNotBorrowed;
    }
    return accessor_->Release(*slot, write);
}

std::shared_ptr<StaticActor> StoredActor::static_view() {
    // The accessor is shared, so the actor this view is made from also turns read-only, until
    // AsDynamicActor makes the accessor mutable again.
    accessor_->AsObservable();
    auto view = std::make_shared<StaticActor>(common());
    view->storage_ = storage_;
    view->accessor_ = accessor_;
    return view;
}

tl::expected<std::shared_ptr<StaticActor>, Exception> StaticActor::AsStaticActor() {
    return static_view();
}

Exception StaticActor::ReleaseStorable(const Register& value, bool write) {
    if (write) {
        // Returns before the accessor is reached, so a refused write leaves the borrow open.
        return ExceptReadOnlySlot;
    }
    return Actor::ReleaseStorable(value, false);
}

Exception StaticActor::SetStorage(std::shared_ptr<Drive> storage) {
    storage_ = std::move(storage);
    accessor_ = Accessor::NewObservableAccessor(storage_, meter_);
    return nullptr;
}

tl::expected<std::shared_ptr<DynamicActor>, Exception> DynamicActor::AsDynamicActor() {
    // Undoes the read-only mode a static view set on the shared accessor. An earlier static view
    // still refuses write releases by its own check.
    accessor_->AsMutable();
    auto view = std::make_shared<DynamicActor>(common());
    view->storage_ = storage_;
    view->accessor_ = accessor_;
    view->dynamic_access_ = dynamic_access_;
    return view;
}

tl::expected<std::shared_ptr<StaticActor>, Exception> DynamicActor::AsStaticActor() {
    return static_view();
}

Exception DynamicActor::SetStorage(std::shared_ptr<Drive> storage) {
    if (!storage) {
        return ExceptStorageNotMutable;
    }
    storage_ = std::move(storage);
    accessor_ = Accessor::NewMutableAccessor(storage_, meter_);
    return nullptr;
}

std::shared_ptr<PureActor> NewPureActor(const Bytes32& id, bool has_signed, Meter* meter) {
    return std::make_shared<PureActor>(
        Actor::Common{id, has_signed, std::make_shared<Parameters>(), meter});
}

tl::expected<std::shared_ptr<StaticActor>, Error>
NewStaticActor(const Bytes32& id, bool has_signed, std::shared_ptr<Drive> storage, Meter* meter) {
    if (!storage) {
        return tl::unexpected(Error("missing storage"));
    }
    auto a = std::make_shared<StaticActor>(
        Actor::Common{id, has_signed, std::make_shared<Parameters>(), meter});
    a->SetStorage(std::move(storage));
    return a;
}

tl::expected<std::shared_ptr<DynamicActor>, Error>
NewDynamicActor(const Bytes32& id, bool has_signed, std::shared_ptr<Drive> storage,
                std::shared_ptr<IdentifierSet> dynamic_access, Meter* meter) {
    if (!storage) {
        return tl::unexpected(Error("missing storage"));
    }
    auto a = std::make_shared<DynamicActor>(
        Actor::Common{id, has_signed, std::make_shared<Parameters>(), meter});
    // The result can be dropped: SetStorage refuses only an empty handle, ruled out above.
    a->SetStorage(std::move(storage));
    a->dynamic_access_ = std::move(dynamic_access);
    return a;
}

} // namespace ulvo::runtime::v071
