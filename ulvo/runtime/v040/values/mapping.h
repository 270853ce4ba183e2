#pragma once

// Memory mappings: entries found by their key, each with its key and its value held by
// reference (an absent value reads as a fresh default of the value type). An entry is named by
// the hash of its key, which orders the walks that reach storage.

#include <optional>
#include <utility>

#include "ulvo/runtime/common/keyed_entries.h"
#include "ulvo/runtime/v040/values/value.h"

namespace ulvo::runtime::v040::values {

struct MappingRecord final : Object {
    struct Entry {
        Value key;
        std::optional<Value> val;
    };
    explicit MappingRecord(DatatypePtr t);
    DatatypePtr type; // the mapping descriptor
    runtime::KeyedEntries<Entry> entries;
    // The memory form whose values are of the key type, and the one whose values are of the
    // value type, found once from the descriptor; kNoForm where no form is.
    static constexpr uint8_t kNoForm = 0xff;
    uint8_t key_form = kNoForm;
    uint8_t val_form = kNoForm;
    // The value type's default, once decoded, where it holds no record.
    mutable std::optional<Value> held_default;

    Primitive key() const;
    const DatatypePtr& val_type() const;
};

// A mapping kept in storage: the entry count at the base key, the entry of a key with hash h
// at MapKey h of it, read on first access and held in the cache until Store, with its key's
// hash and its storage key.
struct StorageMappingRecord final : Object {
    struct Touched {
        Cached c;
        runtime::U256 at; // the entry's storage key
    };
    StorageMappingRecord(const Domain& d, uint64_t n, DatatypePtr t);
    Domain domain;
    uint64_t size;     // the count as the slot held it
    int64_t delta = 0; // entries added minus entries deleted since
    DatatypePtr type;
    runtime::KeyedEntries<Touched> cache;
    // The storage form an entry's write last put aside while a register still held it, to be
    // filled again by a later write once it is the mapping's alone.
    Value spare;
    // The memory form of a bool, u64 or i64 whose values are of the key type, whose keys are
    // found by their word (kNoForm for any other key type), and the memory form whose values
    // are of the value type (kNoForm where none is).
    uint8_t word_key_form = MappingRecord::kNoForm;
    uint8_t val_form = MappingRecord::kNoForm;

    uint64_t count() const { return size + static_cast<uint64_t>(delta); }
    Primitive key() const;
    const DatatypePtr& val_type() const;
    runtime::U256 entry_key(const Bytes32& h) const {
        return storage::MapKey{h}.ApplyOn(domain.base);
    }
};

// The first memory form of a primitive whose values are of the key type, and the first whose
// values are of the value type and have every cap of `val_caps`; kNoForm where none is.
std::pair<uint8_t, uint8_t> KeyValForms(Primitive key, const DatatypePtr& val, uint32_t val_caps);

// What finds a key's entry, once the key is of the key type.
tl::expected<runtime::KeyContent, Exception> KeyCheck(Primitive key_type, const Value& key);
// The same written over `out`, which is left as it was when the check fails.
Exception KeyCheck(Primitive key_type, const Value& key, runtime::KeyContent& out);
runtime::KeyContent KeyOf(const Value& key);
void KeyOf(const Value& key, runtime::KeyContent& out);

// Absent data gives an empty mapping; present data is a Pack of alternating keys and values.
Result<Value> NewMemoryMapping(Primitive key, const DatatypePtr& val,
                               std::optional<std::span<const uint8_t>> data, int depth = 0);

// The keyed operations; a key must be of the key type, and failures change nothing.
uint64_t MapSize(const Value& map);
ValueResult MapGetKey(const Value& map, const Value& key);
// Whether the entry was made, and its value.
tl::expected<std::pair<bool, Value>, Exception> MapGenKey(const Value& map, const Value& key);
Exception MapSetKey(const Value& map, const Value& key, const Value& val);
tl::expected<bool, Exception> MapHasKey(const Value& map, const Value& key);
Exception MapDelKey(const Value& map, const Value& key);
ValueResult MapMerge(const Value& map, const Value& other);

// Only a missing count record is absent (and is written as 0 at once); any other failed
// presence test or read is refused with its exception.
tl::expected<Value, LoadError> NewStorageMapping(Primitive key, const DatatypePtr& val, Slot* slot,
                                                 const runtime::U256& base);
uint64_t StorageMapSize(const Value& map);
ValueResult StorageMapGetKey(const Value& map, const Value& key);
tl::expected<std::pair<bool, Value>, Exception> StorageMapGenKey(const Value& map,
                                                                 const Value& key);
Exception StorageMapSetKey(const Value& map, const Value& key, const Value& val);
tl::expected<bool, Exception> StorageMapHasKey(const Value& map, const Value& key);
Exception StorageMapDelKey(const Value& map, const Value& key);
// The count whenever it changed (also to 0), then the written and deleted entries.
Exception StorageMapStore(const Value& map);
Exception StorageMapSweep(const Value& map);
// Memory mapping into a storage mapping of the same type.
Exception DisperseMapping(const Value& map, const Value& target);

// Key then value per entry, in the key order of encodings, as one Pack.
Buffer EncodeMapping(const MappingRecord& m);
Value CopyMapping(const MappingRecord& m);

} // namespace ulvo::runtime::v040::values
