#include "ulvo/runtime/v071/values/register_file.h"

#include <memory>

namespace ulvo::runtime::v071 {

namespace {

// The shared form's class of the kind, filled or made: a spare is used when only the slot holds
// it and it is of that class.
template <class M, class V> void fill_as(RegisterPtr& value, V v) {
    if (value && value.use_count() == 1 && is_exactly<M>(*value)) {
        static_cast<M&>(*value).set_data(v);
        return;
    }
    value = std::make_shared<M>(v);
}

} // namespace

void RegisterWords::fill(RegisterPtr& value, Word k, uint64_t w) {
    switch (k) {
    case Word::Bool:
        fill_as<MemoryBool>(value, w != 0);
        break;
    case Word::U64:
        fill_as<MemoryU64>(value, w);
        break;
    case Word::I64:
        fill_as<MemoryI64>(value, static_cast<int64_t>(w));
        break;
    case Word::Ptr:
        if (value && value.use_count() == 1 && is_exactly<Pointer>(*value)) {
            static_cast<Pointer&>(*value).value = w;
        } else {
            value = std::make_shared<Pointer>(w);
        }
        break;
    case Word::None:
        break;
    }
}

RegisterPtr RegisterWords::box_wide(const U256& v) {
    return MemoryU256::make(v);
}

} // namespace ulvo::runtime::v071
