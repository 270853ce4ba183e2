// Arrays and variable arrays kept in storage: element i at H(key) + i, a varray's length at
// its key.

#include "ulvo/runtime/common/format.h"
#include "ulvo/runtime/v032/values/access.h"
#include "ulvo/runtime/v032/values/list.h"
#include "ulvo/runtime/v032/values/storage.h"
#include "ulvo/runtime/zorn/older.h"

namespace ulvo::runtime::v032::values {

using exception::Builtin;
using exception::NewException;
using exception::NewExceptionf;

namespace detail {

Result<std::optional<uint64_t>> ReadCount(const StorageHandler& h) {
    auto stored = h.SlotRead();
    // A key never written and one holding empty bytes both count as no number, which the callers
    // keep apart from a stored 0.
    if (!stored || stored->empty()) {
        return std::nullopt;
    }
    uint64_t n = 0;
    if (!zorn::older::Dezornize(&n, std::span<const uint8_t>(*stored))) {
        return tl::unexpected(plain_error("data does not decode to a uint64"));
    }
    return n;
}

Raised SweepAll(const std::vector<Value>& parts, const StorageHandler& h) {
    // A refusal further down is reported, not passed over.
    for (const Value& p : parts) {
        if (auto x = Sweep(p)) {
            return x;
        }
    }
    // Reached only when all parts are swept, so a failure above leaves the count at the base key.
    if (!h.SlotSweep()) {
        return NewException(Builtin::RuntimeFailure, "failed to sweep base key");
    }
    return std::nullopt;
}

bool WriteCount(const StorageHandler& h, uint64_t n) {
    zorn::Zornizer z;
    z.ZornizeUint(n);
    return h.SlotWrite(z.Bytes());
}

} // namespace detail

namespace {

StorageListRecord& rec(const Value& v) {
    return v.ref<StorageListRecord>();
}

bool is_array(const Value& v) {
    return v.form() == Form::StorageArray || v.form() == Form::MemoryArray;
}

// Every kind other than Array is read as a varray, so the descriptor must be one of the two.
const DatatypePtr& elem_of(const DatatypePtr& t) {
    if (t->kind() == datatypes::Kind::Array) {
        return static_cast<const datatypes::ArrayType&>(*t).elem();
    }
    return static_cast<const datatypes::VarrayType&>(*t).elem();
}

Untraced bounds(const Value& v) {
    return NewException(Builtin::AccessError, is_array(v) ? "invalid array index: out of bounds"
                                                          : "invalid varray index: out of bounds");
}

// Does not compare i with the length: append and grow ask for the key just past the end.
U256 element_key(const StorageListRecord& r, uint64_t i) {
    return state::ArrayIndex{i}.Apply(r.handler.StorageKey());
}

// Only makes the view. Entering it in the cache, and with which class, is left to the caller.
ValueResult make_element(const StorageListRecord& r, uint64_t i) {
    const auto& h = r.handler;
    auto v =
        NewStorageRegister(elem_of(r.type), h.StorageSlot(), element_key(r, i), h.FuelDriver());
    if (!v) {
        return raise(NewException(Builtin::ValueError, v.error().message()));
    }
    return std::move(*v);
}

Result<Value> make(Form f, const DatatypePtr& type, SlotDriver& slot, const U256& key,
                   FuelTank& tank) {
    auto r = std::make_shared<StorageListRecord>(type, StorageHandler(slot, key, tank));
    auto n = detail::ReadCount(r->handler);
    if (!n) {
        return tl::unexpected(n.error());
    }
    if (f == Form::StorageArray) {
        const uint64_t size = static_cast<const datatypes::ArrayType&>(*type).size();
        // Nothing there, or a deletion, passes; a stored number must be the size.
        if (*n && **n != size) {
            return tl::unexpected(plain_error("array size does not match type"));
        }
        r->size = size;
    } else {
        // A varray that was never stored starts out empty.
        r->size = n->value_or(0);
    }
    return Value::Ref(f, std::move(r));
}

} // namespace

Result<Value> NewStorageArray(const DatatypePtr& type, SlotDriver& slot, const U256& key,
                              FuelTank& tank) {
    return make(Form::StorageArray, type, slot, key, tank);
}

Result<Value> NewStorageVarray(const DatatypePtr& type, SlotDriver& slot, const U256& key,
                               FuelTank& tank) {
    return make(Form::StorageVarray, type, slot, key, tank);
}

ValueResult StorageListGet(const Value& list, uint64_t index) {
    auto& r = rec(list);
    // The length includes pending changes: a stored size of 3 with two appended elements allows
    // indices 0 to 4. It also hides the deleted entries that a shrink leaves in the cache past the
    // end.
    if (index >= r.length()) {
        return raise(bounds(list));
    }
    if (auto it = r.cache.find(index); it != r.cache.end()) {
        return it->second.item;
    }
    auto v = make_element(r, index);
    if (v) {
        // Marked as loaded, which WalkCache passes over, so reading alone causes no write. The
        // cached view is what later reads of this index get.
        r.cache[index] = {cacheClass::cacheLoaded, *v};
    }
    return v;
}

Raised StorageListSet(const Value& list, uint64_t index, const Value& v) {
    auto& r = rec(list);
    if (index >= r.length()) {
        return bounds(list);
    }
    const DatatypePtr& elem = elem_of(r.type);
    // Exact type equality is required before the value is fitted to the element's key.
    if (!Type(v)->Equals(*elem)) {
        return NewExceptionf(Builtin::TypeError,
                             is_array(list) ? "invalid array element: not a %v"
                                            : "invalid varray element: not a %v",
                             elem->String());
    }
    auto fitted =
        FitIntoStorable(v, r.handler.StorageSlot(), element_key(r, index), r.handler.FuelDriver());
    if (!fitted) {
        return std::move(fitted.error());
    }
    // Replaces whatever was cached, loaded or modified, and only after the fitting succeeded.
    r.cache[index] = {cacheClass::cacheModified, std::move(*fitted)};
    return std::nullopt;
}

Raised StorageListAppend(const Value& list, const Value& v) {
    auto& r = rec(list);
    const DatatypePtr& elem = elem_of(r.type);
    if (!Type(v)->Equals(*elem)) {
        return NewExceptionf(Builtin::TypeError, "invalid varray element: not a %v",
                             elem->String());
    }
    if (!v.has(Recordable)) {
        return NewException(Builtin::ValueError, "invalid varray element: not recordable");
    }
    // The old length is the new element's index: with size 3 and delta 1, it goes to index 4.
    const uint64_t n = r.length();
    auto recorded = Record(
        v, StorageHandler(r.handler.StorageSlot(), element_key(r, n), r.handler.FuelDriver()));
    if (!recorded) {
        return NewException(Builtin::ValueError, "value record failed!");
    }
    // Entry and length change only after the value was recorded, so a refused append leaves the
    // varray as it was. After a shrink this overwrites the deleted entry at the same index, so
    // Store writes the element and does not sweep it.
    r.cache[n] = {cacheClass::cacheModified, std::move(*recorded)};
    ++r.delta;
    return std::nullopt;
}

Raised StorageListGrow(const Value& list) {
    auto& r = rec(list);
    const uint64_t n = r.length();
    auto v = make_element(r, n);
    if (!v) {
        return std::move(v.error());
    }
    // The new element is a view with no value set by the caller. It is marked as modified so that
    // Store handles it along with the new length.
    r.cache[n] = {cacheClass::cacheModified, std::move(*v)};
    ++r.delta;
    return std::nullopt;
}

Raised StorageListShrink(const Value& list) {
    auto& r = rec(list);
    // Without this check the subtraction below would wrap to 2^64 - 1 on an empty varray.
    if (r.length() == 0) {
        return NewException(Builtin::ValueError, "varray is empty");
    }
    const uint64_t last = r.length() - 1;
    auto v = StorageListGet(list, last);
    if (!v) {
        return std::move(v.error());
    }
    // Comes before the cache and the length are changed, so an element that cannot be swept leaves
    // the varray at its old length.
    if (Sweep(*v)) {
        return NewException(Builtin::ValueError, "varray element is not sweepable");
    }
    // The entry stays in the cache, as deleted, so that Store's walk finds it although its index
    // is now out of bounds.
    r.cache[last] = {cacheClass::cacheDeleted, std::move(*v)};
    // Delta may go below zero: size 3 and delta -1 give length 2, because the unsigned sum in
    // length() wraps back to the right number.
    --r.delta;
    return std::nullopt;
}

Raised StorageListDisperse(const Value& memory, const Value& target) {
    const bool array = memory.form() == Form::MemoryArray;
    const Form want = array ? Form::StorageArray : Form::StorageVarray;
    if (target.form() != want) {
        return NewException(Builtin::ValueError, array ? "storable is not a storage array"
                                                       : "storable is not a storage varray");
    }
    auto& t = rec(target);
    const auto& m = memory.ref<ListRecord>();
    if (!m.type->Equals(*t.type)) {
        return NewException(Builtin::TypeError, array ? "storable array must be the same type"
                                                      : "storable varray must be the same type");
    }
    // The target only ever grows here. A shorter memory varray overwrites the front and leaves the
    // rest of the target in place.
    if (!array && m.values.size() > t.length()) {
        // Must precede the loop, as StorageListGet refuses an index past the length. The new delta
        // counts from the stored size, not the current length: with size 5, delta -3 and 4 values,
        // it becomes -1, and the length 4.
        t.delta = static_cast<int64_t>(m.values.size() - t.size);
    }
    for (uint64_t i = 0; i < m.values.size(); ++i) {
        const std::optional<Value> e = m.values[i];
        // An absent element leaves the target's element untouched.
        if (!e) {
            continue;
        }
        if (!e->has(Dispersable)) {
            return NewExceptionf(Builtin::StorageError,
                                 array ? "array has non-dispersable value at %v"
                                       : "varray has non-dispersable value at %v",
                                 i);
        }
        auto slot = StorageListGet(target, i);
        if (!slot) {
            return std::move(slot.error());
        }
        if (auto x = DisperseInto(*e, *slot)) {
            return x;
        }
        // StorageListGet cached the element as loaded at most, so it has to be marked as modified
        // or Store would skip it. When a later element is refused, those before it stay changed.
        t.cache[i] = {cacheClass::cacheModified, std::move(*slot)};
    }
    return std::nullopt;
}

ValueResult StorageListGather(const Value& list) {
    auto& r = rec(list);
    const bool array = list.form() == Form::StorageArray;
    const uint64_t n = r.length();
    std::vector<std::optional<Value>> items;
    // The length comes from a stored number and can be very large, so no more than 65536 places
    // are reserved up front; the vector grows past that as elements arrive.
    items.reserve(static_cast<std::size_t>(std::min<uint64_t>(n, 1u << 16)));
    for (uint64_t i = 0; i < n; ++i) {
        // Goes through the cache, so pending changes are gathered too, and the elements read stay
        // cached.
        auto e = StorageListGet(list, i);
        if (!e) {
            return e;
        }
        if (!e->has(Gatherable)) {
            return raise(
                NewException(Builtin::StorageError, array ? "array has non-gatherable value"
                                                          : "varray has non-gatherable value"));
        }
        auto g = Gather(*e);
        if (!g) {
            return g;
        }
        items.emplace_back(std::move(*g));
    }
    return Value::Ref(array ? Form::MemoryArray : Form::MemoryVarray,
                      std::make_shared<ListRecord>(r.type, std::move(items)));
}

Raised StorageListStore(const Value& list) {
    auto& r = rec(list);
    // An array's size is fixed by its type, so no count is written for it. A varray writes its
    // length when it changed, or when the key does not exist, so one that is still empty also gets
    // its count.
    if (list.form() == Form::StorageVarray &&
        (r.delta != 0 || !r.handler.StorageSlot().Exists(r.handler.StorageKey()))) {
        if (!detail::WriteCount(r.handler, r.length())) {
            return NewException(Builtin::StorageError, "failed to store updated varray size");
        }
    }
    // Elements follow the count. The cache is ordered by index, so they are stored or swept in
    // ascending order, and the first exception ends the walk.
    return detail::WalkCache(r.cache);
}

Raised StorageListSweep(const Value& list) {
    auto& r = rec(list);
    const bool array = list.form() == Form::StorageArray;
    // Elements are gathered first and swept together at the end, so a non-empty mapping at the
    // last index is refused before any element is swept.
    std::vector<Value> items;
    for (uint64_t i = 0; i < r.length(); ++i) {
        auto e = StorageListGet(list, i);
        if (!e) {
            return std::move(e.error());
        }
        if (e->form() == Form::StorageMapping && e->ref<StorageMappingRecord>().count() != 0) {
            // The two kinds of list raise different exception classes for the same message;
            // callers can tell them apart.
            return NewException(array ? Builtin::TypeError : Builtin::RuntimeFailure,
                                "unable to sweep inner value");
        }
        items.push_back(std::move(*e));
    }
    // Sweeps in index order, then the base key.
    return detail::SweepAll(items, r.handler);
}

} // namespace ulvo::runtime::v032::values
