#include "ulvo/runtime/v040/values/access.h"

#include "ulvo/runtime/v040/values/list.h"
#include "ulvo/runtime/v040/values/mapping.h"
#include "ulvo/runtime/v040/values/text.h"

namespace ulvo::runtime::v040::values {

namespace {
bool is_list(const Value& v) {
    return v.form() == Form::MemoryArray || v.form() == Form::MemoryVarray;
}
} // namespace

uint64_t SizeOf(const Value& v) {
    switch (v.form()) {
    case Form::MemoryArray:
    case Form::MemoryVarray:
        return ListSize(v);
    case Form::MemoryMapping:
        return MapSize(v);
    case Form::Callargs:
        return v.ref<CallargsRecord>().args.Size();
    default:
        return TextSize(v);
    }
}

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
    return ListAppend(v, element);
}

void Grow(const Value& v) {
    ListGrow(v);
}

Exception Shrink(const Value& v) {
    return ListShrink(v);
}

ValueResult GetIdx(const Value& v, const Value& index) {
    const uint64_t i = memory_of(index).as_u64();
    return is_list(v) ? ListGetIdx(v, i) : GetIdx(v, i);
}

Exception SetIdx(const Value& v, const Value& index, const Value& element) {
    const uint64_t i = memory_of(index).as_u64();
    return is_list(v) ? ListSetIdx(v, i, element) : SetIdx(v, i, element);
}

Value GetFld(const Value& v, uint8_t field) {
    return v.ref<CallargsRecord>().args.Get(field);
}

void SetFld(const Value& v, uint8_t field, const Value& element) {
    v.ref<CallargsRecord>().args.Set(field, element);
}

tl::expected<bool, Exception> HasKey(const Value& v, const Value& key) {
    return MapHasKey(v, key);
}
tl::expected<std::pair<bool, Value>, Exception> GenKey(const Value& v, const Value& key) {
    return MapGenKey(v, key);
}
ValueResult GetKey(const Value& v, const Value& key) {
    return MapGetKey(v, key);
}
Exception SetKey(const Value& v, const Value& key, const Value& element) {
    return MapSetKey(v, key, element);
}
Exception DelKey(const Value& v, const Value& key) {
    return MapDelKey(v, key);
}

} // namespace ulvo::runtime::v040::values
