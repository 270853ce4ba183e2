// Mappings, in memory and in storage.

#include <algorithm>
#include <utility>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/exact_class.h"
#include "ulvo/runtime/common/map_key_order.h"
#include "ulvo/runtime/v071/values/collection.h"
#include "ulvo/runtime/v071/values/decode.h"
#include "ulvo/runtime/v071/values/primitive.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v071 {

namespace dt = datatypes;

namespace {

// Whether the key is of the mapping's key type, whose kind of word is `key_word`, and can name an
// entry. A word's kind names its primitive, which is the key type's where it is `key_word`.
[[gnu::always_inline]] inline bool key_fits(const dt::MappingType& t, Word key_word,
                                            const KeyRef& key) {
    // A word passes on its kind alone, not on its bits: a Bool word offered to a mapping of U64
    // keys is refused, although its value would fit.
    if (key.is_word()) {
        return key.word_kind() == key_word;
    }
    // A register key must also be hashable, since the tables find entries by the bytes of the
    // key's encoding.
    return key.primitive() == t.key() && key.hashable();
}

// The plain form of a key for the encoding order; bytes and u256 keys order byte-wise and
// numerically, so every mapping has one encoding.
MapKeyForm key_form(const Register& key, std::span<const uint8_t> encoding) {
    // The result of primitive_of is dereferenced unchecked, so the key must have a primitive, and
    // the casts below need the memory class that belongs to it. The form refers to `encoding`,
    // which must outlive it.
    switch (*primitive_of(key)) {
    case Primitive::Bool:
        return MapKeyForm::of_bool(static_cast<const MemoryBool&>(key).Value(), encoding);
    case Primitive::U64:
        return MapKeyForm::of_u64(static_cast<const MemoryU64&>(key).Value(), encoding);
    case Primitive::I64:
        return MapKeyForm::of_i64(static_cast<const MemoryI64&>(key).Value(), encoding);
    case Primitive::U256:
        return MapKeyForm::of_u256(static_cast<const MemoryU256&>(key).Value(), encoding);
    case Primitive::String:
        return MapKeyForm::of_bytes(std::string_view(static_cast<const MemoryString&>(key).Value()),
                                    encoding);
    case Primitive::Bytes:
        return MapKeyForm::of_bytes(static_cast<const MemoryBytes&>(key).Value(), encoding);
    case Primitive::Identifier: {
        const auto& id = static_cast<const MemoryIdentifier&>(key).Value();
        return MapKeyForm::of_bytes(std::span<const uint8_t>(id), encoding);
    }
    default:
        // Null keys all encode alike.
        return MapKeyForm::of_bytes(std::string_view(), encoding);
    }
}

} // namespace

// --- memory ----------------------------------------------------------------------------

namespace {

// A checked key's place in the table: its encoding.
KeyContent content_of(const KeyRef& key) {
    return KeyContent(key.bytes());
}

using Held = MemoryMapping::Held;

// Its charged size, which is its register's.
int64_t size_of(const Held& v) {
    return v.is_word() ? RegisterWords::size_of(v.kind()).size : v->value_size().size;
}

// The word of a bool, u64 or i64 type, whose zero a new entry holds in place.
Word word_type(const DatatypePtr& type) {
    // A type with no primitive is looked up as Null, and Ptr is folded into None. Callers then
    // need a single test, against None, to learn whether values are held as words.
    const Word w = RegisterWords::of(dt::primitive_of(*type).value_or(Primitive::Null));
    return w == Word::Ptr ? Word::None : w;
}

} // namespace

// `type` has been moved from by the time the two words are worked out, so they are taken through
// descriptor(). That needs type_ to be set first, hence declared before key_word_ and value_word_.
MemoryMapping::MemoryMapping(std::shared_ptr<const dt::MappingType> type, Entries entries)
    : Register(CapsMemory | CapDispersable | CapKeyable | CapMergeable | CapSizeable),
      type_(std::move(type)), entries_(std::move(entries)),
      key_word_(RegisterWords::of(descriptor().key())), value_word_(word_type(descriptor().val())) {
}

bool MemoryMapping::fits(const KeyRef& key) const {
    return key_fits(descriptor(), key_word_, key);
}

// The bool that `f` returns goes back to the table's walk: Disperse gives false after an error,
// Norm gives true for each entry.
template <class F> void MemoryMapping::by_digest(F&& f) const {
    // An entry's digest is that of the encoding it is found by.
    entries_.by_digest(
        [](const Entries::Item& it) { return hash_of(it.key.view()); },
        [&](const Bytes32& hash, const Entries::Item& it) { return f(hash, it.entry); });
}

// Walks the whole table on each call, as no running total is kept here; an empty mapping has size
// 0.
ValueSize MemoryMapping::value_size() const {
    int64_t size = 0;
    entries_.each(
        [&](const Entries::Item& it) { size += size_of(it.entry.key) + size_of(it.entry.value); });
    return {Kind::Mapping, size, Primitive::Null, false};
}

RegisterPtr MemoryMapping::Copy() const {
    // Copy has no way to report an exhausted call memory, so it charges with Force and no result
    // to test, where Generate and Merge use TakeEntries and can fail. Ten entries are charged as
    // 10 * kEntryBytes.
    call_memory().Force(entries_.size() * kEntryBytes);
    Entries entries;
    // Hash and digest are carried over with the key, so nothing is hashed again. The keys come
    // from one table and are distinct, which is why add will do and put is not needed.
    entries_.each([&](const Entries::Item& it) {
        auto copy = [](const Register& r) { return r.Copy(); };
        entries.add(it.key, it.hash, Entry{it.entry.key.copied(copy), it.entry.value.copied(copy)},
                    it.digest);
    });
    return std::make_shared<MemoryMapping>(
        std::make_shared<const dt::MappingType>(descriptor().key(), descriptor().val()->Copy()),
        std::move(entries));
}

// Encodes the keys, sorts the entries by the plain form of their keys, then writes one pack. Two
// mappings with equal entries thus encode alike, whatever order the entries were added in.
Buffer MemoryMapping::Encode() const {
    struct Encoded {
        const Entry* entry;
        Buffer key;
        MapKeyForm form;
    };
    std::vector<Encoded> sorted;
    sorted.reserve(entries_.size());
    // Forms stay empty in this pass. A form made here would refer to a key buffer that is still
    // being moved into the vector.
    entries_.each([&](const Entries::Item& it) {
        sorted.push_back({&it.entry, it.entry.key->Encode(), {}});
    });
    // Forms once, after the key buffers stopped moving: they point into them.
    for (auto& e : sorted) {
        e.form = key_form(*e.entry->key.get(), e.key);
    }
    std::sort(sorted.begin(), sorted.end(), [](const Encoded& a, const Encoded& b) {
        return compare_map_keys(a.form, b.form) < 0;
    });
    // Keys and values alternate in one flat pack: {1: a, 2: b} is written as 1, a, 2, b.
    // decodeMapped reads it back in groups of two, so the two must change together.
    zorn::Zornizer items;
    for (const auto& e : sorted) {
        // Both are a value's own encoding: one well-formed element each.
        (void)items.ZornizeAny(zorn::Any(e.key));
        (void)items.ZornizeAny(zorn::Any(e.entry->value->Encode()));
    }
    zorn::Zornizer z;
    z.ZornizePacked(&items);
    return z.Bytes();
}

// Lists the entries in digest order, so the result does not depend on the order of insertion.
Plain MemoryMapping::Norm() const {
    PlainEntries out;
    out.reserve(entries_.size());
    by_digest([&](const Bytes32&, const Entry& e) {
        out.emplace_back(e.key->Norm(), e.value->Norm());
        return true;
    });
    return {std::move(out)};
}

// Tries the entry found last, then the table by the key's encoding. The pointer leads into the
// table, so it must not be used after an entry is added or erased, either of which can move
// entries. Being const, this does not update last_.
tl::expected<const Held*, Exception> MemoryMapping::Find(const KeyRef& key) const {
    if (!fits(key)) {
        return tl::unexpected(ExceptMapKeyInvalidType);
    }
    if (const auto* last = last_.find(key)) {
        return &last->entry.value;
    }
    const auto* it = entries_.find(content_of(key));
    if (it == nullptr) {
        return tl::unexpected(ExceptMapKeyDoesNotExist);
    }
    return &it->entry.value;
}

ValueResult MemoryMapping::GetKey(const KeyRef& key) {
    return register_of<ValueResult>(Find(key));
}

// A word key is stored as its kind and bits, with no register made for it.
Held MemoryMapping::kept(const KeyRef& key) {
    if (key.is_word()) {
        return {key.word_kind(), key.word()};
    }
    return key.kept();
}

// Finds the entry or adds one holding the zero of the value type. generated_ tells the caller
// which it was; it is cleared first, so a hit or a failure leaves it false.
tl::expected<const Held*, Exception> MemoryMapping::Generate(const KeyRef& key) {
    generated_ = false;
    if (!fits(key)) {
        return tl::unexpected(ExceptMapKeyInvalidType);
    }
    if (const auto* last = last_.find(key)) {
        return &last->entry.value;
    }
    KeyContent k = content_of(key);
    if (auto* it = entries_.find(k)) {
        last_.keep(key, it);
        return &it->entry.value;
    }
    // The entry is charged before it is built, so a refused charge leaves the table as it was.
    if (!call_memory().TakeEntries(1)) {
        return tl::unexpected(ExceptCallMemoryExhausted);
    }
    Held zero;
    // For a bool, u64 or i64 value the bits 0 are the zero (false or 0), and no register is
    // needed. Other types get a fresh memory register, whose creation can fail.
    if (const Word w = value_word_; w != Word::None) {
        zero = Held(w, 0);
    } else {
        auto z = NewMemoryRegister(descriptor().val());
        if (!z) {
            return tl::unexpected(NewException(Builtin::ValueError, z.error().message()));
        }
        zero = Held(std::move(*z));
    }
    // Set after the last way out with an error, so it is true just when an entry is really added.
    generated_ = true;
    auto& made = entries_.add(std::move(k), Entry{kept(key), std::move(zero)});
    // The add may have moved the others; the new one is the last found.
    last_.forget();
    last_.keep(key, &made);
    return &made.entry.value;
}

ValueResult MemoryMapping::GenKey(const KeyRef& key) {
    return register_of<ValueResult>(Generate(key));
}

// The checks run in a fixed order, key type, value type, then memorable, and that decides which
// exception a call with several faults gets. A null value counts as one of the wrong type, and the
// test for it must come before Type() is called.
Exception MemoryMapping::SetKey(const KeyRef& key, const RegisterPtr& value) {
    if (!fits(key)) {
        return ExceptMapKeyInvalidType;
    }
    if (!value || !value->Type()->Equals(*descriptor().val())) {
        return ExceptMapValInvalidType;
    }
    if (!value->can(CapMemorable)) {
        return NewException(Builtin::NotImplemented, "map value must be memorable");
    }
    return put(key, value);
}

Exception MemoryMapping::SetWord(const KeyRef& key, Word kind, uint64_t w) {
    if (!fits(key)) {
        return ExceptMapKeyInvalidType;
    }
    // Kinds must match exactly: an I64 word is refused by a mapping of u64 values, though both are
    // 64 bits wide. Where the values are not words, value_word_ is None and a Bool, U64 or I64
    // word is refused.
    if (kind != value_word_) {
        return ExceptMapValInvalidType;
    }
    return put(key, Held(kind, w));
}

// Shared end of SetKey and SetWord, which have already checked key and value; nothing is checked
// again here. Memory is charged before the table changes, so a refused charge leaves the old value
// in place.
Exception MemoryMapping::put(const KeyRef& key, Held value) {
    // A word key's entry found last, whose key is the word.
    if (auto* last = last_.find(key)) {
        // The argument says whether the key is already there, which is certain for an entry just
        // found.
        if (!call_memory().TakeKey(true)) {
            return ExceptCallMemoryExhausted;
        }
        last->entry.value = std::move(value);
        return {};
    }
    KeyContent k = content_of(key);
    auto* at = entries_.find(k);
    // Remembered even if the charge below is refused: the entry exists either way.
    if (at != nullptr) {
        last_.keep(key, at);
    }
    if (!call_memory().TakeKey(at != nullptr)) {
        return ExceptCallMemoryExhausted;
    }
    if (at == nullptr) {
        // Must come before the add, which can move entries and leave last_ pointing at the wrong
        // place.
        last_.forget();
        entries_.add(std::move(k), Entry{kept(key), std::move(value)});
    } else {
        // The key of an entry that is there encodes as the entry's own key, which stays.
        at->entry.value = std::move(value);
    }
    return {};
}

tl::expected<bool, Exception> MemoryMapping::HasKey(const KeyRef& key) {
    if (!fits(key)) {
        return tl::unexpected(ExceptMapKeyInvalidType);
    }
    // The table is searched, and the key's encoding built, when the entry found last is not the
    // one asked for.
    return last_.find(key) != nullptr || entries_.contains(content_of(key));
}

Exception MemoryMapping::DelKey(const KeyRef& key) {
    // Used for its checks: a key of the wrong type or one that is missing ends here with GetKey's
    // exception, so deleting an absent key is an error, not a no-op.
    auto got = GetKey(key);
    if (!got) {
        return std::move(got.error());
    }
    // The erase moves the last entry into the hole.
    last_.forget();
    entries_.erase(content_of(key));
    return {};
}

// Leaves both mappings as they are and returns a new one, built from a copy of this mapping with
// the entries of `other` put on top.
ValueResult MemoryMapping::Merge(const Register& other) const {
    const auto* o = dynamic_cast<const MemoryMapping*>(&other);
    if (o == nullptr) {
        return raise(NewException(Builtin::ValueError, "merge insert must be a memory map"));
    }
    // Charged on the sum of both sizes, before anything is copied: 3 entries merged with 2 take 5,
    // even where a key is in both.
    if (!call_memory().TakeEntries(entries_.size() + o->entries_.size())) {
        return raise(ExceptCallMemoryExhausted);
    }
    auto copy = std::static_pointer_cast<MemoryMapping>(Copy());
    // put and not add, because a key of `other` may already be in the copy.
    o->entries_.each(
        [&](const Entries::Item& it) { copy->entries_.put(it.key, it.hash, it.entry, it.digest); });
    return RegisterPtr(std::move(copy));
}

// Writes the entries into a storage mapping of the same type, through its cache. Entries dispersed
// before an error stay in the target's cache.
Exception MemoryMapping::Disperse(Register& target) const {
    if (!target.Type()->Equals(*type_)) {
        return NewException(Builtin::TypeError, "storage map must have the same type");
    }
    // Equal types are not enough: a memory mapping can have the same type as this one, and it is
    // refused here.
    auto* t = dynamic_cast<StorageMapping*>(&target);
    if (t == nullptr) {
        return NewException(Builtin::ValueError, "storable is not a storage map");
    }
    Exception err;
    // Going by digest makes the order of the storage accesses independent of the order of
    // insertion. Returning false ends the walk with `err` set.
    by_digest([&](const Bytes32& hash, const Entry& e) {
        if (!e.value->can(CapDispersable)) {
            err = NewException(Builtin::StorageError, "mapping has non-dispersable values");
            return false;
        }
        // The digest serves as the hash by which the target finds its entry, so the key itself is
        // not needed.
        err = t->disperse_entry(hash, *e.value.get());
        return !err;
    });
    return err;
}

// --- storage ---------------------------------------------------------------------------

StorageMapping::StorageMapping(std::shared_ptr<const dt::MappingType> type, const Domain& d,
                               uint64_t size)
    : Register(CapStorable | CapKeyable | CapSizeable), type_(std::move(type)), domain_(d),
      size_(size), key_word_(RegisterWords::of(descriptor().key())),
      value_word_(word_type(descriptor().val())) {}

namespace {

// The storage form of a bool, u64 or i64 word, bound to a domain.
RegisterPtr storage_word(Word kind, uint64_t w, const Domain& d) {
    // The bits are read according to the kind: 0xFFFFFFFFFFFFFFFF becomes -1 as I64 and
    // 18446744073709551615 as U64.
    switch (kind) {
    case Word::Bool:
        return std::make_shared<StorageBool>(d, w != 0);
    case Word::I64:
        return std::make_shared<StorageI64>(d, static_cast<int64_t>(w));
    default:
        return std::make_shared<StorageU64>(d, w);
    }
}

// The class is final: its domain is read without a virtual call.
template <class S, class Data> bool fill_stored(Register& target, Data v, const Domain& d) {
    // The exact class is needed for the static_cast and for the qualified call that follows.
    if (!is_exactly<S>(target)) {
        return false;
    }
    auto& stored = static_cast<S&>(target);
    const Domain& at = stored.S::StorageDomain();
    // A register bound to another slot or base would write its value to the wrong place, so it is
    // left untouched and the caller makes a new one.
    if (at.slot != d.slot || at.base != d.base) {
        return false;
    }
    stored.set_data(v);
    return true;
}

// The word into a storage form of its kind bound to the domain, in place; false for any other
// target.
bool fill_word(Register& target, Word kind, uint64_t w, const Domain& d) {
    switch (kind) {
    case Word::Bool:
        return fill_stored<StorageBool>(target, w != 0, d);
    case Word::I64:
        return fill_stored<StorageI64>(target, static_cast<int64_t>(w), d);
    case Word::U64:
        return fill_stored<StorageU64>(target, w, d);
    default:
        return false;
    }
}

} // namespace

ValueSize StorageMapping::value_size() const {
    // With 2 stored entries and a delta of -3 the count would fall below zero; the size is given
    // as 0 before Size() is asked.
    if (delta_ < 0 && static_cast<uint64_t>(-delta_) > size_) {
        return {Kind::Mapping, 0, Primitive::Null, false};
    }
    auto count = static_cast<int64_t>(Size());
    int64_t size = 0;
    auto [key_size, key_fixed] = datatypeFixedSize(dt::primitive(descriptor().key()).get());
    // Keys of a fixed size are counted, not visited: 3 entries with keys of 8 bytes add 24. Keys
    // of no fixed size add nothing.
    if (key_fixed) {
        size += count * key_size;
    }
    // Values of a fixed size are counted in the same way. For others the sum covers what the cache
    // holds; stored values that have not been loaded add nothing.
    auto [val_size, val_fixed] = datatypeFixedSize(descriptor().val().get());
    if (val_fixed) {
        size += count * val_size;
    } else {
        // A value of no fixed size is never a word.
        for (const auto& [hash, e] : cache_) {
            size += e.value->value_size().size;
        }
    }
    return {Kind::Mapping, size, Primitive::Null, false};
}

// A Known keeps a key's digest and, once there is one, its cache entry, so a later call for the
// same key can skip both the hashing and the cache lookup. This relies on cached entries staying
// at their address while others are inserted.
StorageMapping::Known& StorageMapping::known_of(const KeyRef& key) {
    return known_of_key(digests_, key, [](std::span<const uint8_t> e) { return hash_of(e); });
}

StorageMapping::Known& StorageMapping::known_of_word(uint64_t key) {
    return known_of(KeyRef(key_word_, key));
}

bool StorageMapping::fits(const KeyRef& key) const {
    return key_fits(descriptor(), key_word_, key);
}

// Looks in the cache first and asks storage only if the key is not there, so a pending deletion
// hides a value still in the slot. `entry` is filled in when the cache has the key. `at` is set
// only for Stored and Absent; for a cached key the caller must take the entry's own address.
tl::expected<StorageMapping::Status, Exception> StorageMapping::keystat(const Bytes32& hash,
                                                                        U256& at, Entry*& entry) {
    if (entry == nullptr) {
        if (auto it = cache_.find(hash); it != cache_.end()) {
            entry = &it->second;
        }
    }
    if (entry != nullptr) {
        return entry->kind == Op::Delete ? Status::Condemned : Status::Cached;
    }
    at = key_of(hash);
    auto has = stored_in_slot(domain_.slot, at);
    if (!has) {
        return tl::unexpected(std::move(has.error()));
    }
    return *has ? Status::Stored : Status::Absent;
}

// Overwrites a known entry in place, keeping pointers to it good; otherwise inserts one and hands
// its address back through `entry`.
void StorageMapping::put(const Bytes32& hash, Entry*& entry, Entry e) {
    if (entry != nullptr) {
        *entry = std::move(e);
    } else {
        entry = &cache_.insert_or_assign(hash, std::move(e)).first->second;
    }
}

// Turns an entry that holds a word into one that holds a register, for callers that need a
// RegisterPtr. The entry's value must be a word on the way in.
const RegisterPtr& StorageMapping::boxed(Entry& e) const {
    const Domain d{domain_.slot, e.at};
    RegisterPtr r = std::move(e.spare);
    // The spare is refilled only if nobody else holds it, since otherwise a value handed out
    // earlier would change under its holder. The tests must keep this order: null, then sole use,
    // then the fill, which writes.
    if (!r || r.use_count() != 1 || !fill_word(*r, e.value.kind(), e.value.word(), d)) {
        r = storage_word(e.value.kind(), e.value.word(), d);
    }
    e.value = Held(std::move(r));
    return e.value.get();
}

// Overwrites the word of an entry already in the cache. Its register, if it had one, becomes the
// spare that boxed can refill; an entry that already holds a word keeps the spare it has.
void StorageMapping::set_live(Entry& e, Word kind, uint64_t w) {
    e.kind = Op::Write;
    if (!e.value.is_word()) {
        e.spare = e.value.get();
    }
    e.value = Held(kind, w);
}

// Makes the register for the value at `at` and caches it as a Read, which Store passes over unless
// it is later marked as a write. The register returned is the one the entry holds.
ValueResult StorageMapping::load(const Bytes32& hash, const U256& at, Entry*& entry) {
    auto v = NewStorageRegister(descriptor().val(), domain_.slot, at);
    if (!v) {
        return raise(StorageIssue(v.error().message()));
    }
    put(hash, entry, Entry{Op::Read, Held(*v), at, {}});
    return std::move(*v);
}

// Gets the value of a key, making the entry if it is absent. `entry` is set on success, which
// disperse_entry and GenWordKey count on.
ValueResult StorageMapping::keygen(const Bytes32& hash, Entry*& entry, bool& made) {
    made = false;
    U256 at;
    auto status = keystat(hash, at, entry);
    if (!status) {
        return raise(std::move(status.error()));
    }
    switch (*status) {
    // A key deleted earlier and still in the cache as such cannot be generated again.
    case Status::Condemned:
        return raise(ExceptMapKeyCondemned);
    case Status::Cached:
        return item(*entry);
    default:
        break;
    }
    auto v = load(hash, at, entry);
    if (!v) {
        return v;
    }
    // Counted once the load has succeeded, and only for a key that storage lacked: with size_ 4
    // and one new key, delta_ is 1 and the mapping has 5 entries.
    if (*status == Status::Absent) {
        ++delta_;
        made = true;
    }
    return v;
}

// Works from the hash alone, without a Known. A later call by key still meets the entry, because
// keystat looks in the cache by the same hash.
Exception StorageMapping::disperse_entry(const Bytes32& hash, const Register& value) {
    Entry* entry = nullptr;
    bool made = false;
    auto slot = keygen(hash, entry, made);
    if (!slot) {
        return std::move(slot.error());
    }
    if (Exception e = value.Disperse(**slot)) {
        return e;
    }
    // The entry holds the value keygen gave.
    entry->kind = Op::Write;
    return {};
}

ValueResult StorageMapping::GetKey(const KeyRef& key) {
    if (!fits(key)) {
        return raise(ExceptMapKeyInvalidType);
    }
    return get(known_of(key));
}

// Reads without creating: an absent key is an error here, where keygen would add it. The result
// may still be a word; get is the form that gives a register.
tl::expected<const StorageMapping::Held*, Exception> StorageMapping::find(Known& k) {
    U256 at;
    auto status = keystat(k.digest, at, k.entry);
    if (!status) {
        return tl::unexpected(std::move(status.error()));
    }
    switch (*status) {
    case Status::Absent:
        return tl::unexpected(ExceptMapKeyDoesNotExist);
    case Status::Condemned:
        return tl::unexpected(ExceptMapKeyCondemned);
    case Status::Cached:
        return &k.entry->value;
    case Status::Stored:
        break;
    }
    // The first read of a stored value caches it, and load sets k.entry, so the pointer below is
    // good.
    auto v = load(k.digest, at, k.entry);
    if (!v) {
        return tl::unexpected(std::move(v.error()));
    }
    return &k.entry->value;
}

ValueResult StorageMapping::get(Known& k) {
    auto v = find(k);
    if (!v) {
        return tl::unexpected(std::move(v.error()));
    }
    // find has set k.entry on each path that succeeds.
    return item(*k.entry);
}

ValueResult StorageMapping::GenKey(const KeyRef& key) {
    // Cleared before the key check, so a refused key also leaves it false.
    generated_ = false;
    if (!fits(key)) {
        return raise(ExceptMapKeyInvalidType);
    }
    Known& k = known_of(key);
    return keygen(k.digest, k.entry, generated_);
}

// First step of a write: tells whether the key is new and where its value lives, and refuses a
// condemned key. Nothing is cached or counted yet, so the caller can still fail without a trace.
tl::expected<StorageMapping::Status, Exception> StorageMapping::settle(Known& k, U256& at) {
    auto status = keystat(k.digest, at, k.entry);
    if (!status) {
        return status;
    }
    if (*status == Status::Condemned) {
        return tl::unexpected(ExceptMapKeyCondemned);
    }
    // A cached entry lives where it was loaded or fitted.
    if (k.entry != nullptr) {
        at = k.entry->at;
    }
    return status;
}

// Second step of a write: caches the value and counts the key if it was absent. `st` must be the
// status settle gave before the entry was put, as afterwards the key would read as cached.
void StorageMapping::written(Known& k, Status st, const U256& at, Held value) {
    RegisterPtr spare;
    // Taken before put replaces the old entry. A word write keeps the former register, or the
    // former spare, for boxed to reuse; a register write needs none.
    if (value.is_word() && k.entry != nullptr) {
        spare = k.entry->value.is_word() ? std::move(k.entry->spare) : k.entry->value.get();
    }
    put(k.digest, k.entry, Entry{Op::Write, std::move(value), at, std::move(spare)});
    if (st == Status::Absent) {
        ++delta_;
    }
}

Exception StorageMapping::SetKey(const KeyRef& key, const RegisterPtr& value) {
    if (!fits(key)) {
        return ExceptMapKeyInvalidType;
    }
    if (!value || !value->Type()->Equals(*descriptor().val())) {
        return ExceptMapValInvalidType;
    }
    Known& k = known_of(key);
    U256 at;
    auto status = settle(k, at);
    if (!status) {
        return std::move(status.error());
    }
    // The value is bound to the entry's own address before it is cached, as Store later calls the
    // value without naming a place. If the fit fails, neither the cache entry nor the count has
    // changed.
    auto fitted = FitIntoStorable(value, Domain{domain_.slot, at});
    if (!fitted) {
        return std::move(fitted.error());
    }
    written(k, *status, at, Held(std::move(*fitted)));
    return {};
}

Exception StorageMapping::SetWord(const KeyRef& key, Word kind, uint64_t w) {
    if (!fits(key)) {
        return ExceptMapKeyInvalidType;
    }
    if (kind != value_word_) {
        return ExceptMapValInvalidType;
    }
    Known& k = known_of(key);
    return write_settled(k, Held(kind, w));
}

// The part SetWord and SetWordKey share once the kind is checked; a condemned key is refused by
// settle.
Exception StorageMapping::write_settled(Known& k, Held value) {
    U256 at;
    auto status = settle(k, at);
    if (!status) {
        return std::move(status.error());
    }
    written(k, *status, at, std::move(value));
    return {};
}

// GenKey for a key given as bare bits. The bits are taken to be of key_word_'s kind with no check,
// so the caller must know that this mapping has word keys. The pointer leads into the cache entry
// and its register changes when the entry is next written.
tl::expected<const RegisterPtr*, Exception> StorageMapping::GenWordKey(uint64_t key) {
    generated_ = false;
    Known& k = known_of_word(key);
    if (Entry* e = live(k)) [[likely]] {
        return &item(*e);
    }
    auto v = keygen(k.digest, k.entry, generated_);
    if (!v) {
        return tl::unexpected(std::move(v.error()));
    }
    // The entry holds what keygen gave.
    return &item(*k.entry);
}

// As GenWordKey, but an absent key is an error and nothing is created.
tl::expected<const RegisterPtr*, Exception> StorageMapping::GetWordKey(uint64_t key) {
    Known& k = known_of_word(key);
    if (Entry* e = live(k)) [[likely]] {
        return &item(*e);
    }
    auto v = find(k);
    if (!v) {
        return tl::unexpected(std::move(v.error()));
    }
    return &item(*k.entry);
}

Exception StorageMapping::SetWordKey(uint64_t key, Word kind, uint64_t w) {
    if (kind != value_word_) {
        return ExceptMapValInvalidType;
    }
    Known& k = known_of_word(key);
    if (Entry* e = live(k)) [[likely]] {
        // Neither the status nor delta_ needs a look here: the key is in the cache and has been
        // counted already.
        set_live(*e, kind, w);
        return {};
    }
    return write_settled(k, Held(kind, w));
}

tl::expected<bool, Exception> StorageMapping::HasKey(const KeyRef& key) {
    if (!fits(key)) {
        return tl::unexpected(ExceptMapKeyInvalidType);
    }
    U256 at;
    Known& k = known_of(key);
    auto status = keystat(k.digest, at, k.entry);
    if (!status) {
        return tl::unexpected(std::move(status.error()));
    }
    // A condemned key gives false rather than an error, and the value is not loaded.
    return *status == Status::Cached || *status == Status::Stored;
}

Exception StorageMapping::DelKey(const KeyRef& key) {
    if (!fits(key)) {
        return ExceptMapKeyInvalidType;
    }
    Known& k = known_of(key);
    // The value is fetched before it is deleted because Store calls Sweep on it, which takes a
    // register. It also refuses absent and condemned keys, so one key cannot lower delta_ twice.
    auto got = get(k);
    if (!got) {
        return std::move(got.error());
    }
    // The new entry copies the address out of the old one before put overwrites it.
    put(k.digest, k.entry, Entry{Op::Delete, Held(std::move(*got)), k.entry->at, {}});
    // A key generated and then deleted brings delta_ back to 0, yet its entry stays in the cache
    // and Store still sweeps it.
    --delta_;
    return {};
}

// Writes the size, then the changed entries. The first failure ends it, and what was written to
// the slot before that is not undone here.
Exception StorageMapping::Store() {
    // Overwrites alone, or as many additions as deletions, leave the stored size right, so it is
    // not written again.
    if (delta_ != 0) {
        if (auto e = domain_.slot->set(domain_.base, encode_u64(Size()))) {
            return NewExceptionf(Builtin::StorageError, "failed to store updated mapping size: %v",
                                 e->error);
        }
    }
    // In ascending order of the hashes.
    std::vector<Cache::iterator> order;
    // Holds iterators into the cache, which must therefore not change until the loop below is
    // done. Entries that were just read are left out.
    order.reserve(cache_.size());
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->second.kind != Op::Read) {
            order.push_back(it);
        }
    }
    // Makes the sequence of slot writes the same whatever order the cache is walked in.
    std::sort(order.begin(), order.end(), [](const Cache::iterator& a, const Cache::iterator& b) {
        return a->first < b->first;
    });
    for (const auto& it : order) {
        const Entry& c = it->second;
        Exception e;
        if (c.value.is_word()) {
            // A word is only ever set, so it is written, from its encoding in place.
            const KeyBytes b = KeyRef(c.value.kind(), c.value.word()).bytes();
            if (auto x = domain_.slot->set(c.at, b.view())) {
                e = UnableToStore(static_cast<int64_t>(RegisterWords::primitive_of(c.value.kind())),
                                  x);
            }
        } else {
            // Reads were filtered out above, so an entry that is not a Write is a Delete.
            e = c.kind == Op::Write ? c.value->Store() : c.value->Sweep();
        }
        if (e) {
            return e;
        }
    }
    return {};
}

// Pending deletions count towards Size(), so a mapping whose keys have all been deleted passes.
// Only the size at the base key is removed here; the entries are swept by Store.
Exception StorageMapping::Sweep() {
    if (Size() != 0) {
        return NewException(Builtin::ValueError, "map is not empty");
    }
    if (auto e = domain_.slot->del(domain_.base)) {
        return NewExceptionf(Builtin::StorageError, "failed to sweep base key: %v", e->error);
    }
    return {};
}

// --- constructors ----------------------------------------------------------------------

Result<std::pair<std::vector<RegisterPtr>, std::vector<RegisterPtr>>>
decodeMapped(std::span<const uint8_t> bytes, const DatatypePtr& key, const DatatypePtr& val) {
    // Two lists in step: the pairs 1: a, 2: b give [1, 2] and [a, b], and index i joins a key to
    // its value. Both halves of a pair are decoded before either is pushed, which keeps the lists
    // equally long.
    std::pair<std::vector<RegisterPtr>, std::vector<RegisterPtr>> out;
    auto r = each_element<2>(bytes, [&](std::array<zorn::Any, 2>& e) -> Result<void> {
        auto k = NewMemoryRegister(key, e[0].bytes());
        if (!k) {
            return pass(std::move(k.error()));
        }
        auto v = NewMemoryRegister(val, e[1].bytes());
        if (!v) {
            return pass(std::move(v.error()));
        }
        out.first.push_back(std::move(*k));
        out.second.push_back(std::move(*v));
        return {};
    });
    if (!r) {
        return tl::unexpected(std::move(r.error()));
    }
    return out;
}

Result<RegisterPtr> NewMemoryMapping(Primitive key, const DatatypePtr& val,
                                     const std::optional<std::span<const uint8_t>>& bytes) {
    auto type = std::make_shared<const dt::MappingType>(key, val);
    MemoryMapping::Entries entries;
    // Without bytes the mapping starts empty, as it does for an encoding that is Null.
    if (bytes) {
        auto decoded = decodeMapped(*bytes, dt::primitive(key), val);
        if (!decoded) {
            return tl::unexpected(std::move(decoded.error()));
        }
        auto& [keys, values] = *decoded;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // The key's bytes are what the table finds it by, so a key that cannot be hashed is
            // refused before they are taken.
            if (!keys[i]->can(CapHashable)) {
                return tl::unexpected(Error("key is not hashable"));
            }
            // put and not add, since the input may repeat a key. The key pointer is copied, not
            // moved: the order in which the two arguments are evaluated is not fixed, and a move
            // could empty keys[i] before KeyRef reads it.
            entries.put(KeyContent(KeyRef(*keys[i]).bytes()),
                        MemoryMapping::Entry{keys[i], std::move(values[i])});
        }
    }
    return RegisterPtr(std::make_shared<MemoryMapping>(std::move(type), std::move(entries)));
}

Result<RegisterPtr> NewStorageMapping(Primitive key, const DatatypePtr& val, Slot* slot,
                                      const U256& base) {
    // Reads just the number of entries kept at the base; values are loaded one at a time as their
    // keys are asked for.
    auto size = load_length(slot, base, 0, "mapping");
    if (!size) {
        return tl::unexpected(std::move(size.error()));
    }
    return RegisterPtr(std::make_shared<StorageMapping>(
        std::make_shared<const dt::MappingType>(key, val), Domain{slot, base}, *size));
}

} // namespace ulvo::runtime::v071
