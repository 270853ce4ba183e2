// Arrays and variable arrays kept in storage, and dispersing memory lists into them.

#include "ulvo/runtime/v040/values/list.h"
#include "ulvo/runtime/v040/values/mapping.h"

namespace ulvo::runtime::v040::values {

using exception::Builtin;
using exception::NewException;
using exception::NewExceptionf;

namespace {

// Gives a record that can be changed even through a const Value, which is how the functions below
// update the cache and the count. The caller must have made sure that the value is a storage list.
StorageListRecord& record(const Value& v) {
    return v.ref<StorageListRecord>();
}

const char* word(bool array) {
    return array ? "array" : "varray";
}

Exception out_of_bounds(const StorageListRecord& l) {
    return exception::OutOfBounds(std::string("invalid ") + word(l.is_array()) + " index");
}

// The count record at the base key, written when missing.
tl::expected<std::optional<uint64_t>, LoadError> load_count(Slot* slot, const runtime::U256& base,
                                                            uint64_t fresh, const char* word) {
    // An empty optional tells the caller that the record was missing and has just been written
    // with `fresh`. A count that was found comes back decoded, even when it is 0.
    auto has = slot->has(base);
    if (!has) {
        return tl::unexpected(LoadError(has.error()));
    }
    if (*has) {
        auto stored = slot->get(base);
        if (!stored) {
            return tl::unexpected(LoadError(stored.error()));
        }
        auto n = DecodeCount(*stored);
        if (!n) {
            return tl::unexpected(LoadError(std::move(n.error())));
        }
        return *n;
    }
    if (Exception e = slot->set(base, Encode(Value::U64(fresh)))) {
        return tl::unexpected(
            LoadError(Error::format("failed to write %v size: %v", word, e->error)));
    }
    return std::nullopt;
}

// A storage mapping that still holds entries cannot be swept.
bool unsweepable(const Value& v) {
    // An empty mapping can go, as can values of other forms. A mapping with entries is refused
    // because it can be swept only once its count is 0.
    return v.form() == Form::StorageMapping && StorageMapSize(v) != 0;
}

} // namespace

// The casts are unchecked: `is_array()` must agree with the kind of `type`.
const DatatypePtr& StorageListRecord::elem() const {
    if (is_array()) {
        return static_cast<const datatypes::ArrayType&>(*type).elem();
    }
    return static_cast<const datatypes::VarrayType&>(*type).elem();
}

// Reads a list's or mapping's count. An encoded null counts as 0; anything else that isn't a
// uint64 is an error.
Result<uint64_t> DecodeCount(std::span<const uint8_t> data) {
    auto d = zorn::NewDezornizer(data);
    if (d && d->IsNull()) {
        return uint64_t{0};
    }
    // The 0 only stands in when there is no decoder, and the check below turns that case into the
    // error.
    auto n = d ? d->DezornizeUint64() : tl::expected<uint64_t, zorn::Error>(0);
    if (!d || !n) {
        return tl::unexpected(Error(std::string("data does not decode to a uint64")));
    }
    return *n;
}

// Opens an array whose length is part of its type. The first opening writes the length; later ones
// must find the same, so a record of 3 under a type of length 4 is an error.
tl::expected<Value, LoadError> NewStorageArray(const DatatypePtr& elem, uint64_t size, Slot* slot,
                                               const runtime::U256& base) {
    auto n = load_count(slot, base, size, "array");
    if (!n) {
        return tl::unexpected(std::move(n.error()));
    }
    // The outer optional is empty for a record written just now, which needs no comparison.
    if (*n && **n != size) {
        return tl::unexpected(LoadError(Error(std::string("array size does not match type"))));
    }
    return Value::Ref(
        Form::StorageArray,
        std::make_shared<StorageListRecord>(
            Domain{slot, base}, size, std::make_shared<const datatypes::ArrayType>(elem, size)));
}

// Opens a varray with the length found at its base, or with 0 when the record is new.
tl::expected<Value, LoadError> NewStorageVarray(const DatatypePtr& elem, Slot* slot,
                                                const runtime::U256& base) {
    auto n = load_count(slot, base, 0, "varray");
    if (!n) {
        return tl::unexpected(std::move(n.error()));
    }
    return Value::Ref(
        Form::StorageVarray,
        std::make_shared<StorageListRecord>(Domain{slot, base}, n->value_or(0),
                                            std::make_shared<const datatypes::VarrayType>(elem)));
}

ValueResult StorageListGetIdx(const Value& list, uint64_t index) {
    StorageListRecord& l = record(list);
    // `count()` includes appends and shrinks not yet stored. An element removed by a shrink may
    // still sit in the cache, and this test is what keeps it out of reach.
    if (index >= l.count()) {
        return raise(out_of_bounds(l));
    }
    // The cache comes before storage, so a value set earlier is seen before it has been stored.
    if (auto it = l.cache.find(index); it != l.cache.end()) {
        return it->second.item;
    }
    auto v = NewStorageRegister(l.elem(), l.domain.slot, l.element_key(index));
    if (!v) {
        return raise(ToException(v.error(), Builtin::ValueError));
    }
    // The cache takes its copy before the value is moved out to the caller; the other way round it
    // would keep an emptied value.
    l.cache[index] = {storage::Op::Read, *v};
    return std::move(*v);
}

// Replaces an existing element. It can't lengthen the list: with a count of 3, index 3 is out of
// bounds and needs an append or a grow.
Exception StorageListSetIdx(const Value& list, uint64_t index, const Value& v) {
    StorageListRecord& l = record(list);
    if (index >= l.count()) {
        return out_of_bounds(l);
    }
    if (!l.elem()->Equals(*Type(v))) {
        return NewExceptionf(Builtin::TypeError, "invalid %v element: not a %v", word(l.is_array()),
                             l.elem()->String());
    }
    // The cache is touched only after the value fits, so a failed set leaves the old element in
    // place.
    auto fit = FitIntoStorable(v, l.domain.slot, l.element_key(index));
    if (!fit) {
        return fit.error();
    }
    l.cache[index] = {storage::Op::Write, std::move(*fit)};
    return nullptr;
}

// Adds a memory value at the index just past the end. With a count of 2 it is recorded under the
// key of index 2, and the count becomes 3.
Exception StorageListAppend(const Value& list, const Value& v) {
    StorageListRecord& l = record(list);
    if (!l.elem()->Equals(*Type(v))) {
        return NewExceptionf(Builtin::TypeError, "invalid varray element: not a %v",
                             l.elem()->String());
    }
    if (!v.has(Recordable)) {
        return NewException(Builtin::ValueError, "invalid varray element: not recordable");
    }
    // Taken before `delta` moves, as both the key and the cache index are built from the old
    // count.
    const uint64_t n = l.count();
    auto rec = Record(v, Domain{l.domain.slot, l.element_key(n)});
    if (!rec) {
        return rec.error();
    }
    l.cache[n] = {storage::Op::Write, std::move(*rec)};
    ++l.delta;
    return nullptr;
}

// Lengthens the varray by one element, opened from its key; where nothing is stored there, it has
// the type's default.
Exception StorageListGrow(const Value& list) {
    StorageListRecord& l = record(list);
    const uint64_t n = l.count();
    // Opened directly because StorageListGetIdx would refuse the index: it is still out of bounds
    // until `delta` rises.
    auto v = NewStorageRegister(l.elem(), l.domain.slot, l.element_key(n));
    if (!v) {
        return ToException(v.error(), Builtin::ValueError);
    }
    // Marked as a write although nothing was assigned. This also replaces a Delete entry that a
    // shrink left at the same index.
    l.cache[n] = {storage::Op::Write, std::move(*v)};
    ++l.delta;
    return nullptr;
}

Exception StorageListShrink(const Value& list) {
    StorageListRecord& l = record(list);
    const uint64_t n = l.count();
    if (n == 0) {
        return NewException(Builtin::ValueError, "varray is empty");
    }
    // Goes through the cache, so what gets swept is the element as last set, not merely what
    // storage holds.
    auto last = StorageListGetIdx(list, n - 1);
    if (!last) {
        return last.error();
    }
    if (Sweep(*last)) {
        return NewException(Builtin::ValueError, "varray element is not sweepable");
    }
    // The entry stays in the cache as a deletion, and the count drops only after the sweep has
    // succeeded.
    l.cache[n - 1] = {storage::Op::Delete, std::move(*last)};
    --l.delta;
    return nullptr;
}

// Writes the count first, then the cached elements. An array's count never changes after opening.
// For a varray opened with 3 elements, two appends and one shrink give a `delta` of 1, and 4 is
// written; one append and one shrink cancel out, and the count is not rewritten.
Exception StorageListStore(const Value& list) {
    StorageListRecord& l = record(list);
    if (!l.is_array() && l.delta != 0) {
        if (Exception e = l.domain.slot->set(l.domain.base, Encode(Value::U64(l.count())))) {
            return NewExceptionf(Builtin::StorageError, "failed to store updated varray size: %v",
                                 e->error);
        }
    }
    return StoreCache(l.cache);
}

// Removes the whole list in two passes. The first loads and checks all elements, so a failed load
// or a mapping that still has entries stops the sweep before anything has been removed.
Exception StorageListSweep(const Value& list) {
    StorageListRecord& l = record(list);
    std::vector<Value> elements;
    const uint64_t n = l.count();
    for (uint64_t i = 0; i < n; ++i) {
        auto v = StorageListGetIdx(list, i);
        if (!v) {
            return v.error();
        }
        if (unsweepable(*v)) {
            return NewException(l.is_array() ? Builtin::TypeError : Builtin::RuntimeFailure,
                                "unable to sweep inner value");
        }
        elements.push_back(std::move(*v));
    }
    for (const Value& v : elements) {
        (void)Sweep(v);
    }
    // The count goes last, after the elements it describes.
    if (Exception e = l.domain.slot->del(l.domain.base)) {
        return NewExceptionf(Builtin::StorageError, "failed to sweep base key: %v", e->error);
    }
    return nullptr;
}

// Builds a memory list from the storage list, loading elements that aren't cached yet. One failing
// element fails the whole gather; no partial list is returned.
ValueResult StorageListGather(const Value& list) {
    StorageListRecord& l = record(list);
    const uint64_t n = l.count();
    std::vector<std::optional<Value>> entries;
    for (uint64_t i = 0; i < n; ++i) {
        auto v = StorageListGetIdx(list, i);
        if (!v) {
            return v;
        }
        if (!v->has(Gatherable)) {
            return raise(NewExceptionf(Builtin::StorageError, "%v has non-gatherable value",
                                       word(l.is_array())));
        }
        auto m = Gather(*v);
        if (!m) {
            return m;
        }
        entries.emplace_back(std::move(*m));
    }
    return Value::Ref(l.is_array() ? Form::MemoryArray : Form::MemoryVarray,
                      std::make_shared<ListRecord>(l.type, std::move(entries)));
}

Exception DisperseList(const Value& list, const Value& target) {
    const ListRecord& m = list.ref<ListRecord>();
    const bool array = m.is_array();
    // Must come before the target's record is taken, since that access relies on the form.
    if (target.form() != (array ? Form::StorageArray : Form::StorageVarray)) {
        return NewExceptionf(Builtin::ValueError, "storable is not a storage %v", word(array));
    }
    StorageListRecord& t = record(target);
    if (!t.type->Equals(*m.type)) {
        return NewExceptionf(Builtin::TypeError, "storable %v must be the same type", word(array));
    }
    // Raises the count up front, so that the bounds check in StorageListGetIdx lets the new
    // indexes through. With 5 entries and a target of 3, `delta` rises by 2. A shorter source
    // doesn't shrink the target.
    if (!array && m.entries.size() > t.count()) {
        t.delta += static_cast<int64_t>(m.entries.size() - t.count());
    }
    for (uint64_t i = 0; i < m.entries.size(); ++i) {
        // An entry without a value leaves the target's element as it is.
        if (!m.entries[i]) {
            continue;
        }
        if (!m.entries[i]->has(Dispersable)) {
            return NewExceptionf(Builtin::StorageError, "%v has non-dispersable value at %v",
                                 word(array), i);
        }
        auto el = StorageListGetIdx(target, i);
        if (!el) {
            return el.error();
        }
        if (Exception e = Disperse(*m.entries[i], *el)) {
            return e;
        }
        // Loading may have cached the element as a mere read; this marks it as changed.
        t.cache[i] = {storage::Op::Write, std::move(*el)};
    }
    return nullptr;
}

} // namespace ulvo::runtime::v040::values
