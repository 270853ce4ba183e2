#pragma once

// Checked arithmetic of the engines' u64, i64 and u256 values: results are exact or the
// operation fails with an untraced exception; nothing wraps.

#include <cstdint>
#include <limits>
#include <type_traits>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/common/u256.h"

namespace ulvo::runtime {

template <class T> using Checked = tl::expected<T, Untraced>;

namespace checked_detail {
// Out of line so that the fast paths stay small.
Untraced overflow(std::string_view message);
Untraced division_by_zero(std::string_view message);
} // namespace checked_detail

#define ULVO_CHECKED_FAIL(kind, text) tl::unexpected(checked_detail::kind(text))

// u64 and i64

template <class T>
concept Word64 = std::is_same_v<T, uint64_t> || std::is_same_v<T, int64_t>;

template <Word64 T> Checked<T> checked_add(T a, T b) {
    T r;
    if (__builtin_add_overflow(a, b, &r)) {
        return ULVO_CHECKED_FAIL(overflow, "addition overflow");
    }
    return r;
}
template <Word64 T> Checked<T> checked_sub(T a, T b) {
    T r;
    if (__builtin_sub_overflow(a, b, &r)) {
        return ULVO_CHECKED_FAIL(overflow, "subtraction overflow");
    }
    return r;
}
template <Word64 T> Checked<T> checked_mul(T a, T b) {
    T r;
    if (__builtin_mul_overflow(a, b, &r)) {
        return ULVO_CHECKED_FAIL(overflow, "multiplication overflow");
    }
    return r;
}
// Zero divisor first, then (i64) -2^63 by -1; i64 quotients truncate toward zero.
template <Word64 T> Checked<T> checked_div(T a, T b) {
    if (b == 0) {
        return ULVO_CHECKED_FAIL(division_by_zero, "division by zero");
    }
    if (std::is_signed_v<T> && b == T(-1) && a == std::numeric_limits<T>::min()) {
        return ULVO_CHECKED_FAIL(overflow, "division overflow");
    }
    return a / b;
}
// The same checks; an i64 remainder takes the dividend's sign.
template <Word64 T> Checked<T> checked_mod(T a, T b) {
    if (b == 0) {
        return ULVO_CHECKED_FAIL(division_by_zero, "modulo division by zero");
    }
    if (std::is_signed_v<T> && b == T(-1) && a == std::numeric_limits<T>::min()) {
        return ULVO_CHECKED_FAIL(overflow, "modulo division overflow");
    }
    return a % b;
}
template <Word64 T> Checked<T> checked_incr(T a) {
    if (a == std::numeric_limits<T>::max()) {
        return ULVO_CHECKED_FAIL(overflow, "increment overflow");
    }
    return a + 1;
}
template <Word64 T> Checked<T> checked_decr(T a) {
    if (a == std::numeric_limits<T>::min()) {
        return ULVO_CHECKED_FAIL(overflow, "decrement overflow");
    }
    return a - 1;
}

// u256

inline Checked<U256> checked_add(const U256& a, const U256& b) {
    U256 r;
    if (add_overflow(a, b, r)) {
        return ULVO_CHECKED_FAIL(overflow, "addition overflow");
    }
    return r;
}
inline Checked<U256> checked_sub(const U256& a, const U256& b) {
    U256 r;
    if (sub_overflow(a, b, r)) {
        return ULVO_CHECKED_FAIL(overflow, "subtraction overflow");
    }
    return r;
}
inline Checked<U256> checked_mul(const U256& a, const U256& b) {
    U256 r;
    if (mul_overflow(a, b, r)) {
        return ULVO_CHECKED_FAIL(overflow, "multiplication overflow");
    }
    return r;
}
inline Checked<U256> checked_div(const U256& a, const U256& b) {
    if (b.is_zero()) {
        return ULVO_CHECKED_FAIL(division_by_zero, "division by zero");
    }
    return divmod(a, b).first;
}
inline Checked<U256> checked_mod(const U256& a, const U256& b) {
    if (b.is_zero()) {
        return ULVO_CHECKED_FAIL(division_by_zero, "modulo division by zero");
    }
    return divmod(a, b).second;
}
inline Checked<U256> checked_incr(const U256& a) {
    if (a == U256::max()) {
        return ULVO_CHECKED_FAIL(overflow, "increment overflow");
    }
    return a + U256(1);
}
inline Checked<U256> checked_decr(const U256& a) {
    if (a.is_zero()) {
        return ULVO_CHECKED_FAIL(overflow, "decrement overflow");
    }
    return a - U256(1);
}

// Conversions

// ArithmeticOverflow "conversion overflow" above 2^63 - 1.
inline Checked<int64_t> u64_to_i64(uint64_t v) {
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return ULVO_CHECKED_FAIL(overflow, "conversion overflow");
    }
    return static_cast<int64_t>(v);
}
// ArithmeticOverflow "conversion overflow" below zero.
inline Checked<uint64_t> i64_to_u64(int64_t v) {
    if (v < 0) {
        return ULVO_CHECKED_FAIL(overflow, "conversion overflow");
    }
    return static_cast<uint64_t>(v);
}
// ArithmeticOverflow "u64 overflow" at 2^64 and above.
inline Checked<uint64_t> u256_to_u64(const U256& v) {
    if (!v.fits_u64()) {
        return ULVO_CHECKED_FAIL(overflow, "u64 overflow");
    }
    return v.word(0);
}
// ArithmeticOverflow "i64 overflow" at 2^63 and above.
inline Checked<int64_t> u256_to_i64(const U256& v) {
    if (!v.fits_u64() || v.word(0) > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return ULVO_CHECKED_FAIL(overflow, "i64 overflow");
    }
    return static_cast<int64_t>(v.word(0));
}
// ValueError "negative conversion to U256" below zero.
Checked<U256> i64_to_u256(int64_t v);

#undef ULVO_CHECKED_FAIL

// Two's-complement absolute value: -2^63 stays -2^63.
inline int64_t wrapping_abs(int64_t v) {
    return v < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v;
}

} // namespace ulvo::runtime
