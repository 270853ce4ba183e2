// Each place where a memory value grows counts against the call's memory bound: past it the
// growth is refused with the engine's exception and the value stays as it was; the next call
// has its whole bound again.

#include <functional>

#include <gtest/gtest.h>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/v032/values/access.h"
#include "ulvo/runtime/v032/values/list.h"
#include "ulvo/runtime/v032/values/mapping.h"
#include "ulvo/runtime/v032/values/text.h"

namespace {
namespace v032_call_memory_test_cases {

namespace v = ulvo::runtime::v032::values;
namespace dt = ulvo::runtime::v032::datatypes;
using ulvo::runtime::CallMemoryScope;
using ulvo::runtime::ScopedCallMemoryBound;
using v::Value;

constexpr const char* kExhausted = "builtin.RuntimeFailure: call memory exhausted";
// Below one entry, above nothing.
constexpr uint64_t kSmall = 63;

std::string text(const v::Raised& e) {
    return e ? e->kind + ": " + e->error : "ok";
}
std::string text(const v::ValueResult& r) {
    return r ? "ok" : text(r.error());
}

const dt::DatatypePtr& u64t() {
    return dt::primitive(dt::Primitive::U64);
}
Value varray(std::initializer_list<uint64_t> ns) {
    std::vector<std::optional<Value>> items;
    for (uint64_t n : ns) {
        items.emplace_back(Value::U64(n));
    }
    return *v::NewMemoryVarrayFromValues(u64t(), std::move(items));
}
Value map(std::initializer_list<uint64_t> keys) {
    Value m = *v::NewMemoryMapping(dt::Primitive::U64, u64t(), std::nullopt);
    for (uint64_t k : keys) {
        EXPECT_FALSE(v::MapSet(m, Value::U64(k), Value::U64(k)));
    }
    return m;
}

TEST(V032CallMemory, EveryGrowthPointStopsAtTheBound) {
    const std::string forty(40, 'x');
    // Made before any call, as the operands a call is given.
    const Value other_map = map({2});
    const auto text_size = [](const Value& x) { return v::TextBytes(x).size(); };
    struct Case {
        const char* name;
        Value value;
        std::function<std::string(const Value&)> grow;
        std::function<uint64_t(const Value&)> size;
        uint64_t size_before;
    };
    const Case cases[] = {
        {"string merge", v::NewString(forty),
         [&](const Value& x) { return text(v::MergeOf(x, v::NewString(forty))); }, text_size, 40},
        {"bytes merge", v::NewBytes(v::Buffer(40, 1)),
         [](const Value& x) { return text(v::MergeOf(x, v::NewBytes(v::Buffer(40, 2)))); },
         text_size, 40},
        {"varray merge", varray({1}), [](const Value& x) { return text(v::MergeOf(x, x)); },
         v::ListSize, 1},
        {"append", varray({1}), [](const Value& x) { return text(v::AppendTo(x, Value::U64(2))); },
         v::ListSize, 1},
        {"grow", varray({}), [](const Value& x) { return text(v::GrowOf(x)); }, v::ListSize, 0},
        {"map merge", map({1}), [&](const Value& x) { return text(v::MergeOf(x, other_map)); },
         v::MapSize, 1},
        {"map insert", map({1}),
         [](const Value& x) { return text(v::MapSet(x, Value::U64(2), Value::U64(2))); },
         v::MapSize, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const ScopedCallMemoryBound bound(kSmall);
            const CallMemoryScope call;
            EXPECT_EQ(c.grow(c.value), kExhausted);
            EXPECT_EQ(c.size(c.value), c.size_before);
        }
        const CallMemoryScope next;
        EXPECT_EQ(c.grow(c.value), "ok");
    }
}

TEST(V032CallMemory, AMemoryArrayPastTheBoundIsTooLarge) {
    const uint64_t slots = 8 * sizeof(std::optional<Value>);
    {
        const ScopedCallMemoryBound bound(slots - 1);
        const CallMemoryScope call;
        auto a = v::NewMemoryArray(u64t(), 8, std::nullopt);
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error().message(), "array of size 8 is too large");
    }
    const ScopedCallMemoryBound bound(slots);
    const CallMemoryScope call;
    auto a = v::NewMemoryArray(u64t(), 8, std::nullopt);
    ASSERT_TRUE(a);
    EXPECT_EQ(v::ListSize(*a), 8u);
}

// A copy cannot be refused where it is made: past the bound it fills the account, and the
// next write of a value into a list or map is refused.
TEST(V032CallMemory, ACopyPastTheBoundFillsTheAccount) {
    std::vector<std::optional<Value>> one{v::NewString("a")};
    Value xs = *v::NewMemoryVarrayFromValues(dt::primitive(dt::Primitive::String), std::move(one));
    Value m = map({1});
    const ScopedCallMemoryBound bound(kSmall);
    const CallMemoryScope call;
    EXPECT_EQ(text(v::IndexSet(xs, 0, v::NewString("b"))), "ok");
    v::Copy(v::NewString(std::string(64, 'x')));
    EXPECT_TRUE(ulvo::runtime::call_memory().Full());
    EXPECT_EQ(text(v::IndexSet(xs, 0, v::NewString("c"))), kExhausted);
    EXPECT_EQ(text(v::MapSet(m, Value::U64(1), Value::U64(2))), kExhausted);
    EXPECT_EQ(text(v::AppendTo(xs, v::NewString("d"))), kExhausted);
}

} // namespace v032_call_memory_test_cases
} // namespace
