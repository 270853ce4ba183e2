#pragma once

// Class values: named, typed fields by slot. The memory form holds the fields that have a
// value (a missing one reads as a fresh default); the storage form keeps the field count at
// its base key and field f at ClassField f of it.

#include <map>
#include <optional>

#include "ulvo/runtime/v040/values/value.h"

namespace ulvo::runtime::v040::values {

struct ClassRecord final : Object {
    explicit ClassRecord(DatatypePtr t) : type(std::move(t)) {}
    DatatypePtr type; // the class descriptor
    std::map<uint8_t, Value> values;
};

struct StorageClassRecord final : Object {
    StorageClassRecord(const Domain& d, DatatypePtr t) : domain(d), type(std::move(t)) {}
    Domain domain;
    DatatypePtr type;
    std::map<uint8_t, Cached> cache; // the fields set in this call

    runtime::U256 field_key(uint8_t f) const { return storage::ClassField{f}.ApplyOn(domain.base); }
};

// The number of fields as a byte: a class of 256 fields has none.
uint8_t ClassSize(const DatatypePtr& type);
const datatypes::ClassType& ClassTypeOf(const DatatypePtr& type);

// Absent data: no field values; present data is a document of field name to encoding.
Result<Value> NewMemoryClass(const DatatypePtr& type, std::optional<std::span<const uint8_t>> data,
                             int depth = 0);
// Writes the field count when the base key is missing; only a missing key counts as missing.
tl::expected<Value, LoadError> NewStorageClass(const DatatypePtr& type, Slot* slot,
                                               const runtime::U256& base);

// Both forms.
ValueResult ClassGetFld(const Value& cls, uint8_t slot);
Exception ClassSetFld(const Value& cls, uint8_t slot, const Value& v);

Buffer EncodeClass(const ClassRecord& c);
Value CopyClass(const ClassRecord& c);
Exception DisperseClass(const Value& cls, const Value& target);
Exception StorageClassStore(const Value& cls);
Exception StorageClassSweep(const Value& cls);
ValueResult StorageClassGather(const Value& cls);

} // namespace ulvo::runtime::v040::values
