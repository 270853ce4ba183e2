#pragma once

// Storage slots and the accessor that lends them out. A borrowed slot buffers its writes and
// deletes until it is released; every operation that reaches the drive is metered in effort
// and, for the persistent scope, in volume charged to the slot's payer.

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/slot_buffer.h"
#include "ulvo/runtime/common/storage_key.h"
#include "ulvo/runtime/v083/exception.h"
#include "ulvo/runtime/v083/state/context.h"
#include "ulvo/runtime/v083/state/drive.h"
#include "ulvo/runtime/v083/storage.h"
#include "ulvo/runtime/v083/value.h"

namespace ulvo::runtime::v083 {

extern const OnFirstUse<Exception> ExceptReadOnlySlot;
extern const OnFirstUse<Exception> ExceptReadOnlyStorage;
extern const OnFirstUse<Exception> ExceptEffortExhausted;
extern const OnFirstUse<Exception> ExceptStorageMeterExhausted; // "storage meter exhausted"
extern const OnFirstUse<Exception> ExceptSlotIsBorrowed;
extern const OnFirstUse<Exception> ExceptSlotNotBorrowed;
extern const OnFirstUse<Exception> ExceptMissingStorage;

// "Read", "Write", "Delete"; any other value stops with "invalid storage operation".
std::string_view op_string(Op op);

// The counted size of n bytes of a value of primitive `dtype`: null 0, u64 and i64 8, u256 32.
uint64_t LogicalSize(int64_t dtype, uint64_t n);

using SlotSet = std::bitset<256>;

// The borrowed slots of one root: scope 0 and scope 1; an empty set means none.
struct ScopedSlots {
    SlotSet persistent;
    SlotSet transient;

    void AddBorrows(const ScopedSlots& other) {
        persistent |= other.persistent;
        transient |= other.transient;
    }
    bool empty() const { return persistent.none() && transient.none(); }
    // Both present: only the persistent sets count.
    bool Equals(const ScopedSlots* other) const;
};

struct BorrowedSlots {
    std::unordered_map<Bytes32, ScopedSlots, Bytes32Hash> roots;

    ScopedSlots& AddLogic(const Bytes32& root) { return roots[root]; }
    bool Equals(const BorrowedSlots& other) const;
};

class Accessor;

// What a buffered value keeps beside its bytes: the datatype of its last read or write and,
// for a value read from a disk, the length stored there and the disk's change count then.
struct SlotValueFacts {
    int64_t dtype = 0;
    bool read = false;
    std::size_t stored = 0;
    uint64_t changes = 0;
};
using SlotValues = SlotBuffer<SlotValueFacts>;
using SlotValue = SlotValues::Entry;

class InternalSlot final : public Slot {
public:
    InternalSlot(uint8_t id, Accessor* access, bool mut, int64_t scope, const Bytes32& root,
                 const Bytes32& payer)
        : slotID_(id), access_(access), mutable_(mut), iscope_(scope), escope_(root), payer_(payer),
          base_(runtime::NewKey(id)) {}

    tl::expected<bool, Exception> has(const U256& key) override;
    tl::expected<std::span<const uint8_t>, Exception> get(const U256& key, int64_t dtype) override;
    InternalSlot* internal() override { return this; }
    Exception set(const U256& key, std::span<const uint8_t> value, int64_t dtype) override;
    Exception del(const U256& key, int64_t dtype) override;
    bool IsMutable() const override { return mutable_; }
    const Bytes32& Identifier() const override;
    int64_t scope() const override { return iscope_; }

    // Writes the buffer to the drive, all charges first; the buffer is emptied either way
    // (unless the slot is read-only).
    Exception save();
    void dump();
    uint8_t id() const { return slotID_; }
    // The storage key of the slot's value, made once with the slot.
    const U256& base() const { return base_; }
    const Bytes32& Root() const { return escope_; }
    const Bytes32& payer() const { return payer_; }
    void SetPayer(const Bytes32& p) { payer_ = p; }
    Accessor* accessor() const { return access_; }
    const SlotValues& buffer() const { return buffer_; }
    // The value lent out last, kept so that a later borrow can read into it in place once
    // nothing else holds it.
    RegisterPtr& lent() { return lent_; }

private:
    friend class Accessor;

    void clear() { buffer_.clear(); }
    // The length the storage holds under the value's key, for the charge of its write.
    std::optional<std::size_t> storedLength(const Mutable& storage, const SlotValue& v) const;

    uint8_t slotID_;
    Accessor* access_;
    bool mutable_;
    int64_t iscope_;
    Bytes32 escope_;
    Bytes32 payer_;
    U256 base_;
    SlotValues buffer_;
    RegisterPtr lent_;
    // The borrow set of the accessor's entry that holds this slot.
    SlotSet* borrows_ = nullptr;
};

class Accessor {
public:
    Accessor(std::shared_ptr<Observable> storage, CallContext* context, bool mutable_access)
        : storage_(std::move(storage)), writable_(dynamic_cast<Mutable*>(storage_.get())),
          disk_(disk_of(storage_.get())), context_(context), mutable_(mutable_access) {}
    // The tables' entries are pointed at by the slots they lent and by the entry found last.
    Accessor(const Accessor&) = delete;
    Accessor& operator=(const Accessor&) = delete;

    const Bytes32& Identifier() const { return storage_->Identifier(); }
    void SetCallContext(CallContext* c) { context_ = c; }
    CallContext* callContext() const { return context_; }
    const std::shared_ptr<Observable>& storage() const { return storage_; }
    // The storage as one that takes writes, if it does.
    Mutable* writable() const { return writable_; }
    // The memory disk behind a drive, read and written as the drive does without its calls.
    MemoryDisk* disk() const { return disk_; }
    bool IsMutable() const { return mutable_; }

    // A slot lent before and given back is lent again inline; anything else out of line.
    tl::expected<InternalSlot*, Exception> Borrow(int64_t scope, uint8_t slot, bool mut,
                                                  const Bytes32& root, const Bytes32& payer) {
        if (scope == 0 || scope == 1) [[likely]] {
            Slots* last = last_[scope];
            if (last != nullptr && same_key(last->root, root) && (!mut || mutable_) && storage_ &&
                slot < last->cache.size() && last->cache[slot] && !last->borrows.test(slot))
                [[likely]] {
                last->borrows.set(slot);
                InternalSlot& cached = *last->cache[slot];
                cached.mutable_ = mut;
                cached.payer_ = scope == 1 ? Bytes32{} : payer;
                return &cached;
            }
        }
        return borrowFound(scope, slot, mut, root, payer);
    }
    Exception Release(InternalSlot& slot, bool commit);
    BorrowedSlots Borrows() const;
    bool HasBorrows() const;
    void DropBorrows();

    // Metering, nothing without a call context.
    Exception meterEffort(uint64_t n);
    Exception meterVolume(const InternalSlot& slot, uint64_t added, uint64_t removed);
    Exception meter(Op op, const InternalSlot& slot, uint64_t n);
    Exception meterWrite(const InternalSlot& slot, uint64_t written, uint64_t occupied,
                         uint64_t displaced);

private:
    struct Slots {
        Bytes32 root;
        int64_t scope;
        std::vector<std::unique_ptr<InternalSlot>> cache; // by slot id, made on first borrow
        SlotSet borrows;
    };
    using Table = std::unordered_map<Bytes32, Slots, Bytes32Hash, Bytes32Equal>;
    Table* table(int64_t scope, const char* what);
    // The entry of the root in the scope's table, made on first use. The entry found last in
    // each scope is kept, so the borrows of one root in turn find it without a hash lookup.
    Slots& slots(int64_t scope, const Bytes32& root) {
        Slots* last = scope == 0 || scope == 1 ? last_[scope] : nullptr;
        return last != nullptr && same_key(last->root, root) ? *last : find(scope, root);
    }
    Slots& find(int64_t scope, const Bytes32& root);
    tl::expected<InternalSlot*, Exception> borrowFound(int64_t scope, uint8_t slot, bool mut,
                                                       const Bytes32& root, const Bytes32& payer);

    static MemoryDisk* disk_of(Observable* storage) {
        auto* d = dynamic_cast<Drive*>(storage);
        return d != nullptr ? d->disk().get() : nullptr;
    }

    std::shared_ptr<Observable> storage_;
    Mutable* writable_;
    MemoryDisk* disk_;
    CallContext* context_;
    bool mutable_;
    Table persistent_;
    Table transient_;
    Slots* last_[2] = {nullptr, nullptr}; // by scope; an entry of a table never moves
};

std::shared_ptr<Accessor> NewMutableAccessor(std::shared_ptr<Mutable> storage,
                                             CallContext* context);
std::shared_ptr<Accessor> NewObservableAccessor(std::shared_ptr<Observable> storage,
                                                CallContext* context);

} // namespace ulvo::runtime::v083
