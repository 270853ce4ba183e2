#pragma once

// Arithmetic, bitwise, comparison and boolean operations of the number and boolean kinds; a
// storage form is read through the number it holds, and every result is a new memory value.

#include <cstdint>
#include <optional>

#include "ulvo/runtime/v032/values/value.h"

namespace ulvo::runtime::v032::values {

enum class NumOp : uint8_t { Add, Sub, Mul, Div, Mod, Bxor, Band, Bor };

// u64, i64 or u256 when the value's type is one of them, in that order.
std::optional<Primitive> NumericKind(const Value& v);

// Both operands of the same numeric kind; the checked operations fail as the kinds say.
ValueResult Binary(NumOp op, const Value& a, const Value& b);
ValueResult Incr(const Value& v);
ValueResult Decr(const Value& v);
Value Bnot(const Value& v);

// Booleans; And and Or do not look at the other operand when this one decides.
inline bool BoolOf(const Value& v) {
    return memory_of(v).as_bool();
}
inline Value Not(const Value& v) {
    return Value::Bool(!BoolOf(v));
}
inline Value And(const Value& a, const Value& b) {
    return Value::Bool(BoolOf(a) && BoolOf(b));
}
inline Value Or(const Value& a, const Value& b) {
    return Value::Bool(BoolOf(a) || BoolOf(b));
}

} // namespace ulvo::runtime::v032::values
