/*
 * Runs the checked arithmetic, bitwise and comparison functions on 64-bit and 256-bit numbers,
 * mostly at the edges of their ranges, and compares results with fixed values. Overflow and
 * division cases are rows of a table: each holds a deferred call, and one shared function turns
 * its result, value or error, into text, so a single string comparison covers both. The other
 * tests compare encoded bytes or read the typed value straight from the result.
 */
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "ulvo/runtime/v083/primitive.h"

namespace {
namespace v083_numeric_test_cases {

namespace rt = ulvo::runtime::v083;
namespace arith = ulvo::runtime::v083::arith;
using ulvo::runtime::U256;

constexpr int64_t i64_min = std::numeric_limits<int64_t>::min();
constexpr int64_t i64_max = std::numeric_limits<int64_t>::max();
constexpr uint64_t u64_max = std::numeric_limits<uint64_t>::max();

// Either the error "<kind> <text>" or the value's decimal text.
std::string outcome(const rt::ValueResult& r) {
    // The error branch has to come first, because the result may be dereferenced only when it
    // holds a value.
    if (!r) {
        return r.error()->kind + " " + r.error()->error;
    }
    if (const auto* u = (*r)->as_u64()) {
        return std::to_string(u->Value());
    }
    if (const auto* i = (*r)->as_i64()) {
        return std::to_string(i->Value());
    }
    // Whatever is neither u64 nor i64 is taken for u256, so a row returning another type, such as
    // the bool of a comparison, would need its own branch above.
    return (*r)->as_u256()->Value().decimal();
}

TEST(Numbers, OverflowTable) {
    const std::string ovf = "builtin.ArithmeticOverflow ";
    const std::string dbz = "builtin.DivisionByZero ";
    struct Case {
        const char* name;
        std::function<rt::ValueResult()> op;
        std::string expected;
    };
    // 3*2^63 is 2^64 + 2^63, whose low 64 bits are 2^63: larger than either factor needs to look
    // wrong, so the overflow can't be spotted by a small or zero product. Signed minimum divided
    // by -1 would be 2^63, one above the maximum; its remainder is refused too, though -7%-1 gives
    // 0. Signed division truncates toward zero: -7/2 is -3 and the remainder -1, as -3*2-1 = -7.
    // U256 takes its 64-bit words lowest first, so (0, 1, 0, 0) is 2^64 and its square 2^128 still
    // fits.
    const Case cases[] = {
        {"u64 max+1", [] { return arith::Add(u64_max, uint64_t{1}); }, ovf + "addition overflow"},
        {"u64 3-5", [] { return arith::Sub(uint64_t{3}, uint64_t{5}); },
         ovf + "subtraction overflow"},
        {"u64 2^63*2", [] { return arith::Mul(uint64_t{1} << 63, uint64_t{2}); },
         ovf + "multiplication overflow"},
        {"u64 3*2^63", [] { return arith::Mul(uint64_t{3}, uint64_t{1} << 63); },
         ovf + "multiplication overflow"},
        {"u64 0*max", [] { return arith::Mul(uint64_t{0}, u64_max); }, "0"},
        {"u64 /0", [] { return arith::Div(uint64_t{1}, uint64_t{0}); }, dbz + "division by zero"},
        {"u64 %0", [] { return arith::Mod(uint64_t{1}, uint64_t{0}); },
         dbz + "modulo division by zero"},
        {"u64 incr max", [] { return arith::Incr(u64_max); }, ovf + "increment overflow"},
        {"u64 decr 0", [] { return arith::Decr(uint64_t{0}); }, ovf + "decrement overflow"},
        {"u64 2^63 to i64", [] { return arith::ToI64(uint64_t{1} << 63); },
         ovf + "conversion overflow"},
        {"i64 5+-3", [] { return arith::Add(int64_t{5}, int64_t{-3}); }, "2"},
        {"i64 max+1", [] { return arith::Add(i64_max, int64_t{1}); }, ovf + "addition overflow"},
        {"i64 min+-1", [] { return arith::Add(i64_min, int64_t{-1}); }, ovf + "addition overflow"},
        {"i64 min-1", [] { return arith::Sub(i64_min, int64_t{1}); }, ovf + "subtraction overflow"},
        {"i64 min*-1", [] { return arith::Mul(i64_min, int64_t{-1}); },
         ovf + "multiplication overflow"},
        {"i64 min/-1", [] { return arith::Div(i64_min, int64_t{-1}); }, ovf + "division overflow"},
        {"i64 min%-1", [] { return arith::Mod(i64_min, int64_t{-1}); },
         ovf + "modulo division overflow"},
        {"i64 -7/2", [] { return arith::Div(int64_t{-7}, int64_t{2}); }, "-3"},
        {"i64 -7%2", [] { return arith::Mod(int64_t{-7}, int64_t{2}); }, "-1"},
        {"i64 -7%-1", [] { return arith::Mod(int64_t{-7}, int64_t{-1}); }, "0"},
        {"i64 decr min", [] { return arith::Decr(i64_min); }, ovf + "decrement overflow"},
        {"i64 -1 to u64", [] { return arith::ToU64(int64_t{-1}); }, ovf + "conversion overflow"},
        {"u256 incr max", [] { return arith::Incr(U256::max()); }, ovf + "increment overflow"},
        {"u256 decr 0", [] { return arith::Decr(U256()); }, ovf + "decrement overflow"},
        {"u256 /0", [] { return arith::Div(U256(1), U256()); }, dbz + "division by zero"},
        {"u256 max+1", [] { return arith::Add(U256::max(), U256(1)); }, ovf + "addition overflow"},
        {"u256 1-2", [] { return arith::Sub(U256(1), U256(2)); }, ovf + "subtraction overflow"},
        {"u256 2^128*2^128", [] { return arith::Mul(U256(0, 0, 1, 0), U256(0, 0, 1, 0)); },
         ovf + "multiplication overflow"},
        {"u256 2^64*2^64", [] { return arith::Mul(U256(0, 1, 0, 0), U256(0, 1, 0, 0)); },
         "340282366920938463463374607431768211456"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.op()), c.expected) << c.name;
    }
}

TEST(Numbers, ZornForms) {
    // The first byte carries the sign, 0x04 for a negative number and 0x03 otherwise; the
    // magnitude follows, highest byte first and without leading zeros.
    EXPECT_EQ(rt::MemoryI64(-1).Encode(), (rt::Buffer{0x04, 0x01}));
    // The magnitude here is 2^63, which no int64_t can hold, so the encoder can't get it by
    // negating the signed value.
    EXPECT_EQ(rt::MemoryI64(i64_min).Encode(), (rt::Buffer{0x04, 0x80, 0, 0, 0, 0, 0, 0, 0}));
    // Zero has no magnitude bytes at all, only the leading byte.
    EXPECT_EQ(rt::MemoryU64(0).Encode(), (rt::Buffer{0x03}));
    // 2^64 needs nine bytes, a 1 and eight zeros. The leading byte is the same as for u64, so the
    // width of the type is not part of the encoding.
    EXPECT_EQ(rt::MemoryU256(U256(0, 1, 0, 0)).Encode(),
              (rt::Buffer{0x03, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Numbers, BitsAndComparisons) {
    EXPECT_EQ(arith::Bnot(int64_t{0})->as_i64()->Value(), -1);
    EXPECT_EQ(arith::Bnot(U256())->as_u256()->Value(), U256::max());
    // In binary 6 is 110 and 3 is 011, which gives 101, 010 and 111 for the three operations.
    EXPECT_EQ(arith::Bxor(uint64_t{6}, uint64_t{3})->as_u64()->Value(), 5u);
    EXPECT_EQ(arith::Band(uint64_t{6}, uint64_t{3})->as_u64()->Value(), 2u);
    EXPECT_EQ(arith::Bor(uint64_t{6}, uint64_t{3})->as_u64()->Value(), 7u);
    // As an unsigned pattern -1 would be the largest number, so this holds only if the comparison
    // is signed.
    EXPECT_TRUE(arith::Lt(int64_t{-1}, int64_t{0})->as_bool()->Value());
    // The low word of 2^64 is 0, less than 5; the higher words have to decide.
    EXPECT_TRUE(arith::Gt(U256(0, 1, 0, 0), U256(5))->as_bool()->Value());
    EXPECT_FALSE(arith::Eq(uint64_t{1}, uint64_t{2})->as_bool()->Value());
}

} // namespace v083_numeric_test_cases
} // namespace
