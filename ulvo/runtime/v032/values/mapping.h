#pragma once

// Mappings in memory: entries found by their key, keys and values held by reference. An entry
// is named by the hash of its key, which orders the walks that reach storage.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "ulvo/runtime/common/keyed_entries.h"
#include "ulvo/runtime/v032/values/value.h"

namespace ulvo::runtime::v032::values {

struct MappingRecord final : TypedRecord {
    explicit MappingRecord(DatatypePtr t);
    struct Entry {
        Value key;
        Value val;
    };
    runtime::KeyedEntries<Entry> entries;
    // The memory form whose values are of the key type, and the one whose values are of the
    // value type, found once from the descriptor; kNoForm where no form is.
    static constexpr uint8_t kNoForm = 0xff;
    uint8_t key_form = kNoForm;
    uint8_t val_form = kNoForm;
    // The value type's default, once decoded, where it holds no record.
    mutable std::optional<Value> held_default;
};

// What finds a key's entry, whatever its form.
runtime::KeyContent KeyOf(const Value& key);

Result<Value> NewMemoryMapping(Primitive key, const DatatypePtr& val,
                               std::optional<std::span<const uint8_t>> data);

tl::expected<bool, Untraced> MapHas(const Value& m, const Value& key);
// The flag is true for every key that passes the key check.
tl::expected<std::pair<bool, Value>, Untraced> MapGen(const Value& m, const Value& key);
ValueResult MapGet(const Value& m, const Value& key);
Raised MapSet(const Value& m, const Value& key, const Value& v);
Raised MapDel(const Value& m, const Value& key);
uint64_t MapSize(const Value& m);
ValueResult MapMerge(const Value& m, const Value& other);
Value MapCopy(const Value& m);
// Key, value, key, value in ascending key order, as one pack.
Buffer MapData(const Value& m);

} // namespace ulvo::runtime::v032::values
