// Mappings kept in storage, and dispersing memory mappings into them.

#include <tuple>

#include "ulvo/runtime/common/sole_record.h"
#include "ulvo/runtime/v040/values/list.h"
#include "ulvo/runtime/v040/values/mapping.h"

namespace ulvo::runtime::v040::values {

using exception::Builtin;
using exception::NewException;
using exception::NewExceptionf;

namespace {

// The record is reached without a check, so the value's form must be known to be a storage
// mapping.
StorageMappingRecord& record(const Value& v) {
    return v.ref<StorageMappingRecord>();
}

const datatypes::MappingType& mapping_type(const DatatypePtr& t) {
    return static_cast<const datatypes::MappingType&>(*t);
}

// Where a key stands, with the cache taking precedence over storage. Condemned means cached as
// deleted; Cached covers entries that were read as well as written.
enum class Status { Absent, Stored, Condemned, Cached };

using Item = runtime::KeyedEntries<StorageMappingRecord::Touched>::Item;

// A key's place: its cache entry, or its hash and where its entry lives in storage.
struct Place {
    runtime::KeyContent key;
    // When set, `hash` and `at` are left unfilled and the entry's own key must be used instead.
    Item* cached = nullptr;
    Bytes32 hash{};
    // The storage key of the entry, derived from the mapping's base and the key's hash.
    runtime::U256 at;
};

// Finds the place of the key already in `p`.
void place(StorageMappingRecord& m, Place& p, const Bytes32* hash, const Value* key) {
    // Hashing and deriving the storage key are needed only for a key the cache doesn't hold, so
    // repeated access skips both. If `hash` is null, `key` must not be.
    p.cached = m.cache.find(p.key);
    if (p.cached == nullptr) {
        p.hash = hash != nullptr ? *hash : Hash(*key);
        p.at = m.entry_key(p.hash);
    }
}

// For a key whose content is already at hand. The caller may pass a known hash and then leave
// `key` null.
Place place_of(StorageMappingRecord& m, runtime::KeyContent k, const Bytes32* hash,
               const Value* key) {
    Place p{std::move(k), nullptr, {}, {}};
    place(m, p, hash, key);
    return p;
}

// The place of a key checked against the mapping's key type, written into `p`. A word key of
// the key type's memory form is looked for by its word; its content is made only for an entry
// not yet cached.
Exception place_of(StorageMappingRecord& m, const Value& key, Place& p) {
    // A matching form already proves the key's type here, so KeyCheck is skipped.
    if (static_cast<uint8_t>(key.form()) == m.word_key_form) [[likely]] {
        p.cached = m.cache.find_word_again(key.as_u64());
        if (p.cached == nullptr) {
            // The content is still needed, because `cache` moves it into the new entry.
            KeyOf(key, p.key);
            p.hash = Hash(key);
            p.at = m.entry_key(p.hash);
        }
        return nullptr;
    }
    // Checks the type and fills `p.key`, which the lookup below depends on.
    if (Exception e = KeyCheck(m.key(), key, p.key)) {
        return e;
    }
    place(m, p, nullptr, &key);
    return nullptr;
}

// Only a missing key is absent; a failed presence test is the slot's exception.
tl::expected<Status, Exception> keystat(StorageMappingRecord& m, const Place& p) {
    if (p.cached != nullptr) {
        // A deleted entry may still exist in storage until the mapping is stored, so the cache has
        // to answer before the slot is asked.
        return p.cached->entry.c.kind == storage::Op::Delete ? Status::Condemned : Status::Cached;
    }
    auto has = m.domain.slot->has(p.at);
    if (!has) {
        return tl::unexpected(has.error());
    }
    return *has ? Status::Stored : Status::Absent;
}

// The entry in the cache as `kind`, where it was not yet.
void cache(StorageMappingRecord& m, Place& p, storage::Op kind, Value v) {
    // An entry already there keeps its key, hash and storage key; just the value and its kind
    // change. A new one takes them from the place, and `p.key` is moved out. Either way `p.cached`
    // is set afterwards, which callers rely on.
    if (p.cached != nullptr) {
        p.cached->entry.c = {kind, std::move(v)};
    } else {
        // The place found no entry, and none is made between finding it and here.
        p.cached = &m.cache.add(std::move(p.key), {{kind, std::move(v)}, p.at}, p.hash);
    }
}

// The entry's storage value, cached as read.
ValueResult load(StorageMappingRecord& m, Place& p) {
    // Requires a place that isn't cached, since `p.at` is filled only then.
    auto v = NewStorageRegister(m.val_type(), m.domain.slot, p.at);
    if (!v) {
        return raise(ToException(v.error(), Builtin::StorageError));
    }
    cache(m, p, storage::Op::Read, *v);
    return std::move(*v);
}

// Finds the key's value or creates a default one. The flag is true when the key was absent before,
// and only then does the count rise.
tl::expected<std::pair<bool, Value>, Exception> keygen(StorageMappingRecord& m, Place& p) {
    // The status has to be taken before loading. Loading caches the entry, and opening a nested
    // list or mapping writes its count at the entry's key, after which an absent key would look
    // present.
    auto st = keystat(m, p);
    if (!st) {
        return tl::unexpected(st.error());
    }
    if (*st == Status::Condemned) {
        return tl::unexpected(ExceptMapKeyCondemned);
    }
    if (*st == Status::Cached) {
        return std::pair{false, p.cached->entry.c.item};
    }
    auto v = load(m, p);
    if (!v) {
        return tl::unexpected(v.error());
    }
    // Counted only after a successful load, so a failure leaves the mapping's size alone.
    if (*st == Status::Absent) {
        ++m.delta;
    }
    return std::pair{*st == Status::Absent, std::move(*v)};
}

// The value at a checked key's place.
ValueResult get(StorageMappingRecord& m, Place& p) {
    // Unlike `keygen`, this refuses an absent key instead of creating it, and never changes the
    // count.
    auto st = keystat(m, p);
    if (!st) {
        return raise(st.error());
    }
    switch (*st) {
    case Status::Absent:
        return raise(ExceptMapKeyDoesNotExist);
    case Status::Condemned:
        return raise(ExceptMapKeyCondemned);
    case Status::Cached:
        return p.cached->entry.c.item;
    default:
        return load(m, p);
    }
}

} // namespace

StorageMappingRecord::StorageMappingRecord(const Domain& d, uint64_t n, DatatypePtr t)
    : domain(d), size(n), type(std::move(t)) {
    uint8_t key_form = 0;
    // The accessors read `type`, which the initialiser list has already set.
    std::tie(key_form, val_form) = KeyValForms(key(), val_type(), 0);
    // Only these key forms fit in one machine word and can use the quick cache lookup; for the
    // rest `word_key_form` keeps its initial value.
    if (key_form == static_cast<uint8_t>(Form::MemoryBool) ||
        key_form == static_cast<uint8_t>(Form::MemoryU64) ||
        key_form == static_cast<uint8_t>(Form::MemoryI64)) {
        word_key_form = key_form;
    }
}

Primitive StorageMappingRecord::key() const {
    return mapping_type(type).key();
}
const DatatypePtr& StorageMappingRecord::val_type() const {
    return mapping_type(type).val();
}

// Opens a mapping by its count record. The first opening writes a count of 0, so even an empty
// mapping has a record at its base.
tl::expected<Value, LoadError> NewStorageMapping(Primitive key, const DatatypePtr& val, Slot* slot,
                                                 const runtime::U256& base) {
    auto has = slot->has(base);
    if (!has) {
        return tl::unexpected(LoadError(has.error()));
    }
    uint64_t n = 0;
    if (*has) {
        auto stored = slot->get(base);
        if (!stored) {
            return tl::unexpected(LoadError(stored.error()));
        }
        auto c = DecodeCount(*stored);
        if (!c) {
            return tl::unexpected(LoadError(std::move(c.error())));
        }
        n = *c;
    } else if (Exception e = slot->set(base, Encode(Value::U64(0)))) {
        return tl::unexpected(
            LoadError(Error::format("failed to write mapping size: %v", e->error)));
    }
    return Value::Ref(
        Form::StorageMapping,
        std::make_shared<StorageMappingRecord>(
            Domain{slot, base}, n, std::make_shared<const datatypes::MappingType>(key, val)));
}

// Includes keys added and deleted but not yet stored: a stored size of 5 with one new key and two
// deleted gives 4.
uint64_t StorageMapSize(const Value& map) {
    return record(map).count();
}

// Reading a stored key caches its value, so later calls get the same entry without going back to
// the slot.
ValueResult StorageMapGetKey(const Value& map, const Value& key) {
    StorageMappingRecord& m = record(map);
    Place p;
    if (Exception e = place_of(m, key, p)) {
        return raise(e);
    }
    return get(m, p);
}

// Here a missing key is no error, but a deleted one still is.
tl::expected<std::pair<bool, Value>, Exception> StorageMapGenKey(const Value& map,
                                                                 const Value& key) {
    StorageMappingRecord& m = record(map);
    Place p;
    if (Exception e = place_of(m, key, p)) {
        return tl::unexpected(e);
    }
    return keygen(m, p);
}

Exception StorageMapSetKey(const Value& map, const Value& key, const Value& val) {
    StorageMappingRecord& m = record(map);
    Place p;
    if (Exception e = place_of(m, key, p)) {
        return e;
    }
    // Every value of the value type's memory form has the value type.
    if (static_cast<uint8_t>(val.form()) != m.val_form && !Type(val)->Equals(*m.val_type())) {
        return ExceptMapValInvalidType;
    }
    auto st = keystat(m, p);
    if (!st) {
        return st.error();
    }
    // A key deleted through this record can't be set again through it; the Delete entry has to
    // survive until StorageMapStore acts on it.
    if (*st == Status::Condemned) {
        return ExceptMapKeyCondemned;
    }
    // A cached place has no `p.at` of its own, so the key comes from the entry.
    const runtime::U256& at = p.cached != nullptr ? p.cached->entry.at : p.at;
    if (p.cached != nullptr && !val.has(Storable) && val.has(Recordable)) {
        // A memory value over the entry already cached, in the record it holds when that is
        // the cache's alone, else in the spare.
        Value& item = p.cached->entry.c.item;
        runtime::trade_for_spare(item, m.spare);
        RecordInto(item, val, Domain{m.domain.slot, at});
        // Set after recording, because an entry that was only read is skipped by StorageMapStore.
        p.cached->entry.c.kind = storage::Op::Write;
    } else {
        // Takes new keys and storage values. A storage value passes only if it already lives at
        // this key.
        auto fit = FitIntoStorable(val, m.domain.slot, at);
        if (!fit) {
            return fit.error();
        }
        cache(m, p, storage::Op::Write, std::move(*fit));
    }
    // `st` still describes the key before this call. Setting a new key takes a count of 4 to 5;
    // setting it once more finds it cached and leaves 5.
    if (*st == Status::Absent) {
        ++m.delta;
    }
    return nullptr;
}

// Answers from the cache or a presence test without loading the value. A deleted key counts as not
// there, even while storage still has it.
tl::expected<bool, Exception> StorageMapHasKey(const Value& map, const Value& key) {
    StorageMappingRecord& m = record(map);
    Place p;
    if (Exception e = place_of(m, key, p)) {
        return tl::unexpected(e);
    }
    auto st = keystat(m, p);
    if (!st) {
        return tl::unexpected(st.error());
    }
    return *st == Status::Stored || *st == Status::Cached;
}

// Deletes in the cache; the entry is swept from storage in StorageMapStore. Deleting an absent
// key, or the same key twice, is an error, so the count drops once per key.
Exception StorageMapDelKey(const Value& map, const Value& key) {
    StorageMappingRecord& m = record(map);
    Place p;
    if (Exception e = place_of(m, key, p)) {
        return e;
    }
    // The value is needed as well as the presence test, because the later sweep works on the value
    // itself.
    auto v = get(m, p);
    if (!v) {
        return v.error();
    }
    // The read cached the entry.
    p.cached->entry.c = {storage::Op::Delete, std::move(*v)};
    --m.delta;
    return nullptr;
}

// Brings storage up to date: the count first, if it changed, then the cached entries.
Exception StorageMapStore(const Value& map) {
    StorageMappingRecord& m = record(map);
    if (m.delta != 0) {
        if (Exception e = m.domain.slot->set(m.domain.base, Encode(Value::U64(m.count())))) {
            return NewExceptionf(Builtin::StorageError, "failed to store updated mapping size: %v",
                                 e->error);
        }
    }
    Exception e;
    m.cache.by_digest([](const auto&) { return Bytes32{}; },
                      [&](const Bytes32&, const Item& item) {
                          // Written entries are stored, deleted ones swept, and those merely read
                          // are left alone.
                          const Cached& c = item.entry.c;
                          e = c.kind == storage::Op::Write    ? Store(c.item)
                              : c.kind == storage::Op::Delete ? Sweep(c.item)
                                                              : nullptr;
                          // False stops the walk at the first failure; a further call would
                          // overwrite `e` and lose it.
                          return e == nullptr;
                      });
    return e;
}

// Removes the mapping's base record and nothing else, which is why it must be empty. Deletions not
// yet stored count: with a size of 2 and both keys deleted, the test passes.
Exception StorageMapSweep(const Value& map) {
    StorageMappingRecord& m = record(map);
    if (m.count() != 0) {
        return NewException(Builtin::ValueError, "map is not empty");
    }
    if (Exception e = m.domain.slot->del(m.domain.base)) {
        return NewExceptionf(Builtin::StorageError, "failed to sweep base key: %v", e->error);
    }
    return nullptr;
}

namespace {

// One entry of a memory mapping into the storage mapping's entry of the same key.
Exception disperse_entry(const MappingRecord& src, StorageMappingRecord& t, const Bytes32& h,
                         const MappingRecord::Entry& e) {
    // An entry without a value is dispersed as the value type's default, so its key still appears
    // in the target.
    Value v;
    if (e.val) {
        v = *e.val;
    } else {
        auto def = NewMemoryRegister(src.val_type(), std::nullopt);
        if (!def) {
            return NewException(Builtin::ValueError, def.error().message());
        }
        v = std::move(*def);
    }
    if (!v.has(Dispersable)) {
        return NewException(Builtin::StorageError, "mapping has non-dispersable values");
    }
    // The hash came with the walk over the source, so the key needn't be hashed again and no key
    // value is passed.
    Place p = place_of(t, KeyOf(e.key), &h, nullptr);
    // Creates the key if needed and adds it to the count; a key deleted in the target makes the
    // dispersal fail.
    auto el = keygen(t, p);
    if (!el) {
        return el.error();
    }
    if (Exception x = Disperse(v, el->second)) {
        return x;
    }
    // `keygen` caches a loaded entry as a read, which storing would skip. Its success also
    // guarantees that `p.cached` is set.
    p.cached->entry.c.kind = storage::Op::Write;
    return nullptr;
}

} // namespace

// Merges a memory mapping into a storage mapping of the same type. Keys found in both get the
// source's value, and keys only in the target stay as they are.
Exception DisperseMapping(const Value& map, const Value& target) {
    const MappingRecord& src = map.ref<MappingRecord>();
    if (!Type(target)->Equals(*src.type)) {
        return NewException(Builtin::TypeError, "storage map must have the same type");
    }
    // A memory mapping of the right type gets past the type test, so the form must be checked
    // before the record is taken.
    if (target.form() != Form::StorageMapping) {
        return NewException(Builtin::ValueError, "storable is not a storage map");
    }
    StorageMappingRecord& t = record(target);
    Exception failed;
    src.entries.by_digest([](const MappingRecord::Entry& e) { return Hash(e.key); },
                          [&](const Bytes32& h, const auto& item) {
                              failed = disperse_entry(src, t, h, item.entry);
                              // The walk ends at the first failure, which is what gets returned.
                              // Entries dispersed before it remain in the target's cache.
                              return failed == nullptr;
                          });
    return failed;
}

} // namespace ulvo::runtime::v040::values
