/*
 * Lends out storage slots and buffers what is done through them. Borrow marks a slot as taken and
 * hands out a cached InternalSlot; get, set and del then work on its buffer, with the drive
 * consulted for keys the buffer lacks. Release either saves, which charges the meter for the whole
 * buffer and then writes it, or dumps it, and then ends the borrow. Borrows and Equals let a
 * caller compare the slots held at two moments.
 */
#include "ulvo/runtime/v071/storage/accessor.h"

#include <vector>

#include "support/fatal.h"

namespace ulvo::runtime::v071 {

// constinit rules out dynamic initialisation, so these objects can be used from other files'
// static initialisers whatever the link order.
constinit const OnFirstUse<Exception> ExceptReadOnlySlot =
    on_first_use<[] { return StorageIssue("slot is read-only"); }>();
constinit const OnFirstUse<Exception> ExceptStorageMeterExhausted =
    on_first_use<[] { return NewException(Builtin::MeterExhausted, "storage meter exhausted"); }>();
constinit const OnFirstUse<Exception> ExceptSlotIsBorrowed =
    on_first_use<[] { return StorageIssue("slot is borrowed"); }>();
constinit const OnFirstUse<Exception> ExceptSlotNotBorrowed =
    on_first_use<[] { return StorageIssue("slot is not borrowed"); }>();
constinit const OnFirstUse<Exception> ExceptMissingStorage =
    on_first_use<[] { return StorageIssue("missing storage in accessor"); }>();

namespace {

// Only the message survives the conversion, so a test for a particular error, as in has, must come
// before it.
Exception issue(const Error& e) {
    return StorageIssue(e.message());
}

} // namespace

// The identifier of the accessor's storage, not root_, which names the logic the slot belongs to.
const Bytes32& InternalSlot::Identifier() const {
    return access_->Identifier();
}

// The buffer answers first and free of charge; a deletion mark there means false even if the drive
// still holds the key. A missing key costs nothing either. A value found on the drive is charged
// by its size but not buffered, so a later get reads and charges again.
tl::expected<bool, Exception> InternalSlot::has(const U256& key) {
    const Bytes32 k = key.to_be32();
    if (auto it = buffer_.find(k); it != buffer_.end()) {
        return it->second.has_value();
    }
    auto v = readStorage(access_->storage(), scope_, root_, k);
    if (!v) {
        if (v.error().is(ErrStorageKeyNotFound)) {
            return false;
        }
        return tl::unexpected(issue(v.error()));
    }
    if (!meter_storage_op(access_->metering(), Op::Read, scope_ == kPersistent, v->size())) {
        return tl::unexpected(ExceptStorageMeterExhausted);
    }
    return true;
}

// A buffered key is returned without a charge. A value read from the drive is put in the buffer,
// so repeated reads cost once, and a later save treats it like any other entry: it is charged and
// written back.
tl::expected<zorn::Buffer, Exception> InternalSlot::get(const U256& key) {
    const Bytes32 k = key.to_be32();
    if (auto it = buffer_.find(k); it != buffer_.end()) {
        if (!it->second) {
            return tl::unexpected(ExceptStorageKeyNotFound);
        }
        return *it->second;
    }
    auto v = readStorage(access_->storage(), scope_, root_, k);
    if (!v) {
        return tl::unexpected(issue(v.error()));
    }
    // Charged after the read, since the size is unknown before. On refusal the value is neither
    // buffered nor returned.
    if (!meter_storage_op(access_->metering(), Op::Read, scope_ == kPersistent, v->size())) {
        return tl::unexpected(ExceptStorageMeterExhausted);
    }
    return buffer_.insert_or_assign(k, std::move(*v)).first->second.value();
}

// Touches only the buffer: no charge and no write until save, and the last value set for a key
// wins.
Exception InternalSlot::set(const U256& key, std::span<const uint8_t> value) {
    if (!mutable_) {
        return ExceptReadOnlySlot;
    }
    if (value.empty()) {
        return issue(Error(ErrStorageValueCannotNil));
    }
    buffer_.insert_or_assign(key.to_be32(), zorn::Buffer(value.begin(), value.end()));
    return nullptr;
}

Exception InternalSlot::del(const U256& key) {
    if (!mutable_) {
        return ExceptReadOnlySlot;
    }
    // Erasing the entry instead would let the next get fall through to the old value on the drive.
    buffer_.insert_or_assign(key.to_be32(), std::nullopt);
    return nullptr;
}

Exception InternalSlot::save() {
    // Refused before the buffer is taken, so the entries stay. Release can therefore end a
    // read-only borrow only with save false.
    if (!mutable_) {
        return ExceptReadOnlySlot;
    }
    auto entries = std::move(buffer_);
    // A moved-from map is valid but unspecified; clear makes it surely empty.
    buffer_.clear();
    Drive* storage = access_->storage();
    if (storage == nullptr) {
        return ExceptMissingStorage;
    }
    const bool persistent = scope_ == kPersistent;
    // No meter means no charge, and the writes go ahead.
    if (Meter* meter = access_->metering()) {
        // One charge for the whole buffer, so a refusal leaves the drive untouched.
        const Limits l = meter->limits();
        std::vector<MeterOp> ops;
        ops.reserve(entries.size() * 2);
        for (const auto& [k, v] : entries) {
            uint64_t size = 0;
            // A deletion is sized by the value it removes, which has to be looked up while the
            // drive still holds it; a key not found counts as 0.
            if (v) {
                size = v->size();
            } else if (auto held = storage->Read(scope_, root_, k)) {
                size = held->size();
            }
            // Writing 40 bytes to a persistent slot gives an effort spend of 80 and a volume
            // occupation of 72; deleting a held value of 40 bytes gives the same effort and a
            // release of 72. Transient entries cost effort only.
            ops.push_back(EffortSpend(l, 2 * size));
            if (persistent) {
                ops.push_back(v ? VolumeOccupy(l, size + 32) : VolumeRelease(size + 32));
            }
        }
        if (!meter->Apply(ops)) {
            return ExceptStorageMeterExhausted;
        }
    }
    // Written in hash order. An error stops midway with earlier entries already on the drive; the
    // charge has been made.
    for (auto& [k, v] : entries) {
        if (v) {
            if (auto r = writeStorage(*storage, scope_, *v, root_, k); !r) {
                return issue(r.error());
            }
        } else if (auto r = deleteStorage(*storage, scope_, root_, k); !r) {
            return issue(r.error());
        }
    }
    return nullptr;
}

// The meter is not owned and must outlive the accessor; null turns metering off.
std::shared_ptr<Accessor> Accessor::NewObservableAccessor(std::shared_ptr<Drive> storage,
                                                          Meter* meter) {
    auto a = std::make_shared<Accessor>();
    a->storage_ = std::move(storage);
    a->meter_ = meter;
    return a;
}

std::shared_ptr<Accessor> Accessor::NewMutableAccessor(std::shared_ptr<Drive> storage,
                                                       Meter* meter) {
    auto a = NewObservableAccessor(std::move(storage), meter);
    a->mutable_ = true;
    return a;
}

const Bytes32& Accessor::Identifier() const {
    static const Bytes32 none{};
    return storage_ ? storage_->Identifier() : none;
}

// Borrow and Release both come through here first, so a bad scope is fatal in either.
Accessor::Table& Accessor::table(int64_t scope) {
    if (scope == kPersistent) {
        return persistent_;
    }
    if (scope == kTransient) {
        return transient_;
    }
    velk::support::fatal("invalid scope used for Borrow");
}

tl::expected<InternalSlot*, Exception> Accessor::Borrow(int64_t scope, SlotID slot,
                                                        const Bytes32& root) {
    Record& r = table(scope)[root];
    if (!storage_) {
        return tl::unexpected(ExceptMissingStorage);
    }
    // One insert both tests and marks: it reports false when the slot is already out.
    if (!r.borrows.insert(slot).second) {
        return tl::unexpected(ExceptSlotIsBorrowed);
    }
    // The same object serves every later borrow of this scope, logic and slot. Its buffer is empty
    // by then, as ending a borrow saves or dumps it.
    auto& cached = r.cache[slot];
    if (!cached) {
        cached = std::make_unique<InternalSlot>(slot, this, scope, root);
    }
    // Access is fixed at borrow time; AsObservable or AsMutable affects a slot only from its next
    // borrow.
    cached->mutable_ = mutable_;
    return cached.get();
}

Exception Accessor::Release(const Slot& slot, bool save) {
    Table& t = table(slot.scope());
    const auto* internal = dynamic_cast<const InternalSlot*>(&slot);
    if (internal == nullptr) {
        return ExceptSlotNotBorrowed;
    }
    auto rec = t.find(internal->root());
    if (rec == t.end() || !rec->second.borrows.contains(slot.id())) {
        return ExceptSlotNotBorrowed;
    }
    // The accessor's own mutable slot is looked up instead of casting away const. at finds it
    // because Borrow fills the cache for each slot it marks.
    InternalSlot& mine = *rec->second.cache.at(slot.id());
    if (save) {
        if (Exception e = mine.save()) {
            return e;
        }
    } else {
        mine.dump();
    }
    rec->second.borrows.erase(slot.id());
    return nullptr;
}

bool Accessor::HasBorrows() const {
    for (const Table* t : {&persistent_, &transient_}) {
        for (const auto& [root, r] : *t) {
            if (!r.borrows.empty()) {
                return true;
            }
        }
    }
    return false;
}

// The slot objects stay cached for reuse; only their buffers and marks go.
void Accessor::DropBorrows() {
    for (Table* t : {&persistent_, &transient_}) {
        for (auto& [root, r] : *t) {
            for (SlotID s : r.borrows) {
                r.cache.at(s)->dump();
            }
            r.borrows.clear();
        }
    }
}

BorrowedSlots Accessor::Borrows() const {
    BorrowedSlots out;
    for (const auto& [root, r] : persistent_) {
        ScopedSlots& s = out[root];
        s[kPersistent] = r.borrows;
        s[kTransient];
    }
    for (const auto& [root, r] : transient_) {
        ScopedSlots& s = out[root];
        s[kTransient] = r.borrows;
        // Indexing adds an empty set only if the first loop left none, so persistent borrows
        // already copied are kept.
        s[kPersistent];
    }
    return out;
}

namespace {

bool no_borrows(const ScopedSlots& s) {
    for (const auto& [scope, slots] : s) {
        if ((scope == kPersistent || scope == kTransient) && !slots.empty()) {
            return false;
        }
    }
    return true;
}

} // namespace

// A lone side must have no borrow in either scope, but two present sides are compared by their
// persistent sets only. So transient {3} equals an empty entry, yet differs from null.
bool Equals(const ScopedSlots* a, const ScopedSlots* b) {
    if (a == nullptr || b == nullptr) {
        const ScopedSlots* present = a != nullptr ? a : b;
        return present == nullptr || no_borrows(*present);
    }
    auto pa = a->find(kPersistent);
    auto pb = b->find(kPersistent);
    const bool ha = pa != a->end(), hb = pb != b->end();
    if (!ha && !hb) {
        return true;
    }
    if (!ha || !hb) {
        return (ha ? pa->second : pb->second).empty();
    }
    return pa->second == pb->second;
}

bool Equals(const BorrowedSlots& a, const BorrowedSlots* b) {
    static const BorrowedSlots none;
    const BorrowedSlots& other = b != nullptr ? *b : none;
    auto lookup = [](const BorrowedSlots& m, const Bytes32& k) -> const ScopedSlots* {
        auto it = m.find(k);
        return it == m.end() ? nullptr : &it->second;
    };
    for (const auto& [root, s] : a) {
        if (!Equals(&s, lookup(other, root))) {
            return false;
        }
    }
    // The first loop misses logics found only in other. With a empty and other holding persistent
    // slot 1, only this pass finds the difference.
    for (const auto& [root, s] : other) {
        if (!Equals(&s, lookup(a, root))) {
            return false;
        }
    }
    return true;
}

} // namespace ulvo::runtime::v071
