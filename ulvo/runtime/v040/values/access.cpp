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
