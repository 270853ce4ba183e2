/*
 * Routes an operation on a collection value to the list, mapping, class, text or call-argument
 * routine that fits the value's form, so a caller need not know whether the data sits in memory or
 * in storage. The functions keep no state of their own and hand the chosen routine's result or
 * exception back unchanged. A form that matches no test falls through to the last routine, which
 * then takes the value's record for its own kind, so the caller's capability check has to come
 * first.
 */
#include "ulvo/runtime/v040/values/access.h"

#include "ulvo/runtime/v040/values/class.h"
#include "ulvo/runtime/v040/values/list.h"
#include "ulvo/runtime/v040/values/mapping.h"
#include "ulvo/runtime/v040/values/text.h"

namespace ulvo::runtime::v040::values {

namespace {
bool is_list(const Value& v) {
    return v.form() == Form::MemoryArray || v.form() == Form::MemoryVarray;
}
bool is_storage_list(const Value& v) {
    return v.form() == Form::StorageArray || v.form() == Form::StorageVarray;
}
} // namespace

// For a class the count comes from the type descriptor, so fields that were never set count too. A
// form without a case is measured as text.
uint64_t SizeOf(const Value& v) {
    switch (v.form()) {
    case Form::MemoryArray:
    case Form::MemoryVarray:
        return ListSize(v);
    case Form::StorageArray:
    case Form::StorageVarray:
        return v.ref<StorageListRecord>().count();
    case Form::MemoryMapping:
        return MapSize(v);
    case Form::StorageMapping:
        return StorageMapSize(v);
    case Form::MemoryClass:
    case Form::StorageClass:
        return ClassSize(Type(v));
    case Form::Callargs:
        return v.ref<CallargsRecord>().args.Size();
    default:
        return TextSize(v);
    }
}

// Only the memory lists take the list path; a storage list would land in the text routine, so it
// must not get this far.
ValueResult SliceOf(const Value& v, uint64_t start, uint64_t stop) {
    return is_list(v) ? ListSlice(v, start, stop) : Slice(v, start, stop);
}

ValueResult MergeOf(const Value& v, const Value& other) {
    switch (v.form()) {
    case Form::MemoryVarray:
        return ListMerge(v, other);
    case Form::MemoryMapping:
        return MapMerge(v, other);
    default:
        return Merge(v, other);
    }
}

Exception Append(const Value& v, const Value& element) {
    return is_storage_list(v) ? StorageListAppend(v, element) : ListAppend(v, element);
}

Exception Grow(const Value& v) {
    if (is_storage_list(v)) {
        return StorageListGrow(v);
    }
    return ListGrow(v);
}

Exception Shrink(const Value& v) {
    return is_storage_list(v) ? StorageListShrink(v) : ListShrink(v);
}

// The index is itself a value and may live in storage, so it is brought to memory and unpacked to
// a plain integer before the form of v is looked at.
ValueResult GetIdx(const Value& v, const Value& index) {
    const uint64_t i = memory_of(index).as_u64();
    if (is_storage_list(v)) {
        return StorageListGetIdx(v, i);
    }
    return is_list(v) ? ListGetIdx(v, i) : GetIdx(v, i);
}

Exception SetIdx(const Value& v, const Value& index, const Value& element) {
    const uint64_t i = memory_of(index).as_u64();
    if (is_storage_list(v)) {
        return StorageListSetIdx(v, i, element);
    }
    return is_list(v) ? ListSetIdx(v, i, element) : SetIdx(v, i, element);
}

// Call arguments are the one form handled here; both class forms go on to ClassGetFld, which tells
// them apart itself.
ValueResult GetFld(const Value& v, uint8_t field) {
    if (v.form() == Form::Callargs) {
        return v.ref<CallargsRecord>().args.Get(field);
    }
    return ClassGetFld(v, field);
}

Exception SetFld(const Value& v, uint8_t field, const Value& element) {
    if (v.form() == Form::Callargs) {
        v.ref<CallargsRecord>().args.Set(field, element);
        return nullptr;
    }
    return ClassSetFld(v, field, element);
}

// In this and the other key operations, a value that is not a storage mapping is taken to be a
// memory mapping without a further test.
tl::expected<bool, Exception> HasKey(const Value& v, const Value& key) {
    return v.form() == Form::StorageMapping ? StorageMapHasKey(v, key) : MapHasKey(v, key);
}
tl::expected<std::pair<bool, Value>, Exception> GenKey(const Value& v, const Value& key) {
    return v.form() == Form::StorageMapping ? StorageMapGenKey(v, key) : MapGenKey(v, key);
}
ValueResult GetKey(const Value& v, const Value& key) {
    return v.form() == Form::StorageMapping ? StorageMapGetKey(v, key) : MapGetKey(v, key);
}
Exception SetKey(const Value& v, const Value& key, const Value& element) {
    return v.form() == Form::StorageMapping ? StorageMapSetKey(v, key, element)
                                            : MapSetKey(v, key, element);
}
Exception DelKey(const Value& v, const Value& key) {
    return v.form() == Form::StorageMapping ? StorageMapDelKey(v, key) : MapDelKey(v, key);
}

} // namespace ulvo::runtime::v040::values
