/*
 * Computes on u64, i64 and u256 values, resolving each operand through memory_of first so that
 * stored numbers and numbers in memory take the same path. The form of the first operand picks the
 * C++ type, the checked operation for that type runs, and lift turns its outcome into a new value
 * or a raised exception. The bitwise operations cannot fail and skip that step. A value of another
 * form ends in fatal, so callers settle the kind beforehand, for which NumericKind gives an answer
 * without failing.
 */
#include "ulvo/runtime/v032/values/number.h"

#include "support/fatal.h"
#include "ulvo/runtime/common/checked.h"

namespace ulvo::runtime::v032::values {

namespace {

Value make(uint64_t v) {
    return Value::U64(v);
}
Value make(int64_t v) {
    return Value::I64(v);
}
Value make(const U256& v) {
    return Value::U256(v);
}

// The C++ type of the checked result selects the make overload, so a result has the kind of its
// operands.
template <class T> ValueResult lift(Checked<T> r) {
    if (!r) {
        return raise(std::move(r.error()));
    }
    return make(*r);
}

template <class T> ValueResult binary(NumOp op, const T& a, const T& b) {
    switch (op) {
    case NumOp::Add:
        return lift(checked_add(a, b));
    case NumOp::Sub:
        return lift(checked_sub(a, b));
    case NumOp::Mul:
        return lift(checked_mul(a, b));
    case NumOp::Div:
        return lift(checked_div(a, b));
    case NumOp::Mod:
        return lift(checked_mod(a, b));
    case NumOp::Bxor:
        // T(...) pins the result to the operand type, so that the right make overload is chosen.
        return make(T(a ^ b));
    case NumOp::Band:
        return make(T(a & b));
    case NumOp::Bor:
        return make(T(a | b));
    }
    // Reached only by a number outside NumOp, since each enumerator returns above.
    velk::support::fatal("unknown numeric operation");
}

} // namespace

std::optional<Primitive> NumericKind(const Value& v) {
    switch (memory_of(v).form()) {
    case Form::MemoryU64:
        return Primitive::U64;
    case Form::MemoryI64:
        return Primitive::I64;
    case Form::MemoryU256:
        return Primitive::U256;
    default:
        return std::nullopt;
    }
}

ValueResult Binary(NumOp op, const Value& a, const Value& b) {
    const Value& x = memory_of(a);
    const Value& y = memory_of(b);
    switch (x.form()) {
    case Form::MemoryU64:
        // y is read with the accessor chosen by x's form; its own form is not looked at, so both
        // kinds must already match.
        return binary(op, x.as_u64(), y.as_u64());
    case Form::MemoryI64:
        return binary(op, x.as_i64(), y.as_i64());
    case Form::MemoryU256:
        return binary(op, x.as_u256(), y.as_u256());
    default:
        velk::support::fatal("arithmetic on a value that is not a number");
    }
}

ValueResult Incr(const Value& v) {
    const Value& x = memory_of(v);
    switch (x.form()) {
    case Form::MemoryU64:
        return lift(checked_incr(x.as_u64()));
    case Form::MemoryI64:
        return lift(checked_incr(x.as_i64()));
    case Form::MemoryU256:
        return lift(checked_incr(x.as_u256()));
    default:
        velk::support::fatal("increment of a value that is not a number");
    }
}

ValueResult Decr(const Value& v) {
    const Value& x = memory_of(v);
    switch (x.form()) {
    case Form::MemoryU64:
        return lift(checked_decr(x.as_u64()));
    case Form::MemoryI64:
        return lift(checked_decr(x.as_i64()));
    case Form::MemoryU256:
        return lift(checked_decr(x.as_u256()));
    default:
        velk::support::fatal("decrement of a value that is not a number");
    }
}

// Flips every bit and cannot fail: u64 0 gives 2^64 - 1, and i64 5 gives -6.
Value Bnot(const Value& v) {
    const Value& x = memory_of(v);
    switch (x.form()) {
    case Form::MemoryU64:
        return Value::U64(~x.as_u64());
    case Form::MemoryI64:
        return Value::I64(~x.as_i64());
    case Form::MemoryU256:
        return Value::U256(~x.as_u256());
    default:
        velk::support::fatal("bitwise not of a value that is not a number");
    }
}

} // namespace ulvo::runtime::v032::values
