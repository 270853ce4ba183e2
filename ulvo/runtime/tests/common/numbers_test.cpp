/*
 * Checks the checked integer operations, the 256-bit type U256 and its conversions to text, bytes,
 * zorn encoding and big integers. Fixed cases go into tables of a result, its expected value and
 * its expected failure text, which check_rows walks. Arithmetic on U256 is also compared with
 * Boost's 256-bit integer over seeded random operands. Those comparisons pass through to_boost,
 * which reads only the four words, so they don't lean on the arithmetic under test. Boundary tests
 * then fix which inputs the readers accept and refuse.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include <boost/multiprecision/cpp_int.hpp>

#include "ulvo/runtime/common/checked.h"
#include "ulvo/runtime/common/u256.h"

namespace rt = ulvo::runtime;
using boost::multiprecision::uint256_t;
using rt::U256;

namespace {

constexpr uint64_t U64MAX = std::numeric_limits<uint64_t>::max();
constexpr int64_t I64MIN = std::numeric_limits<int64_t>::min();
constexpr int64_t I64MAX = std::numeric_limits<int64_t>::max();

// The failure text of a result, or empty on success.
template <class T> std::string fault(const rt::Checked<T>& r) {
    return r ? std::string() : r.error().kind + " " + r.error().error;
}

// The trailing space is the separator that fault() puts between kind and message; without it no
// expected text would match.
const char* kOver = "builtin.ArithmeticOverflow ";

// Each row: a result, the value it must hold, or the failure it must be.
template <class T> struct Row {
    rt::Checked<T> got;
    T value;
    std::string fault;
};
// Takes the array by reference so that its length is deduced and a new row needs no count. The
// failure text is compared first; the value is read only when there is one, because a failed
// result holds none.
template <class T, std::size_t N> void check_rows(const Row<T> (&rows)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fault(rows[i].got), rows[i].fault);
        if (rows[i].got) {
            EXPECT_EQ(*rows[i].got, rows[i].value);
        }
    }
}
const char* kZero = "builtin.DivisionByZero ";

TEST(Checked, U64Rows) {
    // 2^32 * 2^32 wraps to 0, and 3 * 2^63 wraps to 2^63. The second is no smaller than either
    // operand, so a test for a shrunken product would miss it. 0 * U64MAX must pass, so a
    // multiplication check must not divide by a zero operand.
    const Row<uint64_t> rows[] = {
        {rt::checked_add(U64MAX, uint64_t{1}), 0, std::string(kOver) + "addition overflow"},
        {rt::checked_add(uint64_t{2}, uint64_t{3}), 5, ""},
        {rt::checked_sub(uint64_t{0}, uint64_t{1}), 0, std::string(kOver) + "subtraction overflow"},
        {rt::checked_sub(uint64_t{5}, uint64_t{5}), 0, ""},
        {rt::checked_mul(uint64_t{1} << 32, uint64_t{1} << 32), 0,
         std::string(kOver) + "multiplication overflow"},
        {rt::checked_mul(uint64_t{3}, uint64_t{1} << 63), 0,
         std::string(kOver) + "multiplication overflow"},
        {rt::checked_mul(uint64_t{0}, U64MAX), 0, ""},
        {rt::checked_div(uint64_t{7}, uint64_t{2}), 3, ""},
        {rt::checked_mod(uint64_t{7}, uint64_t{2}), 1, ""},
        {rt::checked_div(uint64_t{7}, uint64_t{0}), 0, std::string(kZero) + "division by zero"},
        {rt::checked_mod(uint64_t{7}, uint64_t{0}), 0,
         std::string(kZero) + "modulo division by zero"},
        {rt::checked_incr(U64MAX), 0, std::string(kOver) + "increment overflow"},
        {rt::checked_decr(uint64_t{0}), 0, std::string(kOver) + "decrement overflow"},
        {rt::i64_to_u64(-1), 0, std::string(kOver) + "conversion overflow"},
        {rt::i64_to_u64(0), 0, ""},
        {rt::u256_to_u64(U256(0, 1, 0, 0)), 0, std::string(kOver) + "u64 overflow"},
        {rt::u256_to_u64(U256(U64MAX)), U64MAX, ""},
    };
    check_rows(rows);
}

TEST(Checked, I64Rows) {
    // Division truncates toward zero and the remainder takes the sign of the dividend: -7 / 2 is
    // -3 with -1 left, and 7 % -2 is 1. I64MIN / -1 would be 2^63, one above I64MAX. The matching
    // modulo is reported as overflow too, although its remainder would be 0. Dividing I64MIN by 0
    // is reported as division by zero.
    const Row<int64_t> rows[] = {
        {rt::checked_add(int64_t{5}, int64_t{-3}), 2, ""},
        {rt::checked_add(I64MIN, int64_t{-1}), 0, std::string(kOver) + "addition overflow"},
        {rt::checked_add(I64MAX, int64_t{1}), 0, std::string(kOver) + "addition overflow"},
        {rt::checked_sub(int64_t{0}, I64MIN), 0, std::string(kOver) + "subtraction overflow"},
        {rt::checked_sub(I64MIN, int64_t{1}), 0, std::string(kOver) + "subtraction overflow"},
        {rt::checked_mul(int64_t{-1}, I64MIN), 0, std::string(kOver) + "multiplication overflow"},
        {rt::checked_mul(I64MIN, int64_t{-1}), 0, std::string(kOver) + "multiplication overflow"},
        {rt::checked_mul(I64MIN, int64_t{1}), I64MIN, ""},
        {rt::checked_div(int64_t{-7}, int64_t{2}), -3, ""},
        {rt::checked_mod(int64_t{-7}, int64_t{2}), -1, ""},
        {rt::checked_mod(int64_t{7}, int64_t{-2}), 1, ""},
        {rt::checked_mod(int64_t{7}, int64_t{-1}), 0, ""},
        {rt::checked_div(I64MIN, int64_t{-1}), 0, std::string(kOver) + "division overflow"},
        {rt::checked_mod(I64MIN, int64_t{-1}), 0, std::string(kOver) + "modulo division overflow"},
        {rt::checked_div(I64MIN, int64_t{0}), 0, std::string(kZero) + "division by zero"},
        {rt::checked_mod(I64MIN, int64_t{0}), 0, std::string(kZero) + "modulo division by zero"},
        {rt::checked_incr(I64MAX), 0, std::string(kOver) + "increment overflow"},
        {rt::checked_decr(I64MIN), 0, std::string(kOver) + "decrement overflow"},
        {rt::u64_to_i64(uint64_t{1} << 63), 0, std::string(kOver) + "conversion overflow"},
        {rt::u64_to_i64(uint64_t{I64MAX}), I64MAX, ""},
        {rt::u256_to_i64(U256(uint64_t{1} << 63)), 0, std::string(kOver) + "i64 overflow"},
        {rt::u256_to_i64(U256(0, 0, 0, 1)), 0, std::string(kOver) + "i64 overflow"},
        {rt::u256_to_i64(U256(uint64_t{I64MAX})), I64MAX, ""},
    };
    check_rows(rows);
    // The magnitude 2^63 has no int64_t form, so this value wraps back to itself instead of
    // failing.
    EXPECT_EQ(rt::wrapping_abs(I64MIN), I64MIN);
    EXPECT_EQ(rt::wrapping_abs(-7), 7);
}

TEST(Checked, U256Rows) {
    const U256 max = U256::max();
    // Words go from lowest to highest, so p128 is 2^128 and p255 is 2^255. Both p128 * p128 and
    // p255 * 2 are exactly 2^256, whose low 256 bits are all zero.
    const U256 p128(0, 0, 1, 0);
    const U256 p255(0, 0, 0, uint64_t{1} << 63);
    // Incrementing U64MAX has to carry into the second word. A negative i64 fails here as a
    // ValueError, whereas i64_to_u64(-1) above fails as an overflow.
    const Row<U256> rows[] = {
        {rt::checked_add(max, U256(1)), {}, std::string(kOver) + "addition overflow"},
        {rt::checked_sub(U256(), U256(1)), {}, std::string(kOver) + "subtraction overflow"},
        {rt::checked_mul(p128, p128), {}, std::string(kOver) + "multiplication overflow"},
        {rt::checked_mul(p255, U256(2)), {}, std::string(kOver) + "multiplication overflow"},
        {rt::checked_mul(max, U256(1)), max, ""},
        {rt::checked_div(U256(7), U256(2)), U256(3), ""},
        {rt::checked_mod(U256(7), U256(2)), U256(1), ""},
        {rt::checked_div(max, U256()), {}, std::string(kZero) + "division by zero"},
        {rt::checked_mod(max, U256()), {}, std::string(kZero) + "modulo division by zero"},
        {rt::checked_incr(max), {}, std::string(kOver) + "increment overflow"},
        {rt::checked_decr(U256()), {}, std::string(kOver) + "decrement overflow"},
        {rt::checked_incr(U256(U64MAX)), U256(0, 1, 0, 0), ""},
        {rt::i64_to_u256(-1), {}, "builtin.ValueError negative conversion to U256"},
        {rt::i64_to_u256(5), U256(5), ""},
    };
    check_rows(rows);
}

// Starts from the highest word and shifts by 64 each time, so word(0) ends up in the lowest bits.
uint256_t to_boost(const U256& v) {
    uint256_t r = 0;
    for (int i = 3; i >= 0; --i) {
        r = (r << 64) | v.word(i);
    }
    return r;
}

// Streams write lower-case digits with no prefix or leading zeros, the same form as U256::hex().
std::string boost_hex(const uint256_t& v) {
    std::stringstream s;
    s << std::hex << v;
    return s.str();
}

TEST(U256, AgreesWithBoostOnRandomInputs) {
    std::mt19937_64 rng(42);
    // Words of mixed sizes, so carries, short divisors and equal lengths all occur.
    auto word = [&]() -> uint64_t {
        switch (rng() % 4) {
        case 0:
            return 0;
        case 1:
            return U64MAX;
        default:
            return rng();
        }
    };
    // Words above `top` stay zero, so operands have one to four significant words and can also be
    // zero.
    auto value = [&] {
        int top = static_cast<int>(rng() % 4);
        U256 v;
        uint64_t w[4] = {0, 0, 0, 0};
        for (int i = 0; i <= top; ++i) {
            w[i] = word();
        }
        return U256(w[0], w[1], w[2], w[3]);
    };
    // All 256 bits set, that is 2^256 - 1, the largest value that does not overflow.
    const uint256_t mask = ~uint256_t(0);
    for (int n = 0; n < 3000; ++n) {
        U256 a = value(), b = value();
        uint256_t x = to_boost(a), y = to_boost(b);
        // The full product needs up to 512 bits; in 256 bits the reference would wrap as well and
        // could not show the overflow.
        boost::multiprecision::uint512_t wide = boost::multiprecision::uint512_t(x) * y;
        U256 r;
        ASSERT_EQ(rt::mul_overflow(a, b, r), wide > mask);
        // On overflow r still holds the result modulo 2^256, as Boost's fixed-width type does.
        // Each operation reuses r, so its value must be checked before the next call.
        ASSERT_EQ(to_boost(r), x * y);
        // Written as x > mask - y because x + y would itself wrap in 256 bits.
        ASSERT_EQ(rt::add_overflow(a, b, r), x > mask - y);
        ASSERT_EQ(to_boost(r), x + y);
        ASSERT_EQ(rt::sub_overflow(a, b, r), y > x);
        ASSERT_EQ(to_boost(r), x - y);
        // Boost throws on a zero divisor, so there is no reference answer for it.
        if (!b.is_zero()) {
            auto [q, m] = rt::divmod(a, b);
            ASSERT_EQ(to_boost(q), x / y) << a.hex() << " / " << b.hex();
            ASSERT_EQ(to_boost(m), x % y);
        }
        ASSERT_EQ(to_boost(a & b), x & y);
        ASSERT_EQ(to_boost(a | b), x | y);
        ASSERT_EQ(to_boost(a ^ b), x ^ y);
        ASSERT_EQ(to_boost(~a), ~x);
        ASSERT_EQ(a < b, x < y);
        ASSERT_EQ(a == b, x == y);
        // Shifts go past the width on purpose: from 256 up the expected result is spelled out as
        // zero.
        unsigned sh = static_cast<unsigned>(rng() % 260);
        ASSERT_EQ(to_boost(a << sh), sh >= 256 ? uint256_t(0) : uint256_t(x << sh));
        ASSERT_EQ(to_boost(a >> sh), sh >= 256 ? uint256_t(0) : uint256_t(x >> sh));
        ASSERT_EQ(a.decimal(), x.str());
        ASSERT_EQ(a.hex(), boost_hex(x));
        ASSERT_EQ(U256::from_decimal(a.decimal()), a);
        ASSERT_EQ(U256::from_hex(a.hex()), a);
        ASSERT_EQ(U256::from_be32(a.to_be32().data()), a);
        std::vector<uint8_t> minimal = a.to_be_minimal();
        // Bits rounded up to whole bytes: 9 bits take 2 bytes, and zero takes none.
        ASSERT_EQ(minimal.size(), (a.bit_length() + 7) / 8);
        ASSERT_EQ(U256::from_be(minimal), a);
    }
}

// Long division on words near the edges, where quotient digits need correcting.
TEST(U256, DivisionAgreesWithBoostOnEdgeWords) {
    std::mt19937_64 rng(9);
    const uint64_t edges[] = {
        0, 1, 2, U64MAX, U64MAX - 1, uint64_t{1} << 63, (uint64_t{1} << 63) - 1};
    // Two words in three come from the edge list, far more often than uniform draws would hit
    // them.
    auto word = [&]() -> uint64_t {
        return rng() % 3 == 0 ? rng() : edges[rng() % std::size(edges)];
    };
    for (int n = 0; n < 20000; ++n) {
        U256 a(word(), word(), word(), word());
        // The third word is forced to zero about half the time and the top word two times in
        // three, so the divisor is often shorter than the dividend and the quotient has several
        // digits.
        U256 b(word(), word(), rng() % 2 ? word() : 0, rng() % 3 ? 0 : word());
        // Both low words can be drawn as 0 while the upper ones are left out, so a zero divisor
        // does occur.
        if (b.is_zero()) {
            continue;
        }
        auto [q, r] = rt::divmod(a, b);
        ASSERT_EQ(to_boost(q), to_boost(a) / to_boost(b)) << a.hex() << " / " << b.hex();
        ASSERT_EQ(to_boost(r), to_boost(a) % to_boost(b)) << a.hex() << " % " << b.hex();
    }
}

TEST(U256, TextAndBytesForms) {
    EXPECT_EQ(U256().decimal(), "0");
    EXPECT_EQ(U256().hex(), "0");
    EXPECT_TRUE(U256().to_be_minimal().empty());
    EXPECT_EQ(U256::max().decimal(),
              "115792089237316195423570985008687907853269984665640564039457584007913129639935");
    EXPECT_EQ(U256::max().decimal().size(), 78u);
    // 2^64 takes nine bytes: a 1 followed by eight zeros.
    EXPECT_EQ(U256(0, 1, 0, 0).to_be_minimal(), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
    auto be = U256(1).to_be32();
    EXPECT_EQ(be[31], 1);
    EXPECT_EQ(be[0], 0);
    EXPECT_FALSE(U256::from_decimal(""));
    EXPECT_FALSE(U256::from_decimal("12a"));
    EXPECT_FALSE(U256::from_decimal(
        "115792089237316195423570985008687907853269984665640564039457584007913129639936"));
    // 64 hex digits are the most that fit, in either letter case; the decimal text refused above
    // is 2^256, one more than the maximum.
    EXPECT_FALSE(U256::from_hex(std::string(65, 'f')));
    EXPECT_EQ(U256::from_hex(std::string(64, 'F')), U256::max());
    // The value would be zero, so it is the length over 32 bytes that is refused.
    EXPECT_FALSE(U256::from_be(std::vector<uint8_t>(33, 0)));
}

} // namespace

#include "support/hex.h"
#include "ulvo/runtime/common/u256_zorn.h"

namespace {

TEST(U256Zorn, FormAndReadingRule) {
    namespace zorn = ulvo::runtime::zorn;
    // The expected form is the byte 03 followed by the minimal big-endian bytes, so zero is 03
    // alone and 256 is 030100.
    auto enc = [](const U256& v) {
        zorn::Zornizer z = zorn::NewZornizer();
        rt::zornize_u256(z, v);
        return velk::support::to_hex(z.Bytes());
    };
    EXPECT_EQ(enc(U256()), "03");
    EXPECT_EQ(enc(U256(5)), "0305");
    EXPECT_EQ(enc(U256(256)), "030100");
    EXPECT_EQ(enc(U256::max()), "03" + std::string(64, 'f'));

    // Gives the value in hex or the error text, so one string comparison covers both. The input
    // must be valid hex, as the results are dereferenced unchecked.
    auto dec = [](const std::string& hex) -> std::string {
        auto bytes = velk::support::from_hex(hex);
        auto d = zorn::NewDezornizer(*bytes);
        auto v = rt::dezornize_u256(*d);
        return v ? v->hex() : "error: " + v.error().text();
    };
    EXPECT_EQ(dec("00"), "0");
    EXPECT_EQ(dec("0401"), U256::max().hex());
    EXPECT_EQ(dec("04"), "0");
    // Reading accepts more than enc() writes. 33 bytes pass here when the first is zero, unlike in
    // U256::from_be; the next case has a first byte of 1, making 2^256, and overflows.
    EXPECT_EQ(dec("0300" + std::string(64, 'f')), U256::max().hex()); // leading zero allowed
    EXPECT_EQ(dec("0301" + std::string(64, '0')), "error: overflow for 256-bit numeric");
    // rfind with position 0 tests for a prefix, so the rest of the message is left open.
    EXPECT_EQ(dec("06").rfind("error: incompatible wire", 0), 0u);
}

} // namespace

#include "ulvo/runtime/common/u256_bigint.h"

namespace {
namespace common_numbers_test {

TEST(U256BigInt, Conversions) {
    namespace zorn = ulvo::runtime::zorn;
    const U256 values[] = {U256(), U256(1), U256(0, 1, 0, 0), U256::max(), U256(7, 0, 9, 1)};
    for (const U256& v : values) {
        // Comparing the digits as well as the round trip catches two conversions that are wrong in
        // ways that cancel out, such as both swapping the same words.
        EXPECT_EQ(rt::to_bigint(v).str(), v.decimal());
        EXPECT_EQ(rt::from_bigint(rt::to_bigint(v)), v);
    }
    // Values outside 0 to 2^256 - 1 give no result instead of wrapping: -1 does not become
    // U256::max(), nor 2^256 zero.
    EXPECT_FALSE(rt::from_bigint(zorn::BigInt(-1)));
    EXPECT_FALSE(rt::from_bigint(zorn::BigInt(1) << 256));
    EXPECT_EQ(rt::from_bigint((zorn::BigInt(1) << 256) - 1), U256::max());
}

} // namespace common_numbers_test
} // namespace
