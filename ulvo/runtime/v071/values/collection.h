#pragma once

// The collection values of the 0.7.1 engine: arrays and variable arrays, mappings and
// classes, each in a memory form and a storage form.
//
// Values are handled by reference: an element read from a collection is the element itself.
// Storage forms load each element at most once into their change cache and write only what
// the cache marks; they keep no other state, so Sweep can be repeated.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/flat_list_slots.h"
#include "ulvo/runtime/common/keyed_entries.h"
#include "ulvo/runtime/v071/values/register.h"

namespace ulvo::runtime::v071 {

// A storage collection's record of one element: loaded (Read), to be written (Write) or
// swept (Delete).
struct Cached {
    Op kind = Op::Read;
    RegisterPtr item;
};

// The zorn form of a collection's length.
Buffer encode_u64(uint64_t v);
// The length stored at a collection's base key. An absent key reads as `initial`, which a
// mutable slot gets written at once ("failed to write <noun> size: ..." when refused); a
// failed read is an error, never a length.
Result<uint64_t> load_length(Slot* slot, const U256& base, uint64_t initial, std::string_view noun);

// --- arrays and variable arrays --------------------------------------------------------

// The kinds of the unboxed values of a varray, and the register of one.
struct WordValues {
    using Kind = Primitive;
    static RegisterPtr box(Primitive kind, uint64_t w);
};

// `Variable` picks the variable array; the two share every rule but length changes.
template <bool Variable> class MemorySequence final : public Register {
public:
    using Descriptor = std::conditional_t<Variable, datatypes::VarrayType, datatypes::ArrayType>;

    MemorySequence(std::shared_ptr<const Descriptor> type, std::vector<RegisterPtr> values);

    const DatatypePtr& Type() const override { return type_; }
    ValueSize value_size() const override;
    RegisterPtr Copy() const override;
    Buffer Encode() const override;
    Plain Norm() const override;
    Exception Disperse(Register& target) const override;
    uint64_t Size() const override { return slots_.size(); }
    ValueResult GetIdx(uint64_t index) override;
    Exception SetIdx(uint64_t index, const RegisterPtr& value) override;
    ValueResult Slice(uint64_t start, uint64_t stop) const override;
    Exception Append(const RegisterPtr& value) override;
    // Append of the memory value of primitive `kind` with word w, where the entries are words of
    // that kind: Refused when the call's memory refuses the entry (Append raises
    // ExceptCallMemoryExhausted then); NotWords otherwise, and the value must go through Append.
    // Inline: a loop that builds a list appends on every turn.
    // AppendWord where the entries' block has room: NoRoom, with nothing changed, where it must
    // grow.
    enum class Appended : uint8_t { Done, Refused, NotWords, NoRoom };
    [[gnu::always_inline]] Appended AppendWord(Primitive kind, uint64_t w) {
        // Words of the kind come from an element type of that primitive, the type of the value.
        if (!slots_.packed() || slots_.kind() != kind) [[unlikely]] {
            return Appended::NotWords;
        }
        if (!call_memory().TakeEntries(1)) [[unlikely]] {
            return Appended::Refused;
        }
        slots_.push(w);
        return Appended::Done;
    }
    [[gnu::always_inline]] Appended AppendWordInRoom(Primitive kind, uint64_t w) {
        if (!slots_.packed() || slots_.kind() != kind) [[unlikely]] {
            return Appended::NotWords;
        }
        if (!slots_.room_for_word()) [[unlikely]] {
            return Appended::NoRoom;
        }
        if (!call_memory().TakeEntries(1)) [[unlikely]] {
            return Appended::Refused;
        }
        slots_.push(w);
        return Appended::Done;
    }
    // SetIdx of the memory value of primitive `kind` with word w where the entries are words of
    // that kind, the index is in bounds and the call's memory has room; false, with nothing
    // changed, otherwise.
    [[gnu::always_inline]] bool TrySetWord(uint64_t index, Primitive kind, uint64_t w) {
        return !call_memory().Full() && slots_.set_word(index, kind, w);
    }
    Exception Grow() override;
    Exception Shrink() override;
    ValueResult Merge(const Register& other) const override;

    const DatatypePtr& elem() const { return descriptor().elem(); }
    // Entries by index; an empty pointer is an entry never set. Each value is boxed from here
    // on.
    const std::vector<RegisterPtr>& values() { return slots_.values(); }
    // Whether the entries are values held unboxed.
    bool unboxed() const noexcept { return slots_.packed(); }
    // The word of the entry at index while the entries are held unboxed, else null; null past
    // the end too.
    const uint64_t* word_at(uint64_t index) const noexcept { return slots_.word_at(index); }
    // The primitive of the words, while unboxed.
    Primitive word_kind() const noexcept { return slots_.kind(); }

private:
    template <bool> friend class MemorySequence;
    // A varray of bool, u64 or i64 made empty holds its values unboxed until an entry would be
    // absent or a value other than a memory value of the kind goes in.
    using Entries = common::FlatSlots<RegisterPtr, WordValues>;

    MemorySequence(std::shared_ptr<const Descriptor> type, Entries slots);
    const Descriptor& descriptor() const { return static_cast<const Descriptor&>(*type_); }

    DatatypePtr type_;
    Entries slots_;
};

template <bool Variable> class StorageSequence final : public Register {
public:
    using Descriptor = std::conditional_t<Variable, datatypes::VarrayType, datatypes::ArrayType>;

    StorageSequence(std::shared_ptr<const Descriptor> type, const Domain& d, uint64_t size);

    const DatatypePtr& Type() const override { return type_; }
    ValueSize value_size() const override;
    const Domain& StorageDomain() const override { return domain_; }
    Exception Store() override;
    Exception Sweep() override;
    ValueResult Gather() override;
    uint64_t Size() const override { return size_ + static_cast<uint64_t>(delta_); }
    ValueResult GetIdx(uint64_t index) override;
    Exception SetIdx(uint64_t index, const RegisterPtr& value) override;
    Exception Append(const RegisterPtr& value) override;
    Exception Grow() override;
    Exception Shrink() override;

    const DatatypePtr& elem() const { return descriptor().elem(); }
    int64_t delta() const { return delta_; }
    const std::map<uint64_t, Cached>& cache() const { return cache_; }
    // Marks a dispersed element for Store.
    void mark_written(uint64_t index, RegisterPtr item) {
        cache_.insert_or_assign(index, Cached{Op::Write, std::move(item)});
    }
    // Makes the sequence at least `n` long (a longer one keeps its length).
    void reach(uint64_t n) {
        if (Size() < n) {
            delta_ += static_cast<int64_t>(n - Size());
        }
    }

private:
    const Descriptor& descriptor() const { return static_cast<const Descriptor&>(*type_); }
    U256 key_of(uint64_t index) const { return ArrayIndex{index}.ApplyOn(domain_.base); }

    DatatypePtr type_;
    Domain domain_;
    uint64_t size_;
    int64_t delta_ = 0;
    std::map<uint64_t, Cached> cache_;
};

using MemoryArray = MemorySequence<false>;
using MemoryVarray = MemorySequence<true>;
using StorageArray = StorageSequence<false>;
using StorageVarray = StorageSequence<true>;

Result<RegisterPtr> NewMemoryArray(const DatatypePtr& elem, uint64_t size,
                                   const std::optional<std::span<const uint8_t>>& bytes);
Result<RegisterPtr> NewMemoryVarray(const DatatypePtr& elem,
                                    const std::optional<std::span<const uint8_t>>& bytes);
// A memory varray of a varray type at hand, which it shares; as NewMemoryVarray otherwise.
Result<RegisterPtr> NewMemoryVarrayOfType(std::shared_ptr<const datatypes::VarrayType> type,
                                          const std::optional<std::span<const uint8_t>>& bytes);
// Every present entry must be of the element type; empty entries stay empty.
Result<RegisterPtr> NewMemoryVarrayFromValues(const DatatypePtr& elem,
                                              std::vector<RegisterPtr> values);
Result<RegisterPtr> NewStorageArray(const DatatypePtr& elem, uint64_t size, Slot* slot,
                                    const U256& base);
Result<RegisterPtr> NewStorageVarray(const DatatypePtr& elem, Slot* slot, const U256& base);

// The elements of a pack, each made with the element type; Null gives none.
Result<std::vector<RegisterPtr>> decodeIndexed(std::span<const uint8_t> bytes,
                                               const DatatypePtr& elem);

// --- mappings --------------------------------------------------------------------------

class MemoryMapping final : public Register {
public:
    // A bool, u64 or i64 key or value is held as a word.
    using Held = HeldValue<RegisterPtr, RegisterWords>;
    struct Entry {
        Held key;
        Held value;
    };

    using Entries = KeyedEntries<Entry>;

    MemoryMapping(std::shared_ptr<const datatypes::MappingType> type, Entries entries);

    const DatatypePtr& Type() const override { return type_; }
    ValueSize value_size() const override;
    RegisterPtr Copy() const override;
    // Keys in ascending order of their plain forms.
    Buffer Encode() const override;
    Plain Norm() const override;
    Exception Disperse(Register& target) const override;
    uint64_t Size() const override { return entries_.size(); }
    ValueResult Merge(const Register& other) const override;
    Exception DelKey(const KeyRef& key) override;
    ValueResult GenKey(const KeyRef& key) override;
    ValueResult GetKey(const KeyRef& key) override;
    tl::expected<bool, Exception> HasKey(const KeyRef& key) override;
    Exception SetKey(const KeyRef& key, const RegisterPtr& value) override;

    // Whether the last GenKey made its entry.
    bool generated() const { return generated_; }
    const datatypes::MappingType& descriptor() const {
        return static_cast<const datatypes::MappingType&>(*type_);
    }
    const Entries& entries() const { return entries_; }

    // GetKey, GenKey and SetKey with a bool, u64 or i64 value going in and out as a word,
    // without a register made for it: the entry's value as the map holds it.
    tl::expected<const Held*, Exception> Find(const KeyRef& key) const;
    tl::expected<const Held*, Exception> Generate(const KeyRef& key);
    Exception SetWord(const KeyRef& key, Word kind, uint64_t w);

private:
    // Walks the entries in the order of their keys' digests while `f` gives true.
    template <class F> void by_digest(F&& f) const;
    // The key as the map keeps it: a word key as its word.
    static Held kept(const KeyRef& key);
    // The entry of a checked key set to a checked value.
    Exception put(const KeyRef& key, Held value);
    // Whether the key is of the key type and can name an entry.
    bool fits(const KeyRef& key) const;

    DatatypePtr type_;
    Entries entries_; // by key encoding
    // Forgotten wherever an entry is made or erased, which may move the others.
    LastWordItem<Entries::Item> last_;
    bool generated_ = false;
    // The kinds of word of the key type and of the value type (none for a pointer value),
    // found once.
    Word key_word_;
    Word value_word_;
};

class StorageMapping final : public Register {
public:
    enum class Status : uint8_t { Absent = 0, Stored = 1, Condemned = 2, Cached = 3 };

    StorageMapping(std::shared_ptr<const datatypes::MappingType> type, const Domain& d,
                   uint64_t size);

    const DatatypePtr& Type() const override { return type_; }
    ValueSize value_size() const override;
    const Domain& StorageDomain() const override { return domain_; }
    Exception Store() override;
    Exception Sweep() override;
    uint64_t Size() const override { return size_ + static_cast<uint64_t>(delta_); }
    Exception DelKey(const KeyRef& key) override;
    ValueResult GenKey(const KeyRef& key) override;
    ValueResult GetKey(const KeyRef& key) override;
    tl::expected<bool, Exception> HasKey(const KeyRef& key) override;
    Exception SetKey(const KeyRef& key, const RegisterPtr& value) override;
    bool holds_entries() const override { return Size() != 0; }

    bool generated() const { return generated_; }
    int64_t delta() const { return delta_; }
    // Disperses the value into the entry for a hash, made when absent, which is then written; a
    // memory mapping dispersing into this one goes through it.
    Exception disperse_entry(const Bytes32& hash, const Register& value);

    // SetKey with a bool, u64 or i64 value as a word, which the entry holds as the word until a
    // path asks for its storage form.
    Exception SetWord(const KeyRef& key, Word kind, uint64_t w);

    // The kinds of word of its key type and of its value type (`Word::None` for a type of no
    // word, and for a pointer value), found once: a key given as a word is of the key type where
    // it is of the key kind, and a value word of the value type where it is of the value kind.
    Word key_word() const { return key_word_; }
    Word value_word() const { return value_word_; }
    // GenKey, GetKey and SetWord of a key given as a word of `key_word()`, whose check it
    // passed: the same outcome, the storage form a value found is given as the entry holds it.
    // A key whose entry is cached is answered without a look at the cache or the slot.
    tl::expected<const RegisterPtr*, Exception> GenWordKey(uint64_t key);
    tl::expected<const RegisterPtr*, Exception> GetWordKey(uint64_t key);
    Exception SetWordKey(uint64_t key, Word kind, uint64_t w);

private:
    using Held = HeldValue<RegisterPtr, RegisterWords>;
    struct Entry {
        Op kind = Op::Read;
        Held value;
        // Where the entry lives.
        U256 at;
        // The storage form a word took the place of, filled again for the next path that asks
        // for one while nothing else holds it.
        RegisterPtr spare;
    };
    using Cache = std::unordered_map<Bytes32, Entry, Bytes32Hash>;
    const datatypes::MappingType& descriptor() const {
        return static_cast<const datatypes::MappingType&>(*type_);
    }
    using Known = KeyDigests<Entry>::Known;
    U256 key_of(const Bytes32& hash) const { return MapKey{hash}.ApplyOn(domain_.base); }
    // The digest of a checked key, worked out once per key this value is asked for, with the
    // key's cache entry once it has one.
    Known& known_of(const KeyRef& key);
    // The value of a checked key, loaded into the cache when stored.
    tl::expected<const Held*, Exception> find(Known& k);
    // GetKey of a checked key.
    ValueResult get(Known& k);
    // As above, `entry` the hash's cache entry when known (null when not), set when found.
    tl::expected<Status, Exception> keystat(const Bytes32& hash, U256& at, Entry*& entry);
    ValueResult keygen(const Bytes32& hash, Entry*& entry, bool& made);
    // Records the hash's entry, in place when it is known.
    void put(const Bytes32& hash, Entry*& entry, Entry e);
    ValueResult load(const Bytes32& hash, const U256& at, Entry*& entry);
    // The key of `key_word()` given as its word.
    Known& known_of_word(uint64_t key);
    // Whether the key is of the key type and can name an entry.
    bool fits(const KeyRef& key) const;
    // The key's entry when it is cached and not condemned, else null.
    static Entry* live(Known& k) {
        return k.entry != nullptr && k.entry->kind != Op::Delete ? k.entry : nullptr;
    }
    // The storage form of the entry's value, made from its word (or filled) the first time.
    const RegisterPtr& item(Entry& e) const { return e.value.is_word() ? boxed(e) : e.value.get(); }
    const RegisterPtr& boxed(Entry& e) const;
    // A word set as the value of a live entry, which keeps the storage form it held as a spare.
    static void set_live(Entry& e, Word kind, uint64_t w);
    // Where a value set for the key goes, with its status, or the exception of a set refused.
    tl::expected<Status, Exception> settle(Known& k, U256& at);
    // The key's entry set to a written value.
    void written(Known& k, Status st, const U256& at, Held value);
    // The value written at k once its entry is settled, or the exception of a set refused.
    Exception write_settled(Known& k, Held value);

    DatatypePtr type_;
    Domain domain_;
    uint64_t size_;
    int64_t delta_ = 0;
    Cache cache_; // sorted by hash bytes where Store visits it
    KeyDigests<Entry> digests_;
    bool generated_ = false;
    Word key_word_;
    Word value_word_;
};

Result<RegisterPtr> NewMemoryMapping(Primitive key, const DatatypePtr& val,
                                     const std::optional<std::span<const uint8_t>>& bytes);
Result<RegisterPtr> NewStorageMapping(Primitive key, const DatatypePtr& val, Slot* slot,
                                      const U256& base);

// Alternating keys and values of a pack, made with their types; Null gives none.
Result<std::pair<std::vector<RegisterPtr>, std::vector<RegisterPtr>>>
decodeMapped(std::span<const uint8_t> bytes, const DatatypePtr& key, const DatatypePtr& val);

// --- classes ---------------------------------------------------------------------------

class MemoryClass final : public Register {
public:
    MemoryClass(std::shared_ptr<const datatypes::ClassType> type, std::vector<RegisterPtr> values);

    const DatatypePtr& Type() const override { return type_; }
    ValueSize value_size() const override;
    RegisterPtr Copy() const override;
    Buffer Encode() const override;
    Plain Norm() const override;
    Exception Disperse(Register& target) const override;
    MethodTable BuiltinMethods() const override { return {}; }
    uint64_t Size() const override { return values_.size(); }
    ValueResult GetFld(uint8_t slot) override;
    Exception SetFld(uint8_t slot, const RegisterPtr& value) override;

    const datatypes::ClassType& descriptor() const {
        return static_cast<const datatypes::ClassType&>(*type_);
    }

private:
    DatatypePtr type_;
    std::vector<RegisterPtr> values_; // by slot; empty is an absent field
};

class StorageClass final : public Register {
public:
    StorageClass(std::shared_ptr<const datatypes::ClassType> type, const Domain& d);

    const DatatypePtr& Type() const override { return type_; }
    ValueSize value_size() const override;
    const Domain& StorageDomain() const override { return domain_; }
    Exception Store() override;
    Exception Sweep() override;
    ValueResult Gather() override;
    MethodTable BuiltinMethods() const override { return {}; }
    uint64_t Size() const override;
    ValueResult GetFld(uint8_t slot) override;
    Exception SetFld(uint8_t slot, const RegisterPtr& value) override;

    // A field as storage holds it, or as written; reads are not cached.
    ValueResult get(uint8_t slot);
    void mark_written(uint8_t slot, RegisterPtr item) {
        cache_.insert_or_assign(slot, Cached{Op::Write, std::move(item)});
    }

private:
    const datatypes::ClassType& descriptor() const {
        return static_cast<const datatypes::ClassType&>(*type_);
    }

    DatatypePtr type_;
    Domain domain_;
    std::map<uint8_t, Cached> cache_;
};

Result<RegisterPtr> NewMemoryClass(std::shared_ptr<const datatypes::ClassType> type,
                                   const std::optional<std::span<const uint8_t>>& bytes);
Result<RegisterPtr> NewStorageClass(std::shared_ptr<const datatypes::ClassType> type, Slot* slot,
                                    const U256& base);

// Field slots of a document's entries, made with the fields' types.
Result<std::map<uint8_t, RegisterPtr>> decodeSlotted(std::span<const uint8_t> bytes,
                                                     const TypeFields& fields);

// The field count as the one byte that slots are.
uint8_t field_count(const datatypes::ClassType& type);

} // namespace ulvo::runtime::v071
