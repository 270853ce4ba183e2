#pragma once

// Classes in memory: the values of the fields that have been set, by slot.

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "ulvo/runtime/v032/values/value.h"

namespace ulvo::runtime::v032::values {

struct ClassRecord final : TypedRecord {
    using TypedRecord::TypedRecord;
    std::map<uint8_t, Value> values;
};

// With data, a document from field name to that field's encoding.
Result<Value> NewMemoryClass(const DatatypePtr& type, std::optional<std::span<const uint8_t>> data);
// The field slots of a class value, in memory or in storage.
uint8_t ClassFieldCount(const Value& c);
// An unset field reads as a fresh zero value, not kept.
ValueResult ClassGet(const Value& c, uint8_t slot);
Raised ClassSet(const Value& c, uint8_t slot, const Value& v);
Value ClassCopy(const Value& c);
Buffer ClassData(const Value& c);

// A document's entries made with the types of the fields they name.
Result<std::map<uint8_t, Value>> decodeSlotted(std::span<const uint8_t> data,
                                               const TypeFields* fields);

} // namespace ulvo::runtime::v032::values
