#pragma once

// Slots and the accessor that lends them out. A slot is the storage of one state field: it
// buffers reads and writes, and only saving it reaches the drive and charges the writes.
// Internal slots hold the actor's own data; external slots read another logic's persistent
// data and never write.

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/form_value.h"
#include "ulvo/runtime/common/slot_buffer.h"
#include "ulvo/runtime/common/u256.h"
#include "ulvo/runtime/v040/exception/exception.h"
#include "ulvo/runtime/v040/metering/budget.h"
#include "ulvo/runtime/v040/metering/meter.h"
#include "ulvo/runtime/v040/storage/disk.h"
#include "ulvo/runtime/v040/storage/key.h"

namespace ulvo::runtime::v040::storage {

using exception::Exception;

extern const OnFirstUse<Exception> ExceptReadOnlySlot;
extern const OnFirstUse<Exception> ExceptMeterExhausted; // "storage meter exhausted"
extern const OnFirstUse<Exception> ExceptSlotIsBorrowed;
extern const OnFirstUse<Exception> ExceptSlotNotBorrowed;
extern const OnFirstUse<Exception> ExceptExternalScopeNotFound;
extern const OnFirstUse<Exception> ExceptCannotReleaseExternal;

// Whether a failed read only found no value: the one failure that reads as absent.
bool is_missing_key(const Exception& e);

class Accessor;

class Slot {
public:
    Slot(SlotID id, Accessor* access, InternalScope iscope)
        : slotID_(id), internal_(true), iscope_(iscope), access_(access), base_(NewKey(id)),
          base_bytes_(base_.to_be32()) {}
    Slot(SlotID id, Accessor* access, const ExternalScope& escope)
        : slotID_(id), internal_(false), iscope_(0), escope_(escope), access_(access),
          base_(NewKey(id)), base_bytes_(base_.to_be32()) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // The accessor's drive name.
    const Bytes32& Identifier() const;
    Accessor* accessor() const { return access_; }
    SlotID id() const { return slotID_; }
    bool internal() const { return internal_; }
    // The drive's root for an internal slot, the other logic's scope for an external one.
    const ExternalScope& root() const;
    // Always 0 for an external slot.
    InternalScope scope() const { return iscope_; }
    // The key of the field's own value, made once.
    const U256& base() const { return base_; }

    // A buffered value, or the drive's, charged as a read and then buffered. A key deleted in
    // the buffer and a key not stored both fail with the issue "storage key not found". The
    // view holds until the slot's next change.
    tl::expected<std::span<const uint8_t>, Exception> get(const U256& key);
    // A missing key is false; any other failed read is a storage issue. Not buffered.
    tl::expected<bool, Exception> has(const U256& key);
    Exception set(const U256& key, std::optional<std::span<const uint8_t>> value);
    Exception del(const U256& key);
    // Writes every buffered entry back, the whole buffer charged in one go before anything is
    // written. The buffer is empty afterwards, unless the slot is read-only.
    Exception save();
    void dump() { buffer_.clear(); }

    std::size_t buffered() const { return buffer_.size(); }
    // The record of the value loaded from the slot last, kept to be filled again once that
    // value is let go.
    std::shared_ptr<runtime::HeldRecord>& kept() { return kept_; }

private:
    // A key's bytes; those of the base key are made once.
    Bytes32 bytes_of(const U256& key) const { return key == base_ ? base_bytes_ : key.to_be32(); }
    Result<std::span<const uint8_t>> read(const Bytes32& key) const;
    bool charge(Op op, uint64_t size) const;

    SlotID slotID_;
    bool internal_;
    InternalScope iscope_;
    ExternalScope escope_{};
    Accessor* access_;
    SlotBuffer<> buffer_;
    std::shared_ptr<runtime::HeldRecord> kept_;
    U256 base_;
    Bytes32 base_bytes_;
};

// Where a storage value lives. The slot outlives the values bound to it.
struct Domain {
    Slot* slot = nullptr;
    U256 base;

    // The same drive name, root and scope, and the same base key; the slot id is part of the
    // base.
    bool Equal(const Domain& other) const;
};

// One actor's storage for one call. Slots point back at it, so it stays where it was made.
class Accessor {
public:
    Accessor(std::shared_ptr<Drive> storage, metering::Meter* meter, bool is_mutable)
        : storage_(std::move(storage)), metering_(meter), mutable_(is_mutable) {}
    Accessor(const Accessor&) = delete;
    Accessor& operator=(const Accessor&) = delete;

    const Bytes32& Identifier() const { return storage_->Identifier(); }
    bool HasBorrows() const;
    bool IsMutable() const { return mutable_; }
    Drive& storage() const { return *storage_; }
    metering::Meter* meter() const { return metering_; }
    // The meter with what the running call took of `budget` told to it, before a storage
    // charge reads it.
    metering::Meter* charging_meter() const {
        if (budget_ != nullptr) {
            budget_->Settle();
        }
        return metering_;
    }
    // After the storage charge that charging_meter began, allowed or refused.
    void charged() const {
        if (budget_ != nullptr) {
            budget_->Relend();
        }
    }
    void SetMeter(metering::Meter* m, metering::Budget* budget = nullptr) {
        metering_ = m;
        budget_ = budget;
    }

    // Scope 0 or 1; any other stops. A slot already borrowed is refused.
    tl::expected<Slot*, Exception> Borrow(InternalScope scope, SlotID id);
    // Saves or dumps the slot, then gives it back; a failed save keeps it borrowed.
    Exception Release(Slot* slot, bool save);
    // A read-only slot of another logic's state; never borrowed or released.
    tl::expected<Slot*, Exception> Extract(SlotID id, const ExternalScope& scope);

private:
    struct Slots {
        std::vector<std::unique_ptr<Slot>> cache; // by id, made as first borrowed
        std::bitset<256> borrows;
    };
    std::optional<Slots>& slots(InternalScope scope);

    std::shared_ptr<Drive> storage_;
    metering::Meter* metering_;
    metering::Budget* budget_ = nullptr;
    bool mutable_;
    std::optional<Slots> persistent_;
    std::optional<Slots> transient_;
    std::map<std::pair<ExternalScope, SlotID>, std::unique_ptr<Slot>> external_;
};

} // namespace ulvo::runtime::v040::storage
