#pragma once

// The part of a generation's values adapter for the built-in method bodies that reads and makes
// plain values the same way in every generation that keeps its registers as `Value`s with a
// `TextView` over string and byte string values. A generation's adapter derives from it and
// adds the identifier, text and rule members.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/common/method_self.h"
#include "ulvo/runtime/common/register_pool.h"
#include "ulvo/runtime/common/text.h"
#include "ulvo/runtime/common/u256.h"

namespace ulvo::runtime::builtins {

// `memory_of` and `TextBytes` are found in the namespace of `Value`.
template <class Value, class RegisterSet, class Self, class TextView> struct PlainValues {
    // A result's registers over storage the thread keeps, which the caller gives back there,
    // made as a body's result in the caller's place.
    static tl::expected<RegisterSet, Exception> one(Value v) {
        tl::expected<RegisterSet, Exception> out;
        out->TakeFrom(thread_registers<Value>());
        out->Set(0, std::move(v));
        return out;
    }
    static Value make_bool(bool v) { return Value::Bool(v); }
    static Value make_u64(uint64_t v) { return Value::U64(v); }
    static Value make_i64(int64_t v) { return Value::I64(v); }
    static Value make_u256(const U256& v) { return Value::U256(v); }

    static bool bool_of(const Value& r) { return memory_of(r).as_bool(); }
    static std::span<const uint8_t> bytes_of(const Value& r) { return TextBytes(r); }
    static uint64_t u64_of(const Value& r) { return memory_of(r).as_u64(); }
    static int64_t i64_of(const Value& r) { return memory_of(r).as_i64(); }
    static const U256& u256_of(const Value& r) { return memory_of(r).as_u256(); }
    static std::string_view str_of(const Value& r) { return text::as_text(TextBytes(r)); }
    static TextView& bytes_self(Self& s) { return s.text; }
    static TextView& string_self(Self& s) { return s.text; }
    static TextView bytes_in(const Value& r) { return TextView(r); }
    static TextView string_in(const Value& r) { return TextView(r); }
};

// A body's one result as it is into `out` (a null value), as the value its result set holds: a
// word in place, else its register. False for none.
template <class Value>
[[gnu::always_inline]] inline bool value_into(SingleResult<Value>&& r, Value& out) {
    using F = typename SingleResult<Value>::Form;
    switch (r.form) {
    case F::Bool:
        out = Value::Bool(r.word != 0);
        return true;
    case F::U64:
        out = Value::U64(r.word);
        return true;
    case F::I64:
        out = Value::I64(static_cast<int64_t>(r.word));
        return true;
    case F::Register:
        out = std::move(r.reg);
        return true;
    case F::None:
        break;
    }
    return false;
}

// A call's one result, or none, as a set that holds it alone reads to a field check.
template <class Value> struct OneResult {
    const Value* v;
    std::size_t Size() const { return v != nullptr ? 1 : 0; }
    const Value* Find(uint8_t r) const { return r == 0 ? v : nullptr; }
};

} // namespace ulvo::runtime::builtins
