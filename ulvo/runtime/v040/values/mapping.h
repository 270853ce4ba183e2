#pragma once

// Memory mappings: entries found by the hash of their key, each with its key and its value
// held by reference (an absent value reads as a fresh default of the value type).

#include <map>
#include <optional>

#include "ulvo/runtime/v040/values/value.h"

namespace ulvo::runtime::v040::values {

struct MappingRecord final : Object {
    struct Entry {
        Value key;
        std::optional<Value> val;
    };
    explicit MappingRecord(DatatypePtr t) : type(std::move(t)) {}
    DatatypePtr type; // the mapping descriptor
    std::map<Bytes32, Entry> entries;

    const DatatypePtr& key_type() const;
    const DatatypePtr& val_type() const;
};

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

// Key then value per entry, in the key order of encodings, as one Pack.
Buffer EncodeMapping(const MappingRecord& m);
Value CopyMapping(const MappingRecord& m);

} // namespace ulvo::runtime::v040::values
