#pragma once

// Storage forms of arrays, variable arrays, mappings and classes: lazy views over a slot that
// read an element when it is first touched, keep every change in a cache and write the
// changes back only on `Store`.

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/keyed_entries.h"
#include "ulvo/runtime/v032/values/value.h"

namespace ulvo::runtime::v032::values {

enum class cacheClass : int64_t { cacheLoaded = 0, cacheModified = 1, cacheDeleted = 2 };

struct cachedStorable {
    cacheClass class_ = cacheClass::cacheLoaded;
    Value item;
};

// Where a storage collection or class lives, beside its descriptor.
struct StorageContainer : TypedRecord {
    StorageContainer(DatatypePtr t, StorageHandler h) : TypedRecord(std::move(t)), handler(h) {}
    StorageHandler handler;
};

// A stored array or varray: an array never changes `delta`.
struct StorageListRecord final : StorageContainer {
    using StorageContainer::StorageContainer;
    uint64_t size = 0;
    int64_t delta = 0;
    std::map<uint64_t, cachedStorable> cache;

    uint64_t length() const noexcept { return size + static_cast<uint64_t>(delta); }
};

struct StorageMappingRecord final : StorageContainer {
    using StorageContainer::StorageContainer;
    uint64_t size = 0;
    int64_t delta = 0;
    // By key hash; the order of a walk is not fixed. Entries are never erased.
    std::unordered_map<Bytes32, cachedStorable, runtime::Bytes32Hash, runtime::Bytes32Equal> cache;
    // Where each key met lives: the storage key of its entry and, once it has one, its cache
    // entry; beside it the key's hash.
    struct Place {
        U256 at;
        cachedStorable* cached = nullptr;
    };
    runtime::KeyedEntries<Place> places;
    // The storage form an entry's write last put aside while a register still held it, to be
    // filled again by a later write once it is the mapping's alone.
    Value spare;
    // One bit a form of a primitive: set where the form's values are of the key primitive, or
    // of the value type; found once from the descriptor.
    uint32_t key_forms = 0;
    uint32_t val_forms = 0;

    uint64_t count() const noexcept { return size + static_cast<uint64_t>(delta); }
};

// Holds only modified fields; reading a field does not cache it.
struct StorageClassRecord final : StorageContainer {
    using StorageContainer::StorageContainer;
    std::map<uint8_t, cachedStorable> cache;
};

inline bool IsStorageList(const Value& v) {
    return v.form() == Form::StorageArray || v.form() == Form::StorageVarray;
}
inline bool IsStorageContainer(const Value& v) {
    return v.form() >= Form::StorageArray && v.form() <= Form::StorageClass;
}

// Constructors over the type's descriptor; each reads the base slot once.
Result<Value> NewStorageArray(const DatatypePtr& type, SlotDriver& slot, const U256& key,
                              FuelTank& tank);
Result<Value> NewStorageVarray(const DatatypePtr& type, SlotDriver& slot, const U256& key,
                               FuelTank& tank);
Result<Value> NewStorageMapping(const DatatypePtr& type, SlotDriver& slot, const U256& key,
                                FuelTank& tank);
Value NewStorageClass(const DatatypePtr& type, const StorageHandler& h);

ValueResult StorageListGet(const Value& list, uint64_t index);
Raised StorageListSet(const Value& list, uint64_t index, const Value& v);
Raised StorageListAppend(const Value& list, const Value& v);
Raised StorageListGrow(const Value& list);
Raised StorageListShrink(const Value& list);
Raised StorageListDisperse(const Value& memory, const Value& target);
ValueResult StorageListGather(const Value& list);
Raised StorageListStore(const Value& list);
Raised StorageListSweep(const Value& list);

tl::expected<bool, Untraced> StorageMapHas(const Value& m, const Value& key);
// True only for a key without an entry; its element is then neither cached nor counted.
tl::expected<std::pair<bool, Value>, Untraced> StorageMapGen(const Value& m, const Value& key);
ValueResult StorageMapGet(const Value& m, const Value& key);
Raised StorageMapSet(const Value& m, const Value& key, const Value& v);
Raised StorageMapDel(const Value& m, const Value& key);
Raised StorageMapDisperse(const Value& memory, const Value& target);
Raised StorageMapStore(const Value& m);
Raised StorageMapSweep(const Value& m);

ValueResult StorageClassGet(const Value& c, uint8_t slot);
Raised StorageClassSet(const Value& c, uint8_t slot, const Value& v);
Raised StorageClassDisperse(const Value& memory, const Value& target);
ValueResult StorageClassGather(const Value& c);
Raised StorageClassStore(const Value& c);
Raised StorageClassSweep(const Value& c);

namespace detail {
// The count kept at the handler's key: none when nothing (or nothing but a deletion) is
// there; "data does not decode to a uint64" when it is not a number.
Result<std::optional<uint64_t>> ReadCount(const StorageHandler& h);
// Sweeps each part in order, then the handler's key; the first refusal ends it.
Raised SweepAll(const std::vector<Value>& parts, const StorageHandler& h);
// The count in its zorn form at the handler's key.
bool WriteCount(const StorageHandler& h, uint64_t n);
// Stores the modified and sweeps the deleted entries; the first exception ends the walk.
template <class Cache> Raised WalkCache(const Cache& cache) {
    for (const auto& [_, e] : cache) {
        if (e.class_ == cacheClass::cacheModified) {
            if (auto x = Store(e.item)) {
                return x;
            }
        } else if (e.class_ == cacheClass::cacheDeleted) {
            if (auto x = Sweep(e.item)) {
                return x;
            }
        }
    }
    return std::nullopt;
}
} // namespace detail

} // namespace ulvo::runtime::v032::values
