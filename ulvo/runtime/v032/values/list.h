#pragma once

// Arrays and variable arrays in memory: a list of elements held by reference, where an absent
// entry reads as a fresh default value of the element type.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ulvo/runtime/common/flat_list_v0.h"
#include "ulvo/runtime/v032/values/value.h"

namespace ulvo::runtime::v032::values {

struct ListRecord final : TypedRecord {
    ListRecord(DatatypePtr t, std::vector<std::optional<Value>> v)
        : TypedRecord(std::move(t)), values(common::word_form<Form>(*type), std::move(v)) {}
    common::FlatEntries<Value> values;
};

inline bool IsList(const Value& v) {
    return v.form() == Form::MemoryArray || v.form() == Form::MemoryVarray;
}
const DatatypePtr& ElementType(const Value& list);
// The entries of a memory list value.
inline common::FlatEntries<Value>& ListEntries(const Value& list) {
    return list.ref<ListRecord>().values;
}

// Without data: `size` absent entries (an array) or none (a varray); with data, decoded.
Result<Value> NewMemoryArray(const DatatypePtr& elem, uint64_t size,
                             std::optional<std::span<const uint8_t>> data);
Result<Value> NewMemoryVarray(const DatatypePtr& elem,
                              std::optional<std::span<const uint8_t>> data);
// A memory varray of a varray type at hand, which it shares; as NewMemoryVarray otherwise.
Result<Value> NewMemoryVarrayOfType(std::shared_ptr<const datatypes::VarrayType> type,
                                    std::optional<std::span<const uint8_t>> data);
// The same values, not copies; each present one of the element type.
Result<Value> NewMemoryVarrayFromValues(const DatatypePtr& elem,
                                        std::vector<std::optional<Value>> items);

// The elements of a zorn pack made with the element type; a null gives none.
Result<std::vector<std::optional<Value>>> decodeIndexed(std::span<const uint8_t> data,
                                                        const DatatypePtr& elem);

uint64_t ListSize(const Value& list);
ValueResult ListGet(const Value& list, uint64_t index);
Raised ListSet(const Value& list, uint64_t index, const Value& v);
Raised ListAppend(const Value& list, const Value& v);
Raised ListGrow(const Value& list);
Raised ListShrink(const Value& list);
ValueResult ListSlice(const Value& list, uint64_t start, uint64_t end);
ValueResult ListMerge(const Value& list, const Value& other);
Value ListCopy(const Value& list);
Buffer ListData(const Value& list);

} // namespace ulvo::runtime::v032::values
