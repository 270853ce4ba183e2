#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ulvo/protocol/json.h"

namespace ulvo::protocol::testing {

/// "ok", or the reader's error text without position.
template <class T> std::string error_of(std::string_view text) {
    auto r = from_json<T>(text);
    return r ? std::string("ok") : r.error().text;
}

/// Writing then reading gives the value back.
template <class T> void expect_round_trip(const T& value) {
    const std::string text = to_json(value);
    auto back = from_json<T>(text);
    ASSERT_TRUE(back) << text << ": " << back.error().to_string();
    EXPECT_EQ(*back, value) << text;
}

} // namespace ulvo::protocol::testing
