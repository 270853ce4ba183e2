/*
 * Lends out storage slots by scope, root and slot id, holds their changes in a buffer and writes
 * them on a committing release. Borrowing sets a bit in the root's borrow set and hands out a
 * cached InternalSlot; reads look in its buffer first, then in the memory disk or storage, and pay
 * effort there. Changes through set and del reach the storage only when Release runs save, which
 * charges first and writes second. The accessor owns its slots, and they point back at it and at
 * their entry's borrow set, so both sides rely on those addresses staying put.
 */
#include "ulvo/runtime/v083/state/accessor.h"

#include <string>

#include "support/fatal.h"
#include "ulvo/runtime/common/format.h"
#include "ulvo/runtime/common/meter.h"

namespace ulvo::runtime::v083 {

constinit const OnFirstUse<Exception> ExceptReadOnlySlot =
    on_first_use<[] { return share(new_exception(kind::StorageError, "slot is read-only")); }>();
constinit const OnFirstUse<Exception> ExceptReadOnlyStorage = on_first_use<[] {
    return share(
        new_exception(kind::StorageError, "cannot borrow a mutable slot from read-only storage"));
}>();
constinit const OnFirstUse<Exception> ExceptEffortExhausted = on_first_use<[] {
    return share(
        new_exception(kind::MeterExhausted, "compute effort exhausted by storage operation"));
}>();
constinit const OnFirstUse<Exception> ExceptStorageMeterExhausted = on_first_use<[] {
    return share(new_exception(kind::MeterExhausted, "storage meter exhausted"));
}>();
constinit const OnFirstUse<Exception> ExceptSlotIsBorrowed =
    on_first_use<[] { return share(new_exception(kind::StorageError, "slot is borrowed")); }>();
constinit const OnFirstUse<Exception> ExceptSlotNotBorrowed =
    on_first_use<[] { return share(new_exception(kind::StorageError, "slot is not borrowed")); }>();
constinit const OnFirstUse<Exception> ExceptMissingStorage = on_first_use<[] {
    return share(new_exception(kind::StorageError, "missing storage in accessor"));
}>();

std::string_view op_string(Op op) {
    return op_text(static_cast<runtime::Op>(op));
}

// The length counts only in the default case: a value of dtype 5 stored in 3 bytes still counts 8.
uint64_t LogicalSize(int64_t dtype, uint64_t n) {
    switch (dtype) {
    case 0:
        return 0;
    case 5:
    case 6:
        return 8;
    case 7:
        return 32;
    default:
        return n;
    }
}

// Against no entry both sets must be empty, while against an entry the transient sets are ignored.
// A root with only transient borrows therefore differs from a missing root but equals an entry
// with two empty sets.
bool ScopedSlots::Equals(const ScopedSlots* other) const {
    return other == nullptr ? empty() : persistent == other->persistent;
}

// A root known to one side only is compared with null, so an entry whose sets are empty equals a
// missing one. Accessor::Borrows relies on this, since it also lists roots whose slots were all
// given back.
bool BorrowedSlots::Equals(const BorrowedSlots& other) const {
    for (const auto& [root, slots] : roots) {
        auto it = other.roots.find(root);
        if (!slots.Equals(it == other.roots.end() ? nullptr : &it->second)) {
            return false;
        }
    }
    // The second pass finds the roots that only the other side has; the first cannot see them.
    for (const auto& [root, slots] : other.roots) {
        auto it = roots.find(root);
        if (!slots.Equals(it == roots.end() ? nullptr : &it->second)) {
            return false;
        }
    }
    return true;
}

namespace {

constinit const OnFirstUse<Exception> ExceptKeyNotFound =
    on_first_use<[] { return StorageIssue(std::string(ErrStorageKeyNotFound.text)); }>();

// A failed storage access as a storage exception; a missing key is one shared record.
Exception shared_storage_issue(const Error& e) {
    return e.text() == ErrStorageKeyNotFound.text ? ExceptKeyNotFound : StorageIssue(e.message());
}

// Storage errors whose text is "key not found" count as the named error.
Error convertKeyNotFound(Error e) {
    // The match is by text, so an error the storage built itself becomes the named one, and the
    // is(ErrStorageKeyNotFound) checks in has and get recognise it.
    if (e.text() == "key not found") {
        return Error(ErrStorageKeyNotFound);
    }
    return e;
}

tl::expected<std::span<const uint8_t>, Error> readStorage(const Observable* storage, int64_t scope,
                                                          const Bytes32& root, const Bytes32& key) {
    if (storage == nullptr) {
        return tl::unexpected(Error(ErrStorageMissing));
    }
    tl::expected<std::span<const uint8_t>, Error> r =
        scope == 0   ? storage->ReadPersistentStorage(root, key)
        : scope == 1 ? storage->ReadTransientStorage(root, key)
                     : tl::unexpected(Error("invalid scope"));
    if (!r) {
        return tl::unexpected(convertKeyNotFound(std::move(r.error())));
    }
    return r;
}

// As readStorage, for a slot of the accessor: a drive's disk is read as the drive reads it.
tl::expected<std::span<const uint8_t>, Error> readSlot(const Accessor& access, int64_t scope,
                                                       const Bytes32& root, const Bytes32& key) {
    // Other scopes skip the disk and fall through to readStorage, which rejects them.
    if (const MemoryDisk* disk = access.disk(); disk != nullptr && (scope == 0 || scope == 1)) {
        auto r = disk->get(scope, root, key);
        if (!r) {
            return tl::unexpected(convertKeyNotFound(std::move(r.error())));
        }
        return r;
    }
    return readStorage(access.storage().get(), scope, root, key);
}

tl::expected<WriteCounts, Error> writeStorage(Mutable& storage, int64_t scope,
                                              std::span<const uint8_t> value, const Bytes32& root,
                                              const Bytes32& key) {
    if (scope == 0) {
        return storage.WritePersistentStorage(root, key, value);
    }
    if (scope == 1) {
        // The counts matter only for the persistent scope, so a transient write passes on its
        // error and otherwise returns empty counts.
        auto r = storage.WriteTransientStorage(root, key, value);
        if (!r) {
            return tl::unexpected(std::move(r.error()));
        }
        return WriteCounts{};
    }
    return tl::unexpected(Error("invalid scope"));
}

tl::expected<uint64_t, Error> deleteStorage(Mutable& storage, int64_t scope, const Bytes32& root,
                                            const Bytes32& key) {
    tl::expected<uint64_t, Error> r = scope == 1   ? storage.DeleteTransientStorage(root, key)
                                      : scope == 0 ? storage.DeletePersistentStorage(root, key)
                                                   : tl::unexpected(Error("invalid scope"));
    if (!r) {
        return tl::unexpected(convertKeyNotFound(std::move(r.error())));
    }
    return r;
}

// The volume of a write: what the key adds beyond the value, plus the value's counted size.
uint64_t occupied_volume(const WriteCounts& c, uint64_t length, int64_t dtype) {
    // A new key with a 3-byte value of dtype 5 has written = 35, so it counts 32 for the key plus
    // 8, which is 40. Overwriting gives written = length and counts only the 8. The comparison
    // keeps the unsigned subtraction from wrapping when written is the smaller.
    return (c.written > length ? c.written - length : 0) + LogicalSize(dtype, length);
}

uint64_t displaced_volume(const WriteCounts& c, int64_t dtype) {
    // Zero is handled apart because the fixed sizes ignore the length: dtype 5 with nothing stored
    // before would otherwise count 8. The old value is sized by the dtype of the entry now being
    // written.
    return c.previous == 0 ? 0 : LogicalSize(dtype, c.previous);
}

// The meters' refusals, out of the way of the charges that pass.
[[gnu::noinline, gnu::cold]] Exception effort_exhausted() {
    return ExceptEffortExhausted;
}
[[gnu::noinline, gnu::cold]] Exception storage_meter_exhausted() {
    return ExceptStorageMeterExhausted;
}

// A nonzero amount from save includes 32 for the key, which is taken off before the value is
// sized. A stored 3-byte value of dtype 5 arrives as 35 and frees 32 + 8 = 40, the same volume its
// first write counted.
uint64_t freed_volume(uint64_t freed, int64_t dtype) {
    if (freed == 0) {
        return 0;
    }
    return freed >= 32 ? 32 + LogicalSize(dtype, freed - 32) : LogicalSize(dtype, freed);
}

} // namespace

// --- slots --------------------------------------------------------------------------------

const Bytes32& InternalSlot::Identifier() const {
    return access_->Identifier();
}

// A buffered entry answers without a charge, and a buffered delete answers false. A value found in
// storage is not kept here, so asking again reads and charges again.
tl::expected<bool, Exception> InternalSlot::has(const U256& key) {
    const Bytes32 k = key.to_be32();
    if (const SlotValue* v = buffer_.find(k)) {
        return v->present;
    }
    auto r = readSlot(*access_, iscope_, escope_, k);
    if (!r) {
        // A missing key is an answer and not a failure, but the lookup still costs the base effort
        // of 16.
        if (r.error().is(ErrStorageKeyNotFound)) {
            if (Exception e = access_->meterEffort(0)) {
                return tl::unexpected(std::move(e));
            }
            return false;
        }
        return tl::unexpected(shared_storage_issue(r.error()));
    }
    if (Exception e = access_->meterEffort(r->size())) {
        return tl::unexpected(std::move(e));
    }
    return true;
}

// The first read of a key fills the buffer and later ones are served from it without a charge. The
// span returned comes from the buffer entry, and that buffer is cleared when the slot is released.
tl::expected<std::span<const uint8_t>, Exception> InternalSlot::get(const U256& key,
                                                                    int64_t dtype) {
    const Bytes32 k = key.to_be32();
    if (const SlotValue* v = buffer_.find(k)) {
        if (!v->present) {
            return tl::unexpected(ExceptKeyNotFound);
        }
        return v->value();
    }
    auto r = readSlot(*access_, iscope_, escope_, k);
    if (!r) {
        // The miss is charged before it is reported, so a refused charge takes the place of the
        // key-not-found exception.
        if (r.error().is(ErrStorageKeyNotFound)) {
            if (Exception e = access_->meterEffort(0)) {
                return tl::unexpected(std::move(e));
            }
        }
        return tl::unexpected(shared_storage_issue(r.error()));
    }
    // The charge comes before the entry is added, so a refused read leaves nothing in the buffer
    // that a later get could return for free.
    if (Exception e = access_->meterEffort(r->size())) {
        return tl::unexpected(std::move(e));
    }
    const MemoryDisk* disk = access_->disk();
    SlotValue& entry = buffer_.add(k);
    // The stored length and the disk's change count are noted so that storedLength can later
    // answer without asking the storage. Without a disk the read flag stays false and the storage
    // is asked.
    entry.extra = {dtype, disk != nullptr, r->size(), disk != nullptr ? disk->changes() : 0};
    entry.put(*r);
    return entry.value();
}

// Only the buffer changes here; metering and storage errors come at save. Of the entry's extra
// facts only the dtype is set, so the others stay as touch returned them.
Exception InternalSlot::set(const U256& key, std::span<const uint8_t> value, int64_t dtype) {
    if (!mutable_) {
        return ExceptReadOnlySlot;
    }
    SlotValue& entry = buffer_.touch(key.to_be32());
    entry.put(value);
    entry.extra.dtype = dtype;
    return {};
}

Exception InternalSlot::del(const U256& key, int64_t dtype) {
    if (!mutable_) {
        return ExceptReadOnlySlot;
    }
    SlotValue& entry = buffer_.touch(key.to_be32());
    // The entry is kept and marked as not present, so has and get see the key as gone and save
    // knows to delete it.
    entry.remove();
    entry.extra.dtype = dtype;
    return {};
}

void InternalSlot::dump() {
    clear();
}

// An empty result means the key holds nothing, which differs from a stored length of 0: save adds
// 32 for the key only in the first case.
std::optional<std::size_t> InternalSlot::storedLength(const Mutable& storage,
                                                      const SlotValue& v) const {
    // What the read of the value saw holds while its disk has not changed since.
    if (const MemoryDisk* disk = access_->disk();
        v.extra.read && disk != nullptr && v.extra.changes == disk->changes()) {
        return v.extra.stored;
    }
    return storage.StoredLength(iscope_, escope_, v.key);
}

Exception InternalSlot::save() {
    if (!mutable_) {
        return ExceptReadOnlySlot;
    }
    // The destructor empties the buffer on every return below, failed charges and writes included,
    // so a second save has nothing left to retry. The read-only check stands above it and leaves
    // the buffer alone.
    struct Emptied {
        InternalSlot& s;
        ~Emptied() { s.clear(); }
    } emptied{*this};

    Mutable* storage = access_->writable();
    if (storage == nullptr) {
        return ExceptReadOnlyStorage;
    }
    // Every entry is charged before anything is written, so a refused charge writes nothing.
    // Only the persistent scope counts what a key held.
    const bool persistent = iscope_ == 0;
    // For a new persistent key with a 10-byte value of default dtype, written is 42: effort 2 * 42
    // + 16 = 100 and volume 42. Replacing 10 stored bytes with 4 costs effort 24 and gives back 6
    // bytes of volume. All lengths are looked up before the first write, while they still describe
    // the old contents.
    for (const SlotValue& v : buffer_) {
        const std::optional<std::size_t> stored =
            persistent ? storedLength(*storage, v) : std::nullopt;
        if (v.present) {
            WriteCounts c;
            if (persistent) {
                c = stored ? WriteCounts{v.bytes.size(), *stored}
                           : WriteCounts{v.bytes.size() + 32, 0};
            }
            if (Exception e = access_->meterWrite(*this, c.written,
                                                  occupied_volume(c, v.bytes.size(), v.extra.dtype),
                                                  displaced_volume(c, v.extra.dtype))) {
                return e;
            }
        } else {
            // A key that holds nothing frees nothing, and neither does a transient one; 10 stored
            // bytes free 42 with the key.
            const uint64_t freed = persistent && stored ? *stored + 32 : 0;
            if (Exception e =
                    access_->meter(Op::Delete, *this, freed_volume(freed, v.extra.dtype))) {
                return e;
            }
        }
    }
    // A drive's disk takes the writes as the drive passes them on (the scope is 0 or 1).
    MemoryDisk* disk = access_->disk();
    // The first failure ends the loop, and entries written before it are not undone here. Deletes
    // go through the storage even when there is a disk, so a failing delete is still reported.
    for (const SlotValue& v : buffer_) {
        if (v.present) {
            if (disk != nullptr) {
                disk->set(iscope_, escope_, v.key, v.value());
            } else if (auto r = writeStorage(*storage, iscope_, v.value(), escope_, v.key); !r) {
                return shared_storage_issue(r.error());
            }
        } else if (auto r = deleteStorage(*storage, iscope_, escope_, v.key); !r) {
            return shared_storage_issue(r.error());
        }
    }
    return {};
}

// --- accessor -----------------------------------------------------------------------------

Accessor::Table* Accessor::table(int64_t scope, const char* what) {
    // A scope other than 0 or 1 ends in the fatal call, so callers use the result without a null
    // check.
    if (scope == 0) {
        return &persistent_;
    }
    if (scope == 1) {
        return &transient_;
    }
    velk::support::fatal(what);
}

Accessor::Slots& Accessor::find(int64_t scope, const Bytes32& root) {
    Table* t = table(scope, "invalid scope used for Borrow");
    auto [it, fresh] = t->try_emplace(root);
    Slots& found = it->second;
    // A fresh entry has to take its root and scope at once, because the check below and later
    // lookups through last_ compare against the entry's own root.
    if (fresh) {
        found.root = root;
        found.scope = scope;
    }
    if (!same_key(found.root, root)) {
        velk::support::fatal(format("borrow on %v but slot's root %v",
                                    std::span<const uint8_t>(root),
                                    std::span<const uint8_t>(found.root)));
    }
    // The scope is 0 or 1 here, since table has stopped on anything else, so the index is in
    // range.
    last_[scope] = &found;
    return found;
}

// Takes the borrows that the inline Borrow cannot serve, and turns each condition it tests into
// its own exception. The borrow bit is set only after the last check, so a refused borrow marks
// nothing.
tl::expected<InternalSlot*, Exception> Accessor::borrowFound(int64_t scope, uint8_t slot, bool mut,
                                                             const Bytes32& root,
                                                             const Bytes32& payer) {
    if (mut && !mutable_) {
        return tl::unexpected(ExceptReadOnlyStorage);
    }
    Slots& slots = this->slots(scope, root);
    // Transient slots carry no payer, as meterVolume charges scope 0 alone.
    const Bytes32 who = scope == 1 ? Bytes32{} : payer;
    if (!storage_) {
        return tl::unexpected(ExceptMissingStorage);
    }
    if (slots.borrows.test(slot)) {
        return tl::unexpected(ExceptSlotIsBorrowed);
    }
    slots.borrows.set(slot);
    // The cache is indexed by slot id: a first borrow of slot 5 grows it to 6 places, and places
    // not yet borrowed stay null.
    if (slot >= slots.cache.size()) {
        slots.cache.resize(std::size_t{slot} + 1);
    }
    auto& cached = slots.cache[slot];
    // A slot made earlier keeps its address and its last lent value; only mutability and payer
    // belong to the single borrow.
    if (cached) {
        cached->mutable_ = mut;
        cached->payer_ = who;
    } else {
        cached = std::make_unique<InternalSlot>(slot, this, mut, scope, root, who);
        cached->borrows_ = &slots.borrows;
    }
    return cached.get();
}

// The borrow bit is cleared last, so when save fails the slot still counts as borrowed, though
// save may already have emptied its buffer.
Exception Accessor::Release(InternalSlot& slot, bool commit) {
    // A slot this accessor lent keeps its entry's borrow set; another's is found by its root.
    SlotSet* borrows = slot.access_ == this ? slot.borrows_ : nullptr;
    if (borrows == nullptr) {
        Table* t = table(slot.scope(), "invalid scope used for Borrow");
        if (auto it = t->find(slot.Root()); it != t->end()) {
            borrows = &it->second.borrows;
        }
    }
    if (borrows == nullptr || !borrows->test(slot.id())) {
        return ExceptSlotNotBorrowed;
    }
    if (commit) {
        if (Exception e = slot.save()) {
            return e;
        }
    } else {
        slot.dump();
    }
    borrows->reset(slot.id());
    return {};
}

BorrowedSlots Accessor::Borrows() const {
    BorrowedSlots b;
    for (const auto& [root, slots] : persistent_) {
        b.roots[root].persistent = slots.borrows;
    }
    for (const auto& [root, slots] : transient_) {
        b.roots[root].transient = slots.borrows;
    }
    return b;
}

// Entries outlive their borrows, so the bits have to be tested; a filled table does not mean that
// something is borrowed.
bool Accessor::HasBorrows() const {
    for (const Table* t : {&persistent_, &transient_}) {
        for (const auto& [root, slots] : *t) {
            if (slots.borrows.any()) {
                return true;
            }
        }
    }
    return false;
}

// Only the bits are cleared. The cached slots stay in place along with whatever their buffers
// hold.
void Accessor::DropBorrows() {
    for (Table* t : {&persistent_, &transient_}) {
        for (auto& [root, slots] : *t) {
            slots.borrows.reset();
        }
    }
}

// The cost is 2 per byte plus 16, so 10 bytes take 36. A context without an effort meter charges
// nothing.
Exception Accessor::meterEffort(uint64_t n) {
    if (context_ == nullptr) {
        return {};
    }
    EffortMeter* m = context_->EffortMeter();
    if (m != nullptr && !m->Take(2 * n + 16)) [[unlikely]] {
        return effort_exhausted();
    }
    return {};
}

Exception Accessor::meterVolume(const InternalSlot& slot, uint64_t added, uint64_t removed) {
    if (context_ == nullptr || slot.scope() != 0) {
        return {};
    }
    StorageMeter* m = context_->StorageMeter();
    if (m == nullptr) {
        return {};
    }
    // Only the net change reaches the meter: 4 added and 10 removed becomes one removal of 6, and
    // equal amounts add 0. Comparing first keeps the unsigned difference from wrapping.
    auto r = removed > added ? m->RemoveBytes(slot.Identifier(), slot.payer(), removed - added)
                             : m->AddBytes(slot.Identifier(), slot.payer(), added - removed);
    if (!r) [[unlikely]] {
        return storage_meter_exhausted();
    }
    return {};
}

// For a delete, n is the freed volume and not a byte count for effort, so effort pays just the
// base 16. A write uses n for both meters, while save calls meterWrite because its amounts differ.
Exception Accessor::meter(Op op, const InternalSlot& slot, uint64_t n) {
    if (context_ == nullptr) {
        return {};
    }
    switch (op) {
    case Op::Read:
        return meterEffort(n);
    case Op::Write:
        if (Exception e = meterEffort(n)) {
            return e;
        }
        return meterVolume(slot, n, 0);
    case Op::Delete:
        if (Exception e = meterEffort(0)) {
            return e;
        }
        return meterVolume(slot, 0, n);
    }
    velk::support::fatal("invalid storage operation");
}

Exception Accessor::meterWrite(const InternalSlot& slot, uint64_t written, uint64_t occupied,
                               uint64_t displaced) {
    // Effort goes first, so a refusal here leaves the storage meter untouched.
    if (Exception e = meterEffort(written)) {
        return e;
    }
    return meterVolume(slot, occupied, displaced);
}

std::shared_ptr<Accessor> NewMutableAccessor(std::shared_ptr<Mutable> storage,
                                             CallContext* context) {
    return std::make_shared<Accessor>(std::move(storage), context, true);
}

// The false flag makes Borrow refuse mutable slots even if the storage itself could take writes.
std::shared_ptr<Accessor> NewObservableAccessor(std::shared_ptr<Observable> storage,
                                                CallContext* context) {
    return std::make_shared<Accessor>(std::move(storage), context, false);
}

} // namespace ulvo::runtime::v083
