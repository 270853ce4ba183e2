#pragma once

// Memory arrays and variable arrays: the list descriptor and the entries held by reference,
// where an absent entry reads as a fresh default of the element type.

#include <map>
#include <optional>
#include <vector>

#include "ulvo/runtime/common/flat_list_v0.h"
#include "ulvo/runtime/v040/values/value.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v040::values {

struct ListRecord final : Object {
    ListRecord(DatatypePtr t, std::vector<std::optional<Value>> e);
    DatatypePtr type; // the array or varray descriptor
    common::FlatEntries<Value> entries;

    const DatatypePtr& elem() const;
    bool is_array() const { return type->kind() == datatypes::Kind::Array; }
};

// A list kept in storage: the count record at the base key, element i at ArrayIndex i of it,
// read on first access and held in the cache until Store.
struct StorageListRecord final : Object {
    StorageListRecord(const Domain& d, uint64_t n, DatatypePtr t)
        : domain(d), size(n), type(std::move(t)) {}
    Domain domain;
    uint64_t size;     // the count as the slot held it
    int64_t delta = 0; // varrays only: the change since
    DatatypePtr type;
    std::map<uint64_t, Cached> cache;

    uint64_t count() const { return size + static_cast<uint64_t>(delta); }
    const DatatypePtr& elem() const;
    bool is_array() const { return type->kind() == datatypes::Kind::Array; }
    runtime::U256 element_key(uint64_t i) const {
        return storage::ArrayIndex{i}.ApplyOn(domain.base);
    }
};

// The entries of a memory list value.
inline common::FlatEntries<Value>& ListEntries(const Value& list) {
    return list.ref<ListRecord>().entries;
}

// A count record: an unsigned integer, Null for 0.
Result<uint64_t> DecodeCount(std::span<const uint8_t> data);

// At 10000 levels of nested decoding, "maximum nesting depth exceeded".
Result<void> CheckNesting(int depth);

// The elements of a composite's data: a decoder over its Pack, none for Null. One count of
// nesting runs through nested decodes; at 10000 levels the data is refused.
Result<std::optional<zorn::Dezornizer>> OpenPack(std::span<const uint8_t> data, int depth);

// Absent data gives `size` absent entries (an array) or none (a varray); present data is a
// Pack of element encodings (Null: no entries). `depth` counts the nesting of the decode.
Result<Value> NewMemoryArray(const DatatypePtr& elem, uint64_t size,
                             std::optional<std::span<const uint8_t>> data, int depth = 0);
Result<Value> NewMemoryVarray(const DatatypePtr& elem, std::optional<std::span<const uint8_t>> data,
                              int depth = 0);
// A memory varray of a varray type at hand, which it shares; as NewMemoryVarray otherwise.
Result<Value> NewMemoryVarrayOfType(std::shared_ptr<const datatypes::VarrayType> type,
                                    std::optional<std::span<const uint8_t>> data, int depth = 0);
// A varray of the entries themselves, each of the element type or absent.
Result<Value> NewMemoryVarrayFromValues(const DatatypePtr& elem,
                                        std::vector<std::optional<Value>> entries);

// Lists in storage. Only a missing count record is absent (and is written at once); any other
// failed presence test or read is refused with its exception.
tl::expected<Value, LoadError> NewStorageArray(const DatatypePtr& elem, uint64_t size, Slot* slot,
                                               const runtime::U256& base);
tl::expected<Value, LoadError> NewStorageVarray(const DatatypePtr& elem, Slot* slot,
                                                const runtime::U256& base);
ValueResult StorageListGetIdx(const Value& list, uint64_t index);
Exception StorageListSetIdx(const Value& list, uint64_t index, const Value& v);
Exception StorageListAppend(const Value& list, const Value& v);
Exception StorageListGrow(const Value& list);
Exception StorageListShrink(const Value& list);
Exception StorageListStore(const Value& list);
Exception StorageListSweep(const Value& list);
ValueResult StorageListGather(const Value& list);
// Memory list into storage list of the same kind and type.
Exception DisperseList(const Value& list, const Value& target);

// The list operations; every failure is an exception and leaves the list as it was.
uint64_t ListSize(const Value& list);
ValueResult ListGetIdx(const Value& list, uint64_t index);
Exception ListSetIdx(const Value& list, uint64_t index, const Value& v);
ValueResult ListSlice(const Value& list, uint64_t start, uint64_t stop);
Exception ListAppend(const Value& list, const Value& v);
Exception ListGrow(const Value& list);
Exception ListShrink(const Value& list);
ValueResult ListMerge(const Value& list, const Value& other);

// A Pack of the entries' encodings in order, Null for an absent one.
Buffer EncodeList(const ListRecord& l);
// A new record with copies of the present entries.
Value CopyList(Form f, const ListRecord& l);

} // namespace ulvo::runtime::v040::values
