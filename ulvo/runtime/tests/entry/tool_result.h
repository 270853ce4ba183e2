#pragma once

// An entry point's results read back in the tool's own shape: one record per interaction with
// the events in the form of its generation; and the hex text of any described value.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/hex.h"
#include "ulvo/runtime/common/error_result.h"
#include "ulvo/runtime/zorn/describe.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace entry_test {

template <class Event> struct ToolResult {
    std::string version;
    uint64_t fuel = 0;
    std::optional<ulvo::runtime::zorn::Document> out;
    std::optional<ulvo::runtime::ErrorResult> err;
    std::vector<Event> events;
};
template <class Event> constexpr auto ulvo_zorn_record(const ToolResult<Event>*) {
    using ZornSelf = ToolResult<Event>;
    return ulvo::runtime::zorn::make_record<ZornSelf>(
        "Result", ULVO_ZORN_FIELD(version), ULVO_ZORN_FIELD(fuel), ULVO_ZORN_FIELD(out),
        ULVO_ZORN_FIELD(err), ULVO_ZORN_FIELD(events));
}

template <class T> std::string hex(const T& v) {
    auto bytes = ulvo::runtime::zorn::Zornize(v);
    EXPECT_TRUE(bytes) << bytes.error().text();
    return bytes ? velk::support::to_hex(*bytes) : std::string();
}

} // namespace entry_test
