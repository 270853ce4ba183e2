/*
 * Checks the number operations at the edges of U64, I64 and U256, where a result stops fitting its
 * type. Results are turned into text, either the encoding or the error, so successes and failures
 * share one table. Later tests cover the bitwise, comparison and boolean operations, which return
 * plain values, and the mixing of storage operands with memory ones.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/values/number.h"

namespace vl = ulvo::runtime::v040::values;
using ulvo::runtime::U256;
using vl::Arith;
using vl::Value;

namespace {

constexpr int64_t imin = INT64_MIN;
constexpr uint64_t umax = UINT64_MAX;

// The error branch has to come first, because a failed result holds no value to encode.
std::string shown(const vl::ValueResult& r) {
    if (!r) {
        return r.error()->kind + ": " + r.error()->error;
    }
    return zorn_test::hexs(vl::Encode(*r));
}

TEST(V040Numbers, ArithmeticTable) {
    const U256 top = U256::max();
    struct Case {
        Arith op;
        Value x, y;
        const char* result; // encoding, or "kind: message"
    };
    // In the encodings 03 leads a non-negative number, 04 a negative one, followed by the
    // magnitude; zero is 03 alone. Signed division truncates toward zero, so -7 / 2 is -3 (0403),
    // and the remainder keeps the dividend's sign, so -7 mod 2 is -1 (0401). The lowest I64
    // divided by -1 would be 2^63, one above the maximum. Its remainder is refused as well,
    // although 7 mod -1 gives 0.
    const Case cases[] = {
        {Arith::Add, Value::U64(umax), Value::U64(1),
         "builtin.ArithmeticOverflow: addition overflow"},
        {Arith::Add, Value::I64(-2), Value::I64(1), "0401"},
        {Arith::Sub, Value::U64(1), Value::U64(2),
         "builtin.ArithmeticOverflow: subtraction overflow"},
        {Arith::Sub, Value::I64(imin), Value::I64(1),
         "builtin.ArithmeticOverflow: subtraction overflow"},
        {Arith::Mul, Value::U64(0), Value::U64(umax), "03"},
        {Arith::Mul, Value::U256(top), Value::U256(U256(2)),
         "builtin.ArithmeticOverflow: multiplication overflow"},
        {Arith::Div, Value::I64(-7), Value::I64(2), "0403"},
        {Arith::Div, Value::U64(7), Value::U64(0), "builtin.DivisionByZero: division by zero"},
        {Arith::Div, Value::I64(imin), Value::I64(-1),
         "builtin.ArithmeticOverflow: division overflow"},
        {Arith::Div, Value::U256(top), Value::U256(U256()),
         "builtin.DivisionByZero: division by zero"},
        {Arith::Mod, Value::I64(-7), Value::I64(2), "0401"},
        {Arith::Mod, Value::I64(7), Value::I64(-1), "03"},
        {Arith::Mod, Value::I64(imin), Value::I64(-1),
         "builtin.ArithmeticOverflow: modulo division overflow"},
        {Arith::Mod, Value::I64(1), Value::I64(0),
         "builtin.DivisionByZero: modulo division by zero"},
        {Arith::Add, Value::U256(top), Value::U256(U256(1)),
         "builtin.ArithmeticOverflow: addition overflow"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(vl::Arithmetic(c.op, c.x, c.y)), c.result) << c.result;
    }
    EXPECT_EQ(shown(vl::Incr(Value::I64(INT64_MAX))),
              "builtin.ArithmeticOverflow: increment overflow");
    // Zero is the bottom of an unsigned type, while the signed zero below steps down to -1.
    EXPECT_EQ(shown(vl::Decr(Value::U256(U256()))),
              "builtin.ArithmeticOverflow: decrement overflow");
    EXPECT_EQ(shown(vl::Decr(Value::I64(0))), "0401");
    // Convert switches between U64 and I64 and refuses what the other side cannot hold: 2^63 is
    // one too large for I64, and -1 has no U64 form.
    EXPECT_EQ(shown(vl::Convert(Value::U64(uint64_t{1} << 63))),
              "builtin.ArithmeticOverflow: conversion overflow");
    EXPECT_EQ(shown(vl::Convert(Value::I64(-1))),
              "builtin.ArithmeticOverflow: conversion overflow");
    EXPECT_EQ(vl::Convert(Value::U64(5))->form(), vl::Form::MemoryI64);
}

TEST(V040Numbers, BitsComparisonsAndBooleans) {
    // Two's complement makes the inverse of x equal to -x - 1, hence -6 for 5.
    EXPECT_EQ(vl::Bnot(Value::I64(5)).as_i64(), -6);
    EXPECT_EQ(vl::Bnot(Value::U64(0)).as_u64(), umax);
    EXPECT_EQ(vl::Bnot(Value::U256(U256())).as_u256(), U256::max());
    EXPECT_EQ(vl::Bitwise(vl::Bits::Xor, Value::U64(6), Value::U64(3)).as_u64(), 5u);
    // -1 has all bits set, so it passes 12 through unchanged.
    EXPECT_EQ(vl::Bitwise(vl::Bits::And, Value::I64(-1), Value::I64(12)).as_i64(), 12);
    EXPECT_TRUE(vl::Lt(Value::I64(-1), Value::I64(0)).as_bool());
    EXPECT_TRUE(vl::Gt(Value::U64(umax), Value::U64(0)).as_bool());
    EXPECT_TRUE(vl::Eq(Value::U256(U256::max()), Value::U256(U256::max())).as_bool());
    EXPECT_FALSE(vl::And(Value::Bool(true), Value::Bool(false)).as_bool());
    EXPECT_TRUE(vl::Or(Value::Bool(false), Value::Bool(true)).as_bool());
    EXPECT_TRUE(vl::Not(Value::Bool(false)).as_bool());
}

TEST(V040Numbers, StorageFormsMixWithMemoryForms) {
    ulvo::runtime::v040::storage::Domain nowhere;
    Value stored = *vl::Record(Value::U64(40), nowhere);
    // A storage operand may stand beside a memory one; the sum 2 + 40 comes back in memory form,
    // not as a storage value.
    auto sum = vl::Arithmetic(Arith::Add, Value::U64(2), stored);
    EXPECT_EQ(sum->form(), vl::Form::MemoryU64);
    EXPECT_EQ(sum->as_u64(), 42u);
    EXPECT_EQ(vl::memory_of(stored).as_u64(), 40u); // unchanged
    EXPECT_TRUE(vl::Lt(stored, Value::U64(41)).as_bool());
}

} // namespace
