/*
 * Checks that map keys sort by the value they hold, with a rule for each kind, and that ties and
 * mixed kinds still get a fixed order. The first test sorts a copy of each list through
 * sort_by_map_key, using a form function for the key type. The second calls compare_map_keys
 * directly and looks only at the sign of its answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ulvo/runtime/common/map_key_order.h"

namespace {
namespace common_map_key_order_test_cases {

namespace rt = ulvo::runtime;
using F = rt::MapKeyForm;

template <class T> std::vector<T> sorted(std::vector<T> v, F (*form)(const T&)) {
    rt::sort_by_map_key(v.begin(), v.end(), form);
    return v;
}

TEST(MapKeyOrder, EveryKeyKindHasATotalOrder) {
    auto b = sorted<bool>({true, false}, [](const bool& v) { return F::of_bool(v); });
    EXPECT_EQ(b, (std::vector<bool>{false, true}));

    // Read as unsigned bits, -1 would sort last and INT64_MIN after 3.
    auto i = sorted<int64_t>({3, -1, INT64_MIN, 0}, [](const int64_t& v) { return F::of_i64(v); });
    EXPECT_EQ(i, (std::vector<int64_t>{INT64_MIN, -1, 0, 3}));

    auto u =
        sorted<uint64_t>({UINT64_MAX, 2, 1u << 31}, [](const uint64_t& v) { return F::of_u64(v); });
    EXPECT_EQ(u, (std::vector<uint64_t>{2, 1u << 31, UINT64_MAX}));

    // Texts and byte strings: unsigned bytes, a proper prefix first.
    auto t = sorted<std::string>({"b", "ab", "a", "\xff", "Z", ""},
                                 [](const std::string& v) { return F::of_bytes(v); });
    // As a signed char, 0xff would be -1 and sort ahead of "Z".
    EXPECT_EQ(t, (std::vector<std::string>{"", "Z", "a", "ab", "b", "\xff"}));

    // Words are given lowest first, so these are 2^192, 5 and 2^64; comparing from the lowest word
    // would put 5 last.
    auto big = sorted<rt::U256>({rt::U256(0, 0, 0, 1), rt::U256(5), rt::U256(0, 1, 0, 0)},
                                [](const rt::U256& v) { return F::of_u256(v); });
    EXPECT_EQ(big,
              (std::vector<rt::U256>{rt::U256(5), rt::U256(0, 1, 0, 0), rt::U256(0, 0, 0, 1)}));
}

TEST(MapKeyOrder, EqualFormsFallBackToEncodings) {
    const std::vector<uint8_t> e1{0x06, 0x01}, e2{0x06, 0x02};
    EXPECT_LT(rt::compare_map_keys(F::of_bytes("k", e1), F::of_bytes("k", e2)), 0);
    EXPECT_GT(rt::compare_map_keys(F::of_bytes("k", e2), F::of_bytes("k", e1)), 0);
    EXPECT_EQ(rt::compare_map_keys(F::of_bytes("k", e1), F::of_bytes("k", e1)), 0);
    // Kinds never meet in one mapping but still order.
    EXPECT_LT(rt::compare_map_keys(F::of_bool(true), F::of_u64(0)), 0);
}

} // namespace common_map_key_order_test_cases
} // namespace
