#pragma once

// Actions, and actors: the runtime's handles on the participants of a call. A pure actor has
// no storage, a static actor reads it, a dynamic actor reads and writes it; views of an actor
// at its own or a lower level share its storage, accessor and parameters.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/action.h"
#include "ulvo/runtime/v071/exception/standing.h"
#include "ulvo/runtime/v071/storage/accessor.h"
#include "ulvo/runtime/v071/values/register.h"

namespace ulvo::runtime::v071 {

using runtime::AccessTable;
using runtime::Action;
using runtime::ActionOption;
using runtime::ActionPtr;
using runtime::NewAction;
using runtime::SetAccess;
using runtime::SetAccessList;
using runtime::SetCaller;

class PureActor;
class StaticActor;
class DynamicActor;

using Parameters = runtime::ParameterTable;
using IdentifierSet = std::unordered_set<Bytes32, Bytes32Hash>;

class Actor : public std::enable_shared_from_this<Actor> {
public:
    virtual ~Actor() = default;

    // 0 write, 1 read, 2 none.
    virtual int64_t AccessLevel() const = 0;
    virtual tl::expected<std::shared_ptr<DynamicActor>, Exception> AsDynamicActor() = 0;
    virtual std::shared_ptr<PureActor> AsPureActor();
    virtual tl::expected<std::shared_ptr<StaticActor>, Exception> AsStaticActor() = 0;
    // Empty for a pure actor.
    virtual BorrowedSlots Borrows() const { return {}; }
    virtual void DropBorrows() {}
    virtual bool HasBorrows() const { return false; }
    bool HasSigned() const { return signed_; }
    const Bytes32& Identifier() const { return id_; }
    bool IsDynamic() const { return AccessLevel() == 0; }
    // A value of the type on the borrowed slot of the logic's state field; the borrow's
    // exception unchanged, or ValueError when the stored bytes make no such value.
    virtual tl::expected<RegisterPtr, Exception>
    NewPersistentStorageRegister(const Bytes32& logic, SlotID slot, const DatatypePtr& type);
    virtual tl::expected<RegisterPtr, Exception>
    NewTransientStorageRegister(const Bytes32& logic, SlotID slot, const DatatypePtr& type);
    std::optional<zorn::Buffer> ParameterGet(const std::string& name) const;
    // Ends the value's borrow, saving its slot when `write` is set.
    virtual Exception ReleaseStorable(const Register& value, bool write);
    virtual Exception SetStorage(std::shared_ptr<Drive> storage) = 0;

    const std::shared_ptr<Accessor>& accessor() const { return accessor_; }

protected:
    struct Common {
        Bytes32 id{};
        bool has_signed = false;
        std::shared_ptr<Parameters> parameters;
        Meter* meter = nullptr;
    };
    explicit Actor(Common c)
        : id_(c.id), signed_(c.has_signed), parameters_(std::move(c.parameters)), meter_(c.meter) {}
    Common common() const { return {id_, signed_, parameters_, meter_}; }

    tl::expected<RegisterPtr, Exception> storage_register(int64_t scope, const Bytes32& logic,
                                                          SlotID slot, const DatatypePtr& type);

    Bytes32 id_;
    bool signed_;
    std::shared_ptr<Parameters> parameters_;
    Meter* meter_;
    std::shared_ptr<Drive> storage_;
    std::shared_ptr<Accessor> accessor_;

    friend std::shared_ptr<PureActor> NewPureActor(const Bytes32&, bool, Meter*);
    friend tl::expected<std::shared_ptr<StaticActor>, Error>
    NewStaticActor(const Bytes32&, bool, std::shared_ptr<Drive>, Meter*);
    friend tl::expected<std::shared_ptr<DynamicActor>, Error>
    NewDynamicActor(const Bytes32&, bool, std::shared_ptr<Drive>, std::shared_ptr<IdentifierSet>,
                    Meter*);
};

using ActorPtr = std::shared_ptr<Actor>;

class PureActor final : public Actor {
public:
    explicit PureActor(Common c) : Actor(std::move(c)) {}
    int64_t AccessLevel() const override { return 2; }
    tl::expected<std::shared_ptr<DynamicActor>, Exception> AsDynamicActor() override {
        return tl::unexpected(ExceptActorNotDynamic);
    }
    std::shared_ptr<PureActor> AsPureActor() override;
    tl::expected<std::shared_ptr<StaticActor>, Exception> AsStaticActor() override {
        return tl::unexpected(ExceptActorNotStatic);
    }
    tl::expected<RegisterPtr, Exception> NewPersistentStorageRegister(const Bytes32&, SlotID,
                                                                      const DatatypePtr&) override {
        return tl::unexpected(ExceptPureActorStorage);
    }
    tl::expected<RegisterPtr, Exception> NewTransientStorageRegister(const Bytes32&, SlotID,
                                                                     const DatatypePtr&) override {
        return tl::unexpected(ExceptPureActorStorage);
    }
    Exception ReleaseStorable(const Register&, bool) override { return ExceptPureActorStorage; }
    Exception SetStorage(std::shared_ptr<Drive>) override { return ExceptPureActorStorage; }
};

// What static and dynamic actors share: a storage handle and an accessor over it.
class StoredActor : public Actor {
public:
    BorrowedSlots Borrows() const override { return accessor_->Borrows(); }
    void DropBorrows() override { accessor_->DropBorrows(); }
    bool HasBorrows() const override { return accessor_->HasBorrows(); }

protected:
    explicit StoredActor(Common c) : Actor(std::move(c)) {}
    // A static view: the shared accessor turns read-only.
    std::shared_ptr<StaticActor> static_view();
};

class StaticActor final : public StoredActor {
public:
    explicit StaticActor(Common c) : StoredActor(std::move(c)) {}
    int64_t AccessLevel() const override { return 1; }
    tl::expected<std::shared_ptr<DynamicActor>, Exception> AsDynamicActor() override {
        return tl::unexpected(ExceptActorNotDynamic);
    }
    tl::expected<std::shared_ptr<StaticActor>, Exception> AsStaticActor() override;
    // Only without writing: a write gives ExceptReadOnlySlot.
    Exception ReleaseStorable(const Register& value, bool write) override;
    Exception SetStorage(std::shared_ptr<Drive> storage) override;

private:
    friend class DynamicActor;
};

class DynamicActor final : public StoredActor {
public:
    explicit DynamicActor(Common c) : StoredActor(std::move(c)) {}
    int64_t AccessLevel() const override { return 0; }
    tl::expected<std::shared_ptr<DynamicActor>, Exception> AsDynamicActor() override;
    tl::expected<std::shared_ptr<StaticActor>, Exception> AsStaticActor() override;
    // An absent handle gives ExceptStorageNotMutable and changes nothing.
    Exception SetStorage(std::shared_ptr<Drive> storage) override;

private:
    friend tl::expected<std::shared_ptr<DynamicActor>, Error>
    NewDynamicActor(const Bytes32&, bool, std::shared_ptr<Drive>, std::shared_ptr<IdentifierSet>,
                    Meter*);
    std::shared_ptr<IdentifierSet> dynamic_access_;
};

std::shared_ptr<PureActor> NewPureActor(const Bytes32& id, bool has_signed, Meter* meter);
// "missing storage" without a storage handle.
tl::expected<std::shared_ptr<StaticActor>, Error>
NewStaticActor(const Bytes32& id, bool has_signed, std::shared_ptr<Drive> storage, Meter* meter);
tl::expected<std::shared_ptr<DynamicActor>, Error>
NewDynamicActor(const Bytes32& id, bool has_signed, std::shared_ptr<Drive> storage,
                std::shared_ptr<IdentifierSet> dynamic_access, Meter* meter);

} // namespace ulvo::runtime::v071
