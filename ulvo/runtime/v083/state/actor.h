/*
 * Models how much a call may do with a participant's storage, from nothing through reading to
 * writing, behind one interface that can be asked without knowing the level. An operation the
 * level does not permit comes back as an ordinary error result. Static and dynamic actors send
 * their slot requests through one shared borrow step, told which scope to use and whether writing
 * is allowed. They also share an accessor that keeps account of what is lent, and a change of call
 * context has to reach it as well as the actor.
 */
#pragma once

// Actions (one request to run a routine) and actors (the participants a call may touch):
// pure actors without storage, static actors that read it, dynamic actors that write it.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/action.h"
#include "ulvo/runtime/v083/exception.h"
#include "ulvo/runtime/v083/interp/machine.h"
#include "ulvo/runtime/v083/state/accessor.h"
#include "ulvo/runtime/v083/value.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v083 {

using runtime::Action;
using runtime::ActionOption;
using runtime::ActionPtr;
using runtime::NewAction;
using runtime::RandomSource;
using runtime::SetAccess;
using runtime::SetAccessList;
using runtime::SetCaller;
using runtime::SystemRandom;

// Pure and static actors both return this when asked to become dynamic.
extern const OnFirstUse<Exception> ExceptActorNotDynamic;
extern const OnFirstUse<Exception> ExceptActorNotStatic;
// The one answer a pure actor gives to slot requests, releases and SetStorage alike, whatever the
// arguments.
extern const OnFirstUse<Exception> ExceptPureActorStorage;
extern const OnFirstUse<Exception> ExceptStorageNotMutable;

// Declared ahead because the conversions in Actor name these classes in their return types before
// they are defined.
class DynamicActor;
class StaticActor;
class PureActor;

// The state and interface common to the three levels. The constructor is protected and most
// operations are pure virtual, so an Actor exists only as part of a derived class and is normally
// held through ActorPtr.
class Actor {
public:
    virtual ~Actor() = default;

    // A lower number means more rights: a dynamic actor returns 0, a static one 1 and a pure one
    // 2, the same scale as AccessTable. Comparisons must therefore treat the greater number as the
    // weaker level.
    virtual int64_t AccessLevel() const = 0;
    // Pure and static actors answer false, which is a plain no and not an error. The dynamic actor
    // has its own implementation, and the arguments matter there.
    virtual tl::expected<bool, Error> AllowsDynamicAccess(const Bytes32& root,
                                                          const Bytes32& caller,
                                                          const Bytes32& origin) const = 0;
    // Refusals run in one direction: a pure actor refuses both this and AsStaticActor, while a
    // static actor refuses only this. AsPureActor has no error in its return type because giving
    // up storage rights needs no permission.
    virtual tl::expected<std::shared_ptr<DynamicActor>, Exception> AsDynamicActor() const = 0;
    virtual std::shared_ptr<PureActor> AsPureActor() const = 0;
    virtual tl::expected<std::shared_ptr<StaticActor>, Exception> AsStaticActor() const = 0;
    // Absent for a pure actor.
    virtual std::optional<BorrowedSlots> Borrows() const = 0;
    virtual void DropBorrows() = 0;
    virtual bool HasBorrows() const = 0;
    bool HasSigned() const { return hasSigned_; }
    const Bytes32& Identifier() const { return identifier_; }
    // The value of a storage slot. `into` is the destination's register: the value the slot
    // lent last may be read into in place when only the slot and the destination hold it.
    virtual tl::expected<RegisterPtr, Exception>
    NewPersistentStorageRegister(const Bytes32& logic, uint8_t slot,
                                 const datatypes::DatatypePtr& type, const Bytes32& payer,
                                 const RegisterPtr* into = nullptr) = 0;
    // Takes no payer, unlike the persistent variant. The stored actors fill the gap with a
    // value-initialised Bytes32 when they call borrow.
    virtual tl::expected<RegisterPtr, Exception>
    NewTransientStorageRegister(const Bytes32& logic, uint8_t slot,
                                const datatypes::DatatypePtr& type,
                                const RegisterPtr* into = nullptr) = 0;
    std::optional<Buffer> ParameterGet(const std::string& name) const;
    virtual Exception ReleaseStorable(Storable& storable, bool commit) = 0;
    virtual void SetCallContext(CallContext* c) = 0;
    // The parameter is an Observable even for a dynamic actor, which keeps a Mutable. The
    // signature alone therefore does not tell a caller whether a given storage suits the actor,
    // and the returned Exception has to be looked at.
    virtual Exception SetStorage(std::shared_ptr<Observable> storage) = 0;
    // The writable storage behind the actor, when it has one.
    virtual Mutable* mutableStorage() const { return nullptr; }

    // The base state as one value, so that derived constructors can pass it on without repeating
    // its parts. By default the parameter map and the call context are null.
    struct Fields {
        Bytes32 identifier{};
        bool hasSigned = false;
        std::shared_ptr<std::unordered_map<std::string, Buffer>> parameters;
        CallContext* callContext = nullptr;
    };

protected:
    explicit Actor(Fields f)
        : identifier_(f.identifier), hasSigned_(f.hasSigned), parameters_(std::move(f.parameters)),
          callContext_(f.callContext) {}
    // Repacks the base state in the form the constructors take. The parameter map is shared with
    // the result and not copied, so a change made through one holder is seen by the other.
    Fields fields() const { return {identifier_, hasSigned_, parameters_, callContext_}; }

    Bytes32 identifier_;
    bool hasSigned_;
    std::shared_ptr<std::unordered_map<std::string, Buffer>> parameters_;
    // Not owned. The context has to outlive its use through this actor, or be replaced through
    // SetCallContext first.
    CallContext* callContext_;
};

using ActorPtr = std::shared_ptr<Actor>;
using ActorOption = std::function<void(Actor&)>;

class PureActor final : public Actor {
public:
    explicit PureActor(Fields f) : Actor(std::move(f)) {}
    int64_t AccessLevel() const override { return 2; }
    tl::expected<bool, Error> AllowsDynamicAccess(const Bytes32&, const Bytes32&,
                                                  const Bytes32&) const override {
        return false;
    }
    tl::expected<std::shared_ptr<DynamicActor>, Exception> AsDynamicActor() const override {
        return tl::unexpected(ExceptActorNotDynamic);
    }
    std::shared_ptr<PureActor> AsPureActor() const override;
    tl::expected<std::shared_ptr<StaticActor>, Exception> AsStaticActor() const override {
        return tl::unexpected(ExceptActorNotStatic);
    }
    std::optional<BorrowedSlots> Borrows() const override { return std::nullopt; }
    void DropBorrows() override {}
    bool HasBorrows() const override { return false; }
    tl::expected<RegisterPtr, Exception>
    NewPersistentStorageRegister(const Bytes32&, uint8_t, const datatypes::DatatypePtr&,
                                 const Bytes32&, const RegisterPtr* = nullptr) override {
        return tl::unexpected(ExceptPureActorStorage);
    }
    tl::expected<RegisterPtr, Exception>
    NewTransientStorageRegister(const Bytes32&, uint8_t, const datatypes::DatatypePtr&,
                                const RegisterPtr* = nullptr) override {
        return tl::unexpected(ExceptPureActorStorage);
    }
    Exception ReleaseStorable(Storable&, bool) override { return ExceptPureActorStorage; }
    // Ignored: there is no accessor to inform, and the context given to the constructor stays in
    // place.
    void SetCallContext(CallContext*) override {}
    Exception SetStorage(std::shared_ptr<Observable>) override { return ExceptPureActorStorage; }

private:
    friend class Actor;
};

// What static and dynamic actors share: an accessor over their storage.
class StoredActor : public Actor {
public:
    std::optional<BorrowedSlots> Borrows() const override { return accessor_->Borrows(); }
    void DropBorrows() override { accessor_->DropBorrows(); }
    bool HasBorrows() const override { return accessor_->HasBorrows(); }
    std::shared_ptr<PureActor> AsPureActor() const override;
    void SetCallContext(CallContext* c) override {
        // Both copies have to change together. Updating only the actor would leave the accessor
        // working with the previous context.
        callContext_ = c;
        accessor_->SetCallContext(c);
    }
    // Returns a reference to the member, so a caller that needs the accessor beyond the actor's
    // lifetime must copy the shared pointer.
    const std::shared_ptr<Accessor>& accessor() const { return accessor_; }

protected:
    StoredActor(Fields f, std::shared_ptr<Accessor> a)
        : Actor(std::move(f)), accessor_(std::move(a)) {}
    // The common path of the four slot requests. Scope is 0 for persistent and 1 for transient
    // storage, writable is fixed by the actor's class, and into may be null. For example, a
    // transient request for slot 4 on a dynamic actor without a destination becomes borrow(1,
    // logic, 4, true, type, Bytes32{}, nullptr).
    tl::expected<RegisterPtr, Exception> borrow(int64_t scope, const Bytes32& logic, uint8_t slot,
                                                bool writable, const datatypes::DatatypePtr& type,
                                                const Bytes32& payer, const RegisterPtr* into);
    Exception release(Storable& storable, bool commit);

    // Must be set from construction on, because the borrow queries and SetCallContext dereference
    // it without a check.
    std::shared_ptr<Accessor> accessor_;
};

// Reads storage but never asks for a writable slot. Deriving from enable_shared_from_this lets the
// object hand out shared pointers to itself, which works only if a shared_ptr already owns it, so
// create it through NewStaticActor and not on the stack.
class StaticActor final : public StoredActor, public std::enable_shared_from_this<StaticActor> {
public:
    StaticActor(Fields f, std::shared_ptr<Observable> storage, std::shared_ptr<Accessor> a)
        : StoredActor(std::move(f), std::move(a)), storage_(std::move(storage)) {}
    int64_t AccessLevel() const override { return 1; }
    tl::expected<bool, Error> AllowsDynamicAccess(const Bytes32&, const Bytes32&,
                                                  const Bytes32&) const override {
        return false;
    }
    tl::expected<std::shared_ptr<DynamicActor>, Exception> AsDynamicActor() const override {
        return tl::unexpected(ExceptActorNotDynamic);
    }
    tl::expected<std::shared_ptr<StaticActor>, Exception> AsStaticActor() const override;
    tl::expected<RegisterPtr, Exception>
    NewPersistentStorageRegister(const Bytes32& logic, uint8_t slot,
                                 const datatypes::DatatypePtr& type, const Bytes32& payer,
                                 const RegisterPtr* into = nullptr) override {
        return borrow(0, logic, slot, false, type, payer, into);
    }
    tl::expected<RegisterPtr, Exception>
    NewTransientStorageRegister(const Bytes32& logic, uint8_t slot,
                                const datatypes::DatatypePtr& type,
                                const RegisterPtr* into = nullptr) override {
        return borrow(1, logic, slot, false, type, Bytes32{}, into);
    }
    Exception ReleaseStorable(Storable& storable, bool commit) override;
    Exception SetStorage(std::shared_ptr<Observable> storage) override;

private:
    std::shared_ptr<Observable> storage_;
};

// Asks for its slots as writable, in both scopes. Like the static actor it must be owned by a
// shared_ptr before shared_from_this can be used.
class DynamicActor final : public StoredActor, public std::enable_shared_from_this<DynamicActor> {
public:
    DynamicActor(Fields f, std::shared_ptr<Mutable> storage, std::shared_ptr<Accessor> a)
        : StoredActor(std::move(f), std::move(a)), storage_(std::move(storage)) {}
    int64_t AccessLevel() const override { return 0; }
    tl::expected<bool, Error> AllowsDynamicAccess(const Bytes32& root, const Bytes32& caller,
                                                  const Bytes32& origin) const override;
    tl::expected<std::shared_ptr<DynamicActor>, Exception> AsDynamicActor() const override;
    tl::expected<std::shared_ptr<StaticActor>, Exception> AsStaticActor() const override;
    tl::expected<RegisterPtr, Exception>
    NewPersistentStorageRegister(const Bytes32& logic, uint8_t slot,
                                 const datatypes::DatatypePtr& type, const Bytes32& payer,
                                 const RegisterPtr* into = nullptr) override {
        return borrow(0, logic, slot, true, type, payer, into);
    }
    tl::expected<RegisterPtr, Exception>
    NewTransientStorageRegister(const Bytes32& logic, uint8_t slot,
                                const datatypes::DatatypePtr& type,
                                const RegisterPtr* into = nullptr) override {
        return borrow(1, logic, slot, true, type, Bytes32{}, into);
    }
    Exception ReleaseStorable(Storable& storable, bool commit) override {
        return release(storable, commit);
    }
    Exception SetStorage(std::shared_ptr<Observable> storage) override;
    // A borrowed pointer: the actor's shared pointer keeps the storage alive, so do not delete it
    // or keep it longer than the storage is held.
    Mutable* mutableStorage() const override { return storage_.get(); }

private:
    std::shared_ptr<Mutable> storage_;
};

// Options receive the finished base interface as Actor& and return nothing, so an option has no
// return value through which to report that a setting was refused.
tl::expected<std::shared_ptr<PureActor>, Error> NewPureActor(bool hasSigned, CallContext* c,
                                                             std::span<const ActorOption> options,
                                                             const Bytes32& id);
// An absent storage fails with "missing storage".
tl::expected<std::shared_ptr<StaticActor>, Error>
NewStaticActor(bool hasSigned, std::shared_ptr<Observable> storage, CallContext* c,
               std::span<const ActorOption> options, const Bytes32& id);
tl::expected<std::shared_ptr<DynamicActor>, Error>
NewDynamicActor(bool hasSigned, std::shared_ptr<Mutable> storage, CallContext* c,
                std::span<const ActorOption> options, const Bytes32& id);

// A pack of the four levels Logic, Origin, Actors, Asset; Null leaves them as they are.
zorn::Buffer ZornizeDynamicAccess(const DynamicAccess& a);
// Fills an existing value instead of returning a new one. Since Null changes nothing, levels
// already in the argument survive, so start from a fresh value when earlier levels must not carry
// over.
tl::expected<void, zorn::Error> DezornizeDynamicAccess(DynamicAccess& a, zorn::Dezornizer& d);

} // namespace ulvo::runtime::v083
