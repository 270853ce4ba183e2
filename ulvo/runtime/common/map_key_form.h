#pragma once

// The sort form of a mapping key held in a generation's memory `Value`, for the generations
// whose values name their forms `MemoryBool`, `MemoryU64`, `MemoryI64`, `MemoryU256` and keep
// string and byte string keys readable through `TextBytes`.

#include <cstdint>
#include <span>

#include "ulvo/runtime/common/map_key_order.h"

namespace ulvo::runtime {

// `v` is the key's memory value; `IdForm` is the form of the 32-byte primitive and `IdOf`
// reads it. `enc` is the key's own encoding, for ties.
template <auto IdForm, auto IdOf, class Value>
MapKeyForm map_key_form(const Value& v, std::span<const uint8_t> enc) {
    using Form = decltype(IdForm);
    switch (v.form()) {
    case Form::MemoryBool:
        return MapKeyForm::of_bool(v.as_bool(), enc);
    case Form::MemoryU64:
        return MapKeyForm::of_u64(v.as_u64(), enc);
    case Form::MemoryI64:
        return MapKeyForm::of_i64(v.as_i64(), enc);
    case Form::MemoryU256:
        return MapKeyForm::of_u256(v.as_u256(), enc);
    case IdForm:
        return MapKeyForm::of_bytes(std::span<const uint8_t>((v.*IdOf)()), enc);
    default:
        return MapKeyForm::of_bytes(std::span<const uint8_t>(TextBytes(v)), enc);
    }
}

} // namespace ulvo::runtime
