#pragma once

// Mappings in memory: entries found by the hash of their key, keys and values held by
// reference.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include "ulvo/runtime/v032/values/value.h"

namespace ulvo::runtime::v032::values {

struct MappingRecord final : TypedRecord {
    using TypedRecord::TypedRecord;
    std::map<Bytes32, Value> keymap;
    std::map<Bytes32, Value> valmap;
};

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
