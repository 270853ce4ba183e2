/*
 * Puts a buffer and the meter between running code and a drive. Reads look in the slot's buffer
 * first and pay for what they fetch from the drive; sets and deletes stay in the buffer, unpaid,
 * until a save charges for them all and then writes them. The accessor hands out the slots: an
 * internal slot is borrowed by one holder at a time and must be released, with or without saving,
 * before it can be borrowed again, while an external slot is read-only and is neither borrowed nor
 * released.
 */
#include "ulvo/runtime/v040/storage/slot.h"

#include <vector>

#include "support/fatal.h"

namespace ulvo::runtime::v040::storage {

using exception::Builtin;
using exception::NewException;
using exception::StorageIssue;

constinit const OnFirstUse<Exception> ExceptReadOnlySlot =
    on_first_use<[] { return NewException(Builtin::StorageError, "slot is read-only"); }>();
constinit const OnFirstUse<Exception> ExceptMeterExhausted =
    on_first_use<[] { return NewException(Builtin::MeterExhausted, "storage meter exhausted"); }>();
constinit const OnFirstUse<Exception> ExceptSlotIsBorrowed =
    on_first_use<[] { return NewException(Builtin::StorageError, "slot is borrowed"); }>();
constinit const OnFirstUse<Exception> ExceptSlotNotBorrowed =
    on_first_use<[] { return NewException(Builtin::StorageError, "slot is not borrowed"); }>();
constinit const OnFirstUse<Exception> ExceptExternalScopeNotFound =
    on_first_use<[] { return NewException(Builtin::StorageError, "external scope not found"); }>();
constinit const OnFirstUse<Exception> ExceptCannotReleaseExternal = on_first_use<[] {
    return NewException(Builtin::StorageError, "cannot release external slot");
}>();

// Matches on kind and text, so it depends on StorageIssue carrying the text of
// ErrStorageKeyNotFound unchanged. A null exception gives false.
bool is_missing_key(const Exception& e) {
    return e && e->kind == kind::StorageError && e->error == ErrStorageKeyNotFound.text;
}

const Bytes32& Slot::Identifier() const {
    return access_->Identifier();
}

const ExternalScope& Slot::root() const {
    return internal_ ? access_->storage().Root() : escope_;
}

Result<std::span<const uint8_t>> Slot::read(const Bytes32& key) const {
    const Drive& d = access_->storage();
    return internal_ ? d.ReadInternalStorage(iscope_, key) : d.ReadExternalStorage(escope_, key);
}

bool Slot::charge(Op op, uint64_t size) const {
    // External slots count as persistent, but they only ever read.
    const bool paid = meter_storage_op(access_->charging_meter(), op, iscope_ == 0, size);
    // Called whether the charge was paid or refused, so that each use of charging_meter() is
    // followed by it.
    access_->charged();
    return paid;
}

tl::expected<std::span<const uint8_t>, Exception> Slot::get(const U256& key) {
    const Bytes32 k = bytes_of(key);
    if (const auto* b = buffer_.find(k)) {
        // A buffered delete hides the value the drive still holds, and costs nothing to find.
        if (!b->present) {
            return tl::unexpected(StorageIssue(Error(ErrStorageKeyNotFound)));
        }
        return b->value();
    }
    auto v = read(k);
    if (!v) {
        return tl::unexpected(StorageIssue(v.error()));
    }
    // Paid before the value is buffered, so a refused read leaves no entry that a later get could
    // return for free.
    if (!charge(Op::Read, v->size())) {
        return tl::unexpected(ExceptMeterExhausted);
    }
    auto& b = buffer_.add(k);
    b.put(*v);
    return b.value();
}

tl::expected<bool, Exception> Slot::has(const U256& key) {
    const Bytes32 k = bytes_of(key);
    if (const auto* b = buffer_.find(k)) {
        return b->present;
    }
    auto v = read(k);
    if (!v) {
        if (v.error().is(ErrStorageKeyNotFound)) {
            return false;
        }
        return tl::unexpected(StorageIssue(v.error()));
    }
    // A key that is found costs as much as a get of it, but is not buffered here, so a get that
    // follows pays again. A missing key has returned above without a charge.
    if (!charge(Op::Read, v->size())) {
        return tl::unexpected(ExceptMeterExhausted);
    }
    return true;
}

Exception Slot::set(const U256& key, std::optional<std::span<const uint8_t>> value) {
    if (!internal_ || !access_->IsMutable()) {
        return ExceptReadOnlySlot;
    }
    if (!value) {
        return StorageIssue(Error(ErrStorageValueCannotNil));
    }
    // Nothing is metered here; the cost falls due in save, and only for the last value the key was
    // given.
    buffer_.touch(bytes_of(key)).put(*value);
    return nullptr;
}

Exception Slot::del(const U256& key) {
    if (!internal_ || !access_->IsMutable()) {
        return ExceptReadOnlySlot;
    }
    // The entry stays, marked as not present, so that get and has report the key missing and save
    // knows to delete it.
    buffer_.touch(bytes_of(key)).remove();
    return nullptr;
}

Exception Slot::save() {
    if (!internal_ || !access_->IsMutable()) {
        return ExceptReadOnlySlot;
    }
    Drive& d = access_->storage();
    // Whatever happens below, the buffer is empty afterwards; its room stays for the next turn.
    struct Emptied {
        SlotBuffer<>& b;
        ~Emptied() { b.clear(); }
    } emptied{buffer_};

    // Everything is charged before anything is written, so a refusal leaves the drive as it
    // was. Deletes go first, so that what they release can pay for the writes.
    if (metering::Meter* m = access_->charging_meter()) {
        const metering::Limits& limits = m->limits();
        const bool persistent = iscope_ == 0;
        const bool paid = m->Transact([&](metering::State& s) {
            for (int pass = 0; pass < 2; ++pass) {
                for (const auto& e : buffer_) {
                    // Pass 0 takes the deletes and pass 1 the writes.
                    if (e.present != (pass == 1)) {
                        continue;
                    }
                    uint64_t size = 0;
                    if (e.present) {
                        size = e.bytes.size();
                    } else if (auto old = d.ReadInternalStorage(iscope_, e.key)) {
                        size = old->size();
                    }
                    // Effort is twice the value's length, and a persistent entry also counts its
                    // 32-byte key as volume. Writing 10 bytes spends 20 effort and occupies 42;
                    // deleting a stored 10 bytes spends 20 and releases 42. Transient entries pay
                    // the effort alone.
                    if (!s.spend(limits, 2 * size)) {
                        return false;
                    }
                    if (!persistent) {
                        continue;
                    }
                    if (!e.present) {
                        s.release(size + 32);
                    } else if (!s.occupy(limits, size + 32)) {
                        return false;
                    }
                }
            }
            return true;
        });
        access_->charged();
        if (!paid) {
            return ExceptMeterExhausted;
        }
    }
    // Reached only once the whole buffer is paid for, or when there is no meter, so nothing is
    // charged in this loop.
    for (const auto& e : buffer_) {
        if (e.present) {
            if (auto r = d.WriteInternalStorage(iscope_, e.key, e.value()); !r) {
                return StorageIssue(r.error());
            }
        } else if (auto r = d.DeleteInternalStorage(iscope_, e.key); !r) {
            return StorageIssue(r.error());
        }
    }
    return nullptr;
}

// Compares the storage the slots stand for, not their addresses, so domains held by different Slot
// objects can be equal. A domain without a slot equals only another without one and with the same
// base.
bool Domain::Equal(const Domain& other) const {
    if (slot == nullptr || other.slot == nullptr) {
        return slot == other.slot && base == other.base;
    }
    return slot->Identifier() == other.slot->Identifier() && slot->root() == other.slot->root() &&
           slot->scope() == other.slot->scope() && base == other.base;
}

// External slots do not count, since Extract marks no borrow.
bool Accessor::HasBorrows() const {
    return (persistent_ && persistent_->borrows.any()) || (transient_ && transient_->borrows.any());
}

// The set returned may still be empty: Borrow fills it on first use, and Release takes an empty
// one to mean nothing was borrowed. A scope other than 0 and 1 is fatal, not an exception the
// running code could handle.
std::optional<Accessor::Slots>& Accessor::slots(InternalScope scope) {
    if (scope == 0) {
        return persistent_;
    }
    if (scope == 1) {
        return transient_;
    }
    velk::support::fatal("invalid scope used for Borrow");
}

tl::expected<Slot*, Exception> Accessor::Borrow(InternalScope scope, SlotID id) {
    auto& set = slots(scope);
    if (!set) {
        set.emplace();
    }
    if (set->borrows.test(id)) {
        return tl::unexpected(ExceptSlotIsBorrowed);
    }
    set->borrows.set(id);
    // Grows just far enough for the id: borrowing slot 5 from an empty cache makes 6 places. Slots
    // are held by pointer, so growing does not move those already handed out.
    if (set->cache.size() <= id) {
        set->cache.resize(std::size_t{id} + 1);
    }
    auto& slot = set->cache[id];
    // Releasing clears the borrow mark but keeps the slot, so a later borrow of the same id gets
    // the same object.
    if (!slot) {
        slot = std::make_unique<Slot>(id, this, scope);
    }
    return slot.get();
}

Exception Accessor::Release(Slot* slot, bool save) {
    if (!slot->internal()) {
        return ExceptCannotReleaseExternal;
    }
    auto& set = slots(slot->scope());
    if (!set || !set->borrows.test(slot->id())) {
        return ExceptSlotNotBorrowed;
    }
    if (save) {
        // A failed save returns before the mark is cleared, so the slot still counts as borrowed.
        if (Exception e = slot->save()) {
            return e;
        }
    } else {
        slot->dump();
    }
    set->borrows.reset(slot->id());
    return nullptr;
}

tl::expected<Slot*, Exception> Accessor::Extract(SlotID id, const ExternalScope& scope) {
    if (!storage_->HasExternalScope(scope)) {
        return tl::unexpected(ExceptExternalScopeNotFound);
    }
    // Asking again for the same scope and id gives the same slot, with what its buffer holds. The
    // scope is checked first, so an unknown one adds no entry to the map.
    auto& slot = external_[{scope, id}];
    if (!slot) {
        slot = std::make_unique<Slot>(id, this, scope);
    }
    return slot.get();
}

} // namespace ulvo::runtime::v040::storage
