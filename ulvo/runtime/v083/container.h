#pragma once

// Compound values: fixed arrays, variable arrays, class instances and mappings, each in
// memory form and in a storage form that reads its children one by one when touched and
// keeps them in a cache until it is stored.

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/flat_list_slots.h"
#include "ulvo/runtime/common/keyed_entries.h"
#include "ulvo/runtime/common/storage_key.h"
#include "ulvo/runtime/v083/value.h"

namespace ulvo::runtime::v083 {

// One entry of a storage container's cache; `item` is a storage value.
struct Cached {
    Op kind = Op::Read;
    RegisterPtr item;
};

// Whether a cache holds something that Store would write.
template <class Cache> bool cacheDirty(const Cache& cache) {
    for (const auto& [key, c] : cache) {
        if (c.kind != Op::Read) {
            return true;
        }
        if (c.item) {
            if (const Storable* s = c.item->as_storable(); s && s->Dirty()) {
                return true;
            }
        }
    }
    return false;
}

// The keys of a container's elements or fields: child n lives at H(base) + n, so the base is
// hashed once per container value.
class ChildKeys {
public:
    U256 at(const U256& base, uint64_t n) {
        if (!ready_) {
            first_ = ArrayIndex{0}.ApplyOn(base);
            ready_ = true;
        }
        return first_ + U256(n);
    }

private:
    U256 first_;
    bool ready_ = false;
};

// --- arrays ----------------------------------------------------------------------------

class MemoryArray final : public Register,
                          public Memorable,
                          public Sizeable,
                          public Sliceable,
                          public Indexable,
                          public Dispersable {
public:
    MemoryArray(std::shared_ptr<const datatypes::ArrayType> type, std::vector<RegisterPtr> values);

    const DatatypePtr& Type() const override { return dtype_; }
    ValueSize value_size() const override;
    Encodable* as_encodable() override { return this; }
    Memorable* as_memorable() override { return this; }
    Sizeable* as_sizeable() override { return this; }
    Sliceable* as_sliceable() override { return this; }
    Indexable* as_indexable() override { return this; }
    Dispersable* as_dispersable() override { return this; }

    Buffer Encode() const override;
    RegisterPtr Copy() const override;
    Plain Norm() const override;
    uint64_t Size() const override { return values_.size(); }
    ValueResult Slice(uint64_t start, uint64_t stop) const override;
    ValueResult GetIdx(uint64_t index) override;
    Exception SetIdx(uint64_t index, const RegisterPtr& value) override;
    Exception Disperse(Register& target) const override;

    const std::vector<RegisterPtr>& values() const noexcept { return values_; }

private:
    std::shared_ptr<const datatypes::ArrayType> type_;
    DatatypePtr dtype_;
    std::vector<RegisterPtr> values_;
};

// Room for the elements of an array of `size`. The size comes from a decoded descriptor; one
// that memory cannot hold is refused rather than ending the process.
Result<void> reserve_elements(std::vector<RegisterPtr>& slots, uint64_t size);

Result<RegisterPtr> NewMemoryArray(const DatatypePtr& elem, uint64_t size,
                                   const std::optional<std::span<const uint8_t>>& bytes);
Result<RegisterPtr> NewMemoryArrayFromValues(const DatatypePtr& elem, uint64_t size,
                                             std::vector<RegisterPtr> values);

class StorageArray final : public Register,
                           public Sizeable,
                           public Indexable,
                           public Storable,
                           public Gatherable {
public:
    StorageArray(const Domain& d, std::shared_ptr<const datatypes::ArrayType> type)
        : domain_(d), type_(std::move(type)), dtype_(type_) {}

    const DatatypePtr& Type() const override { return dtype_; }
    ValueSize value_size() const override;
    Sizeable* as_sizeable() override { return this; }
    Indexable* as_indexable() override { return this; }
    Storable* as_storable() override { return this; }
    Gatherable* as_gatherable() override { return this; }

    uint64_t Size() const override { return type_->size(); }
    ValueResult GetIdx(uint64_t index) override;
    Exception SetIdx(uint64_t index, const RegisterPtr& value) override;
    ValueResult Gather() override;
    bool Dirty() const override { return cacheDirty(cache_); }
    const Domain& StorageDomain() const override { return domain_; }
    Exception Store() override;
    Exception Sweep() override;
    bool Swept() const override { return swept_; }

    // A memory array dispersed into this one files its children as writes.
    void file_write(uint64_t index, RegisterPtr child) {
        cache_[index] = Cached{Op::Write, std::move(child)};
    }
    ValueResult child(uint64_t index) { return GetIdx(index); }
    const std::unordered_map<uint64_t, Cached>& cache() const noexcept { return cache_; }

private:
    Domain domain_;
    std::shared_ptr<const datatypes::ArrayType> type_;
    DatatypePtr dtype_;
    bool swept_ = false;
    std::unordered_map<uint64_t, Cached> cache_;
    ChildKeys keys_;
};

LoadResult<RegisterPtr> NewStorageArray(const DatatypePtr& elem, uint64_t size, Slot* slot,
                                        const U256& base, bool entry);

// --- variable arrays -------------------------------------------------------------------

class MemoryVarray final : public Register,
                           public Memorable,
                           public Sizeable,
                           public Mergeable,
                           public Sliceable,
                           public Stretchable,
                           public Indexable,
                           public Dispersable,
                           public Appendable {
public:
    // A varray of bool, u64 or i64 made empty holds its values unboxed until a slot would be
    // absent.
    MemoryVarray(std::shared_ptr<const datatypes::VarrayType> type, std::vector<RegisterPtr> values)
        : type_(std::move(type)), dtype_(type_),
          slots_(common::word_kind(datatypes::primitive_of(*type_->elem())), std::move(values)) {}

    const DatatypePtr& Type() const override { return dtype_; }
    ValueSize value_size() const override;
    Encodable* as_encodable() override { return this; }
    Memorable* as_memorable() override { return this; }
    Sizeable* as_sizeable() override { return this; }
    Mergeable* as_mergeable() override { return this; }
    Sliceable* as_sliceable() override { return this; }
    Stretchable* as_stretchable() override { return this; }
    Indexable* as_indexable() override { return this; }
    Dispersable* as_dispersable() override { return this; }
    Appendable* as_appendable() override { return this; }

    Buffer Encode() const override;
    RegisterPtr Copy() const override;
    Plain Norm() const override;
    uint64_t Size() const override { return slots_.size(); }
    ValueResult Merge(Register& other) const override;
    ValueResult Slice(uint64_t start, uint64_t stop) const override;
    Exception Grow() override;
    Exception Shrink() override;
    ValueResult GetIdx(uint64_t index) override;
    Exception SetIdx(uint64_t index, const RegisterPtr& value) override;
    Exception Append(const RegisterPtr& value) override;
    // Append of the register of a word of the kind, made only when the values are not
    // unboxed words of that kind.
    Exception AppendWord(Primitive kind, uint64_t w);
    // The same where the values are unboxed words of the kind and the call's memory takes the
    // entry; false, with nothing changed, otherwise.
    [[gnu::always_inline]] bool TryAppendWord(Primitive kind, uint64_t w) {
        if (!slots_.packed() || slots_.kind() != kind || !call_memory().TakeEntries(1)) {
            return false;
        }
        slots_.push(w);
        return true;
    }
    // SetIdx of the register of a word of the kind where the values are unboxed words of that
    // kind, the index is in bounds and the call's memory has room; false, with nothing changed,
    // otherwise.
    [[gnu::always_inline]] bool TrySetWord(uint64_t index, Primitive kind, uint64_t w) {
        return !call_memory().Full() && slots_.set_word(index, kind, w);
    }
    // The element at the index as a word of the values' kind, while they are unboxed and the
    // index is in bounds.
    std::optional<uint64_t> WordAt(uint64_t index) const {
        if (const uint64_t* w = slots_.word_at(index)) {
            return *w;
        }
        return std::nullopt;
    }
    // The kind of the words, while the values are unboxed.
    Primitive word_kind() const noexcept { return slots_.kind(); }
    Exception Disperse(Register& target) const override;

    // The slots, each value boxed from here on.
    const std::vector<RegisterPtr>& values() { return slots_.values(); }
    // Whether the slots are values held unboxed.
    bool unboxed() const noexcept { return slots_.packed(); }

private:
    using Entries = common::FlatSlots<RegisterPtr, RegisterWords>;

    MemoryVarray(std::shared_ptr<const datatypes::VarrayType> type, Entries slots)
        : type_(std::move(type)), dtype_(type_), slots_(std::move(slots)) {}
    Exception admit(const RegisterPtr& value, RegisterPtr& out) const;
    // The word of an admitted value while the values are unboxed.
    std::optional<uint64_t> word_of(const Register& v) const;

    std::shared_ptr<const datatypes::VarrayType> type_;
    DatatypePtr dtype_;
    Entries slots_;
};

Result<RegisterPtr> NewMemoryVarray(const DatatypePtr& elem,
                                    const std::optional<std::span<const uint8_t>>& bytes);
// A memory varray of a varray type at hand, which it shares; as NewMemoryVarray otherwise.
Result<RegisterPtr> NewMemoryVarrayOfType(std::shared_ptr<const datatypes::VarrayType> type,
                                          const std::optional<std::span<const uint8_t>>& bytes);
Result<RegisterPtr> NewMemoryVarrayFromValues(const DatatypePtr& elem,
                                              std::vector<RegisterPtr> values);

class StorageVarray final : public Register,
                            public Sizeable,
                            public Stretchable,
                            public Indexable,
                            public Appendable,
                            public Storable,
                            public Gatherable {
public:
    StorageVarray(const Domain& d, uint64_t size, std::shared_ptr<const datatypes::VarrayType> type)
        : domain_(d), size_(size), type_(std::move(type)), dtype_(type_) {}

    const DatatypePtr& Type() const override { return dtype_; }
    ValueSize value_size() const override;
    Sizeable* as_sizeable() override { return this; }
    Stretchable* as_stretchable() override { return this; }
    Indexable* as_indexable() override { return this; }
    Appendable* as_appendable() override { return this; }
    Storable* as_storable() override { return this; }
    Gatherable* as_gatherable() override { return this; }

    uint64_t Size() const override { return length(); }
    ValueResult GetIdx(uint64_t index) override;
    Exception SetIdx(uint64_t index, const RegisterPtr& value) override;
    Exception Append(const RegisterPtr& value) override;
    Exception Grow() override;
    Exception Shrink() override;
    ValueResult Gather() override;
    bool Dirty() const override { return delta_ != 0 || swept_ || cacheDirty(cache_); }
    const Domain& StorageDomain() const override { return domain_; }
    Exception Store() override;
    Exception Sweep() override;
    bool Swept() const override { return swept_; }

    // The current length: the stored one plus the pending change.
    uint64_t length() const noexcept {
        return static_cast<uint64_t>(static_cast<int64_t>(size_) + delta_);
    }
    void stretch_to(uint64_t n) { delta_ = static_cast<int64_t>(n) - static_cast<int64_t>(size_); }
    void file_write(uint64_t index, RegisterPtr child) {
        cache_[index] = Cached{Op::Write, std::move(child)};
    }
    ValueResult child(uint64_t index) { return GetIdx(index); }
    uint64_t stored_size() const noexcept { return size_; }
    int64_t delta() const noexcept { return delta_; }

private:
    Domain domain_;
    uint64_t size_;
    int64_t delta_ = 0;
    bool swept_ = false;
    std::shared_ptr<const datatypes::VarrayType> type_;
    DatatypePtr dtype_;
    std::unordered_map<uint64_t, Cached> cache_;
    ChildKeys keys_;
};

LoadResult<RegisterPtr> NewStorageVarray(const DatatypePtr& elem, Slot* slot, const U256& base,
                                         bool entry);

// --- classes ---------------------------------------------------------------------------

class MemoryClass final : public Register,
                          public Memorable,
                          public Sizeable,
                          public BuiltinMethodable,
                          public Fieldable,
                          public Dispersable {
public:
    MemoryClass(std::shared_ptr<const datatypes::ClassType> type, std::vector<RegisterPtr> values)
        : type_(std::move(type)), dtype_(type_), values_(std::move(values)) {
        values_.resize(type_->field_count());
    }

    const DatatypePtr& Type() const override { return dtype_; }
    ValueSize value_size() const override;
    Encodable* as_encodable() override { return this; }
    Memorable* as_memorable() override { return this; }
    Sizeable* as_sizeable() override { return this; }
    BuiltinMethodable* as_methodable() override { return this; }
    Fieldable* as_fieldable() override { return this; }
    Dispersable* as_dispersable() override { return this; }

    Buffer Encode() const override;
    RegisterPtr Copy() const override;
    Plain Norm() const override;
    uint64_t Size() const override { return values_.size(); }
    MethodTable BuiltinMethods() const override { return {}; }
    ValueResult GetFld(uint8_t slot) override;
    Exception SetFld(uint8_t slot, const RegisterPtr& value) override;
    // SetFld of a word's register where the field holds a register of the word's kind that
    // only the class holds: its value written in place. False, with nothing changed, elsewhere.
    bool SetWord(uint8_t slot, Primitive kind, uint64_t w);
    Exception Disperse(Register& target) const override;

    const std::vector<RegisterPtr>& values() const noexcept { return values_; }

private:
    std::shared_ptr<const datatypes::ClassType> type_;
    DatatypePtr dtype_;
    std::vector<RegisterPtr> values_;
};

Result<RegisterPtr> NewMemoryClass(std::shared_ptr<const datatypes::ClassType> type,
                                   const std::optional<std::span<const uint8_t>>& bytes);
Result<RegisterPtr> NewMemoryClassFromValues(std::shared_ptr<const datatypes::ClassType> type,
                                             const std::map<uint8_t, RegisterPtr>& values);

class StorageClass final : public Register,
                           public Sizeable,
                           public BuiltinMethodable,
                           public Fieldable,
                           public Storable,
                           public Gatherable {
public:
    StorageClass(const Domain& d, std::shared_ptr<const datatypes::ClassType> type)
        : domain_(d), type_(std::move(type)), dtype_(type_) {}

    const DatatypePtr& Type() const override { return dtype_; }
    ValueSize value_size() const override;
    Sizeable* as_sizeable() override { return this; }
    BuiltinMethodable* as_methodable() override { return this; }
    Fieldable* as_fieldable() override { return this; }
    Storable* as_storable() override { return this; }
    Gatherable* as_gatherable() override { return this; }

    uint64_t Size() const override { return type_->field_count(); }
    MethodTable BuiltinMethods() const override { return {}; }
    ValueResult GetFld(uint8_t slot) override;
    Exception SetFld(uint8_t slot, const RegisterPtr& value) override;
    ValueResult Gather() override;
    bool Dirty() const override { return cacheDirty(cache_); }
    const Domain& StorageDomain() const override { return domain_; }
    Exception Store() override;
    Exception Sweep() override;
    bool Swept() const override { return swept_; }

    // The field's child, read and cached on first touch.
    ValueResult get(uint8_t slot);
    void file_write(uint64_t slot, RegisterPtr child) {
        cache_[static_cast<uint8_t>(slot)] = Cached{Op::Write, std::move(child)};
    }
    ValueResult child(uint64_t slot) { return get(static_cast<uint8_t>(slot)); }

private:
    Domain domain_;
    std::shared_ptr<const datatypes::ClassType> type_;
    DatatypePtr dtype_;
    bool swept_ = false;
    std::map<uint8_t, Cached> cache_;
    ChildKeys keys_;
};

LoadResult<RegisterPtr> NewStorageClass(std::shared_ptr<const datatypes::ClassType> type,
                                        Slot* slot, const U256& base, bool entry);

// --- mappings --------------------------------------------------------------------------

// Mixes all four words, so keys that share a prefix (such as neighbouring storage keys)
// spread too.
struct MappingKeyHash {
    std::size_t operator()(const Bytes32& b) const noexcept {
        uint64_t w[4];
        std::memcpy(w, b.data(), sizeof w);
        uint64_t h = w[0] ^ (w[1] * 0x9e3779b97f4a7c15ull) ^ (w[2] * 0xc2b2ae3d27d4eb4full) ^
                     (w[3] * 0x165667b19e3779f9ull);
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

class MemoryMapping final : public Register,
                            public Memorable,
                            public Sizeable,
                            public Mergeable,
                            public Dispersable,
                            public Keyable {
public:
    // A bool, u64 or i64 key or value is held as a word.
    using Held = HeldValue<RegisterPtr, RegisterWords>;
    struct Entry {
        Held key;
        Held value;
    };
    // Found by the key's encoding; an entry's digest is made where a disperse first needs it.
    using Entries = KeyedEntries<Entry>;

    MemoryMapping(std::shared_ptr<const datatypes::MappingType> type, Entries entries = {})
        : type_(std::move(type)), dtype_(type_), entries_(std::move(entries)) {}

    const DatatypePtr& Type() const override { return dtype_; }
    ValueSize value_size() const override;
    Encodable* as_encodable() override { return this; }
    Memorable* as_memorable() override { return this; }
    Sizeable* as_sizeable() override { return this; }
    Mergeable* as_mergeable() override { return this; }
    Dispersable* as_dispersable() override { return this; }
    Keyable* as_keyable() override { return this; }

    Buffer Encode() const override;
    RegisterPtr Copy() const override;
    Plain Norm() const override;
    uint64_t Size() const override { return entries_.size(); }
    ValueResult Merge(Register& other) const override;
    Exception Disperse(Register& target) const override;
    Exception DelKey(const KeyRef& key) override;
    GenKeyResult GenKey(const KeyRef& key) override;
    ValueResult GetKey(const KeyRef& key) override;
    tl::expected<bool, Exception> HasKey(const KeyRef& key) override;
    Exception SetKey(const KeyRef& key, const RegisterPtr& value) override;

    const Entries& entries() const noexcept { return entries_; }

    // GetKey, GenKey and SetKey with a bool, u64 or i64 value going in and out as a word,
    // without a register made for it: the entry's value as the map holds it.
    tl::expected<const Held*, Exception> Find(const KeyRef& key) const;
    struct Generated {
        const Held* value = nullptr;
        Exception error;
    };
    Generated Generate(const KeyRef& key);
    Exception SetWord(const KeyRef& key, Primitive kind, uint64_t w);

private:
    bool check_key(const KeyRef& key) const;
    // The key as the map keeps it: a word key as its word.
    static tl::expected<Held, Exception> kept(const KeyRef& key);
    // The entry of a checked key set to a checked value.
    Exception put(const KeyRef& key, Held value);

    std::shared_ptr<const datatypes::MappingType> type_;
    DatatypePtr dtype_;
    Entries entries_;
    // Forgotten wherever an entry is made or erased, which may move the others.
    LastWordItem<Entries::Item> last_;
};

Result<RegisterPtr> NewMemoryMapping(Primitive key, const DatatypePtr& val,
                                     const std::optional<std::span<const uint8_t>>& bytes);

class StorageMapping final : public Register, public Sizeable, public Storable, public Keyable {
public:
    StorageMapping(const Domain& d, uint64_t size,
                   std::shared_ptr<const datatypes::MappingType> type);

    const DatatypePtr& Type() const override { return dtype_; }
    ValueSize value_size() const override;
    Sizeable* as_sizeable() override { return this; }
    Storable* as_storable() override { return this; }
    Keyable* as_keyable() override { return this; }

    uint64_t Size() const override { return length(); }
    Exception DelKey(const KeyRef& key) override;
    GenKeyResult GenKey(const KeyRef& key) override;
    ValueResult GetKey(const KeyRef& key) override;
    tl::expected<bool, Exception> HasKey(const KeyRef& key) override;
    Exception SetKey(const KeyRef& key, const RegisterPtr& value) override;
    bool Dirty() const override;
    const Domain& StorageDomain() const override { return domain_; }
    Exception Store() override;
    Exception Sweep() override;
    bool Swept() const override { return swept_; }

    // Disperses the value into the entry of a digest, created when it is missing, which is then
    // written; a memory mapping dispersing into this one goes through it.
    Exception disperse_entry(const Bytes32& digest, const Dispersable& value);
    uint64_t length() const noexcept {
        return static_cast<uint64_t>(static_cast<int64_t>(size_) + delta_);
    }
    // Sweepable when empty and every condemned entry is.
    tl::expected<bool, Exception> sweepable_entries();

    // A cached entry's value: a bool, u64 or i64 written as a word stays one until a path asks
    // for its storage form.
    using Held = HeldValue<RegisterPtr, RegisterWords>;
    // GetKey and SetKey with such a value going in and out as a word, without a register made
    // for it: the entry's value as the map holds it.
    tl::expected<const Held*, Exception> Find(const KeyRef& key);
    Exception SetWord(const KeyRef& key, Primitive kind, uint64_t w);

    // The primitive of the key type where it is a bool, u64 or i64, and Null for any other: a
    // key given as a word of it passes the key check.
    Primitive key_word() const noexcept { return key_word_; }
    // GenKey, Find and SetWord of a key given as a word of `key_word()`: the same outcomes, the
    // entry found once by the word. GenWordKey gives the entry's storage form as it holds it.
    tl::expected<const RegisterPtr*, Exception> GenWordKey(uint64_t key);
    tl::expected<const Held*, Exception> FindWordKey(uint64_t key);
    Exception SetWordKey(uint64_t key, Primitive kind, uint64_t w);

private:
    struct Entry {
        Op kind = Op::Read;
        Held value;
        // Where the entry lives.
        U256 at;
        // The storage form a word took the place of, filled again for the next path that asks
        // for one while nothing else holds it.
        RegisterPtr spare;
    };
    using Cache = std::unordered_map<Bytes32, Entry, MappingKeyHash>;
    using Known = KeyDigests<Entry>::Known;
    enum class Status { Missing, Stored, Condemned, Cached };
    // The status of the digest's entry and, for one not in the cache, its storage key; `entry`
    // is the digest's cache entry when known (null when not), set when found.
    tl::expected<Status, Exception> keystat(const Bytes32& digest, U256& at, Entry*& entry) {
        if (entry != nullptr) [[likely]] {
            return entry->kind == Op::Delete ? Status::Condemned : Status::Cached;
        }
        return lookup(digest, at, entry);
    }
    // keystat of an entry not known: found in the cache, or else looked for in storage.
    tl::expected<Status, Exception> lookup(const Bytes32& digest, U256& at, Entry*& entry);
    GenKeyResult keygen(const Bytes32& digest, Entry*& entry);
    // Records the digest's entry, in place when it is known.
    void put(const Bytes32& digest, Entry*& entry, Entry e);
    bool check_key(const KeyRef& key) const;
    // The digest of a checked key, worked out once per key this value is asked for, with the
    // key's cache entry once it has one.
    Known& known_of(const KeyRef& key);
    // The same for a key given as a word of `key_word()`.
    Known& known_of_word(uint64_t key);
    // The key's entry when it is cached and not condemned, else null.
    static Entry* live(const Known& k) {
        return k.entry != nullptr && k.entry->kind != Op::Delete ? k.entry : nullptr;
    }
    // The value of a checked key in a mapping not swept, loaded into the cache when stored.
    tl::expected<const Held*, Exception> find(Known& k);
    // GetKey of a checked key in a mapping not swept.
    ValueResult get(Known& k);
    // The entry at its storage key.
    ValueResult load(const U256& at);
    // The storage form of the entry's value, made from its word (or filled) the first time.
    const RegisterPtr& item(Entry& e) const;
    // The entry's register, or null for a word.
    static Register* held_register(const Entry& e) {
        return e.value.is_word() ? nullptr : e.value.get().get();
    }
    // Where a value set for the key goes, with its status, or the exception of a set refused.
    tl::expected<Status, Exception> settle(Known& k, U256& at);
    // The key's entry set to a written value.
    void written(Known& k, Status st, const U256& at, Held value);
    // The cache's entries in ascending byte order of their digests, the order they are written
    // and swept in.
    std::vector<Cache::iterator> in_order();

    Domain domain_;
    uint64_t size_;
    int64_t delta_ = 0;
    bool swept_ = false;
    std::shared_ptr<const datatypes::MappingType> type_;
    DatatypePtr dtype_;
    Cache cache_;
    KeyDigests<Entry> digests_;
    // The kinds of word of the key type and of the value type, Null for a type of none.
    Primitive key_word_;
    Primitive value_word_;
};

LoadResult<RegisterPtr> NewStorageMapping(Primitive key, const DatatypePtr& val, Slot* slot,
                                          const U256& base, bool entry);

} // namespace ulvo::runtime::v083
