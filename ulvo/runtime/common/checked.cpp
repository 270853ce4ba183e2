/*
 * Builds the exceptions that the inline checked arithmetic fails with, and converts i64 to u256.
 */
#include "ulvo/runtime/common/checked.h"

namespace ulvo::runtime {

namespace checked_detail {

Untraced overflow(std::string_view message) {
    return new_exception(kind::ArithmeticOverflow, std::string(message));
}

Untraced division_by_zero(std::string_view message) {
    return new_exception(kind::DivisionByZero, std::string(message));
}

} // namespace checked_detail

Checked<U256> i64_to_u256(int64_t v) {
    if (v < 0) {
        return tl::unexpected(new_exception(kind::ValueError, "negative conversion to U256"));
    }
    // The cast is exact only because negatives are refused above: -1 would become 2^64 - 1.
    return U256(static_cast<uint64_t>(v));
}

} // namespace ulvo::runtime
