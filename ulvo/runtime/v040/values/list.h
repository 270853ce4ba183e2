#pragma once

// Memory arrays and variable arrays: the list descriptor and the entries held by reference,
// where an absent entry reads as a fresh default of the element type.

#include <optional>
#include <vector>

#include "ulvo/runtime/v040/values/value.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v040::values {

struct ListRecord final : Object {
    ListRecord(DatatypePtr t, std::vector<std::optional<Value>> e)
        : type(std::move(t)), entries(std::move(e)) {}
    DatatypePtr type; // the array or varray descriptor
    std::vector<std::optional<Value>> entries;

    const DatatypePtr& elem() const;
    bool is_array() const { return type->kind() == datatypes::Kind::Array; }
};

// The elements of a composite's data: a decoder over its Pack, none for Null. One count of
// nesting runs through nested decodes; at 10000 levels the data is refused.
Result<std::optional<zorn::Dezornizer>> OpenPack(std::span<const uint8_t> data, int depth);

// Absent data gives `size` absent entries (an array) or none (a varray); present data is a
// Pack of element encodings (Null: no entries). `depth` counts the nesting of the decode.
Result<Value> NewMemoryArray(const DatatypePtr& elem, uint64_t size,
                             std::optional<std::span<const uint8_t>> data, int depth = 0);
Result<Value> NewMemoryVarray(const DatatypePtr& elem, std::optional<std::span<const uint8_t>> data,
                              int depth = 0);
// A varray of the entries themselves, each of the element type or absent.
Result<Value> NewMemoryVarrayFromValues(const DatatypePtr& elem,
                                        std::vector<std::optional<Value>> entries);

// The list operations; every failure is an exception and leaves the list as it was.
uint64_t ListSize(const Value& list);
ValueResult ListGetIdx(const Value& list, uint64_t index);
Exception ListSetIdx(const Value& list, uint64_t index, const Value& v);
ValueResult ListSlice(const Value& list, uint64_t start, uint64_t stop);
Exception ListAppend(const Value& list, const Value& v);
void ListGrow(const Value& list);
Exception ListShrink(const Value& list);
ValueResult ListMerge(const Value& list, const Value& other);

// A Pack of the entries' encodings in order, Null for an absent one.
Buffer EncodeList(const ListRecord& l);
// A new record with copies of the present entries.
Value CopyList(Form f, const ListRecord& l);

} // namespace ulvo::runtime::v040::values
