#pragma once

// An actor's window on its storage: slots lent out once at a time per logic, scope and state
// field, with a write buffer each that reaches the drive only when the slot is saved. A slot
// keeps the access it was borrowed with, whatever views of its actor are made later.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/v071/exception/exception.h"
#include "ulvo/runtime/v071/metering/meter.h"
#include "ulvo/runtime/v071/storage/drive.h"
#include "ulvo/runtime/v071/storage/slot.h"

namespace ulvo::runtime::v071 {

using SlotID = uint8_t;

extern const OnFirstUse<Exception> ExceptReadOnlySlot;
// The storage layer's own record: "storage meter exhausted".
extern const OnFirstUse<Exception> ExceptStorageMeterExhausted;
extern const OnFirstUse<Exception> ExceptSlotIsBorrowed;
extern const OnFirstUse<Exception> ExceptSlotNotBorrowed;
extern const OnFirstUse<Exception> ExceptMissingStorage;

class Accessor;

class InternalSlot final : public Slot {
public:
    InternalSlot(SlotID id, Accessor* access, int64_t scope, const Bytes32& root)
        : id_(id), access_(access), scope_(scope), root_(root) {}

    const Bytes32& Identifier() const override;
    bool IsMutable() const override { return mutable_; }
    Exception del(const U256& key) override;
    tl::expected<zorn::Buffer, Exception> get(const U256& key) override;
    tl::expected<bool, Exception> has(const U256& key) override;
    uint8_t id() const override { return id_; }
    int64_t scope() const override { return scope_; }
    // Empty bytes count as no value.
    Exception set(const U256& key, std::span<const uint8_t> value) override;

    Domain BaseDomain() { return {this, NewKey(id_)}; }
    Accessor& accessor() const { return *access_; }
    const Bytes32& root() const { return root_; }
    // Charges every buffered entry at once, then writes them; a refused charge writes
    // nothing. The buffer is empty afterwards, whatever the outcome.
    Exception save();
    void dump() { buffer_.clear(); }

private:
    friend class Accessor;

    SlotID id_;
    Accessor* access_;
    int64_t scope_;
    Bytes32 root_;
    bool mutable_ = false;
    // Absent: a deletion mark.
    std::unordered_map<Bytes32, std::optional<zorn::Buffer>, Bytes32Hash> buffer_;
};

// Borrowed slot numbers by scope, and by logic.
using ScopedSlots = std::map<int64_t, std::set<SlotID>>;
using BorrowedSlots = std::map<Bytes32, ScopedSlots>;
// Only the persistent sets count; a side without an entry counts as empty.
bool Equals(const ScopedSlots* a, const ScopedSlots* b);
bool Equals(const BorrowedSlots& a, const BorrowedSlots* b);

class Accessor {
public:
    Accessor() = default;
    // Slots point back at their accessor, which therefore stays where it was made.
    Accessor(const Accessor&) = delete;
    Accessor& operator=(const Accessor&) = delete;

    // A read-only accessor; a mutable one also writes through the drive.
    static std::shared_ptr<Accessor> NewObservableAccessor(std::shared_ptr<Drive> storage,
                                                           Meter* meter);
    static std::shared_ptr<Accessor> NewMutableAccessor(std::shared_ptr<Drive> storage,
                                                        Meter* meter);

    Accessor& AsObservable() {
        mutable_ = false;
        return *this;
    }
    Accessor& AsMutable() {
        mutable_ = true;
        return *this;
    }
    bool Mutable() const { return mutable_; }
    const Bytes32& Identifier() const;

    // The slot, with the accessor's current access; fatal for a scope other than 0 and 1.
    tl::expected<InternalSlot*, Exception> Borrow(int64_t scope, SlotID slot, const Bytes32& root);
    // Saves or dumps, then ends the borrow; a failed save leaves it borrowed.
    Exception Release(const Slot& slot, bool save);
    bool HasBorrows() const;
    // Ends every borrow without writing.
    void DropBorrows();
    // Every logic with a record, both scopes present.
    BorrowedSlots Borrows() const;

    Drive* storage() const { return storage_.get(); }
    Meter* metering() const { return meter_; }

private:
    struct Record {
        std::unordered_map<SlotID, std::unique_ptr<InternalSlot>> cache;
        std::set<SlotID> borrows;
    };
    using Table = std::unordered_map<Bytes32, Record, Bytes32Hash>;
    Table& table(int64_t scope);

    std::shared_ptr<Drive> storage_;
    Meter* meter_ = nullptr;
    bool mutable_ = false;
    Table persistent_;
    Table transient_;
};

} // namespace ulvo::runtime::v071
