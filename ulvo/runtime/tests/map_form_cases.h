#pragma once

// The checks of a memory map's keys and values against forms other than its types' own, alike in
// the generations that hold values in place (0.4.0, 0.3.2). `set(m, k, v)` and `get(m, k)` give
// an outcome as text ("ok", the hex of the value read, or "kind: error"), `size(m)` its entries,
// `text(s)` a text value and `copy(m)` a copy of a map.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ulvo/runtime/common/u256.h"

namespace map_forms {

// `m` maps u64 to u64 and is empty; `by_i64` maps i64 to u64 and is empty.
template <class Value, class Set, class Get, class Size, class Text, class Copy>
void expect_other_forms_refused(Value& m, Value& by_i64, Set set, Get get, Size size, Text text,
                                Copy copy) {
    using ulvo::runtime::U256;
    const std::string bad_key = "builtin.TypeError: invalid map key";
    const std::string bad_val = "builtin.TypeError: invalid map value";
    const std::string absent = "builtin.AccessError: map key does not exist";
    struct Case {
        const char* what;
        std::string got, want;
    };
    const Case cases[] = {
        {"i64 key", set(m, Value::I64(1), Value::U64(1)), bad_key},
        {"bool key", get(m, Value::Bool(true)), bad_key},
        {"u256 key", set(m, Value::U256(U256(1)), Value::U64(1)), bad_key},
        {"null key", get(m, Value()), bad_key},
        {"text key", get(m, text("1")), bad_key},
        {"key checked before the value", set(m, Value::I64(1), Value::I64(1)), bad_key},
        {"i64 value", set(m, Value::U64(1), Value::I64(1)), bad_val},
        {"u256 value", set(m, Value::U64(1), Value::U256(U256(1))), bad_val},
        {"null value", set(m, Value::U64(1), Value()), bad_val},
        {"nothing set by the refusals", std::to_string(size(m)), "0"},
        {"absent key", get(m, Value::U64(1)), absent},
        {"largest key", set(m, Value::U64(UINT64_MAX), Value::U64(3)), "ok"},
        {"largest key read", get(m, Value::U64(UINT64_MAX)), "0303"},
        {"key 0 apart from it", get(m, Value::U64(0)), absent},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what;
    }
    // A map of i64 keys refuses the u64 key of the same word; its copy checks as it does.
    EXPECT_EQ(set(by_i64, Value::I64(-1), Value::U64(1)), "ok");
    EXPECT_EQ(get(by_i64, Value::U64(UINT64_MAX)), bad_key);
    Value copied = copy(by_i64);
    EXPECT_EQ(get(copied, Value::I64(-1)), "0301");
    EXPECT_EQ(set(copied, Value::I64(2), Value::I64(1)), bad_val);
}

} // namespace map_forms
