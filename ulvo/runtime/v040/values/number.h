#pragma once

// Booleans and numbers: exact arithmetic (failures instead of wrapping), bit operations,
// comparisons and the u64/i64 conversions. Operands are read through their value, so memory
// and storage forms mix on either side; results are memory values. Both operands are of one
// kind, which the caller has checked.

#include "ulvo/runtime/common/checked.h"
#include "ulvo/runtime/v040/values/value.h"

namespace ulvo::runtime::v040::values {

enum class Arith : uint8_t { Add, Sub, Mul, Div, Mod };

namespace number_detail {
template <class T> ValueResult lift(Checked<T> r) {
    if (!r) {
        return raise(share(std::move(r.error())));
    }
    if constexpr (std::is_same_v<T, uint64_t>) {
        return Value::U64(*r);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return Value::I64(*r);
    } else {
        return Value::U256(*r);
    }
}
template <class T> ValueResult arith(Arith op, const T& x, const T& y) {
    switch (op) {
    case Arith::Add:
        return lift(checked_add(x, y));
    case Arith::Sub:
        return lift(checked_sub(x, y));
    case Arith::Mul:
        return lift(checked_mul(x, y));
    case Arith::Div:
        return lift(checked_div(x, y));
    default:
        return lift(checked_mod(x, y));
    }
}
} // namespace number_detail

inline ValueResult Arithmetic(Arith op, const Value& a, const Value& b) {
    const Value& x = memory_of(a);
    const Value& y = memory_of(b);
    switch (x.form()) {
    case Form::MemoryU64:
        return number_detail::arith(op, x.as_u64(), y.as_u64());
    case Form::MemoryI64:
        return number_detail::arith(op, x.as_i64(), y.as_i64());
    default:
        return number_detail::arith(op, x.as_u256(), y.as_u256());
    }
}

inline ValueResult Incr(const Value& a) {
    const Value& x = memory_of(a);
    switch (x.form()) {
    case Form::MemoryU64:
        return number_detail::lift(checked_incr(x.as_u64()));
    case Form::MemoryI64:
        return number_detail::lift(checked_incr(x.as_i64()));
    default:
        return number_detail::lift(checked_incr(x.as_u256()));
    }
}

inline ValueResult Decr(const Value& a) {
    const Value& x = memory_of(a);
    switch (x.form()) {
    case Form::MemoryU64:
        return number_detail::lift(checked_decr(x.as_u64()));
    case Form::MemoryI64:
        return number_detail::lift(checked_decr(x.as_i64()));
    default:
        return number_detail::lift(checked_decr(x.as_u256()));
    }
}

enum class Bits : uint8_t { And, Or, Xor };

inline Value Bitwise(Bits op, const Value& a, const Value& b) {
    const Value& x = memory_of(a);
    const Value& y = memory_of(b);
    auto apply = [op](const auto& l, const auto& r) {
        using T = std::decay_t<decltype(l)>;
        return op == Bits::And ? T(l & r) : op == Bits::Or ? T(l | r) : T(l ^ r);
    };
    switch (x.form()) {
    case Form::MemoryU64:
        return Value::U64(apply(x.as_u64(), y.as_u64()));
    case Form::MemoryI64:
        return Value::I64(apply(x.as_i64(), y.as_i64()));
    default:
        return Value::U256(apply(x.as_u256(), y.as_u256()));
    }
}

inline Value Bnot(const Value& a) {
    const Value& x = memory_of(a);
    switch (x.form()) {
    case Form::MemoryU64:
        return Value::U64(~x.as_u64());
    case Form::MemoryI64:
        return Value::I64(~x.as_i64());
    default:
        return Value::U256(~x.as_u256());
    }
}

// Negative when a < b, 0 when equal, positive when a > b; i64 signed, the others unsigned.
inline int Compare(const Value& a, const Value& b) {
    const Value& x = memory_of(a);
    const Value& y = memory_of(b);
    auto cmp = [](const auto& l, const auto& r) { return l < r ? -1 : (r < l ? 1 : 0); };
    switch (x.form()) {
    case Form::MemoryU64:
        return cmp(x.as_u64(), y.as_u64());
    case Form::MemoryI64:
        return cmp(x.as_i64(), y.as_i64());
    default:
        return cmp(x.as_u256(), y.as_u256());
    }
}
inline Value Gt(const Value& a, const Value& b) {
    return Value::Bool(Compare(a, b) > 0);
}
inline Value Lt(const Value& a, const Value& b) {
    return Value::Bool(Compare(a, b) < 0);
}
inline Value Eq(const Value& a, const Value& b) {
    return Value::Bool(Compare(a, b) == 0);
}

// I64 of a u64 and U64 of an i64: "conversion overflow" outside the target's range.
inline ValueResult Convert(const Value& a) {
    const Value& x = memory_of(a);
    if (x.form() == Form::MemoryU64) {
        return number_detail::lift(u64_to_i64(x.as_u64()));
    }
    return number_detail::lift(i64_to_u64(x.as_i64()));
}

inline Value Not(const Value& a) {
    return Value::Bool(!memory_of(a).as_bool());
}
// The argument decides only when the receiver lets it.
inline Value And(const Value& a, const Value& b) {
    return Value::Bool(memory_of(a).as_bool() && memory_of(b).as_bool());
}
inline Value Or(const Value& a, const Value& b) {
    return Value::Bool(memory_of(a).as_bool() || memory_of(b).as_bool());
}

} // namespace ulvo::runtime::v040::values
