// Each place where a memory value grows counts against the call's memory bound: past it the
// growth is refused with the engine's exception and the value stays as it was; the next call
// has its whole bound again.

#include <functional>

#include <gtest/gtest.h>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/v040/values/access.h"
#include "ulvo/runtime/v040/values/list.h"
#include "ulvo/runtime/v040/values/mapping.h"
#include "ulvo/runtime/v040/values/text.h"

using namespace v040_test;
namespace vals = ulvo::runtime::v040::values;
using ulvo::runtime::CallMemoryScope;
using ulvo::runtime::ScopedCallMemoryBound;
using vals::Value;

namespace {
namespace v040_call_memory_test {

namespace types = ulvo::runtime::v040::datatypes;

constexpr const char* kExhausted = "builtin.RuntimeFailure: call memory exhausted";
// Below one entry, above nothing.
constexpr uint64_t kSmall = 63;

// A null exception means success, so a growth that worked reads as "ok" and a refused one as its
// kind and message.
std::string text(const vals::Exception& e) {
    return e ? e->kind + ": " + e->error : "ok";
}
// Some growth calls return an expected and others an exception. This overload passes the error to
// the one above, so one table can compare both.
template <class T> std::string text(const tl::expected<T, vals::Exception>& r) {
    return r ? "ok" : text(r.error());
}

Value varray(std::initializer_list<uint64_t> ns) {
    std::vector<std::optional<Value>> entries;
    for (uint64_t n : ns) {
        entries.emplace_back(Value::U64(n));
    }
    return *vals::NewMemoryVarrayFromValues(types::primitive(types::Primitive::U64),
                                            std::move(entries));
}
// Each key is stored with itself as the value. The inserts count against a call's bound when one
// is open, so tests build their maps beforehand.
Value map(std::initializer_list<uint64_t> keys) {
    Value m = *vals::NewMemoryMapping(types::Primitive::U64,
                                      types::primitive(types::Primitive::U64), std::nullopt);
    for (uint64_t k : keys) {
        EXPECT_EQ(vals::MapSetKey(m, Value::U64(k), Value::U64(k)), nullptr);
    }
    return m;
}

TEST(V040CallMemory, EveryGrowthPointStopsAtTheBound) {
    // Two texts of 40 bytes merge into 80, above the bound of 63, while either alone stays below
    // it.
    const std::string forty(40, 'x');
    // Made before any call, as the operands a call is given.
    const Value other_map = map({2});
    const auto text_size = [](const Value& v) { return vals::TextBytes(v).size(); };
    // The size is read apart from the growth, so a case can show that a refused growth left
    // nothing behind. The lambdas capture forty and other_map by reference, so both must outlive
    // the table.
    struct Case {
        const char* name;
        Value value;
        std::function<std::string(const Value&)> grow;
        std::function<uint64_t(const Value&)> size;
        uint64_t size_before;
    };
    // The values are made here, outside any call, so only the growth itself is counted. The varray
    // merge passes the same value as both sides, which must also leave it at one entry when
    // refused.
    const Case cases[] = {
        {"string merge", vals::NewString(forty),
         [&](const Value& v) { return text(vals::MergeOf(v, vals::NewString(forty))); }, text_size,
         40},
        {"bytes merge", vals::NewBytes(vals::Buffer(40, 1)),
         [](const Value& v) { return text(vals::MergeOf(v, vals::NewBytes(vals::Buffer(40, 2)))); },
         text_size, 40},
        {"varray merge", varray({1}), [](const Value& v) { return text(vals::MergeOf(v, v)); },
         vals::ListSize, 1},
        {"append", varray({1}), [](const Value& v) { return text(vals::Append(v, Value::U64(2))); },
         vals::ListSize, 1},
        {"grow", varray({}), [](const Value& v) { return text(vals::Grow(v)); }, vals::ListSize, 0},
        {"map merge", map({1}), [&](const Value& v) { return text(vals::MergeOf(v, other_map)); },
         vals::MapSize, 1},
        {"map insert", map({1}),
         [](const Value& v) { return text(vals::MapSetKey(v, Value::U64(2), Value::U64(2))); },
         vals::MapSize, 1},
        {"map key made", map({}),
         [](const Value& v) { return text(vals::MapGenKey(v, Value::U64(5))); }, vals::MapSize, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The bound is set first and the call opened under it. Both end with this block, so
            // the growth below runs under the usual bound.
            const ScopedCallMemoryBound bound(kSmall);
            const CallMemoryScope call;
            EXPECT_EQ(c.grow(c.value), kExhausted);
            EXPECT_EQ(c.size(c.value), c.size_before);
        }
        const CallMemoryScope next;
        // The same growth on the same value now works, so the refusal did no harm to the value and
        // nothing is carried over from the last call.
        EXPECT_EQ(c.grow(c.value), "ok");
    }
}

TEST(V040CallMemory, AMemoryArrayPastTheBoundIsTooLarge) {
    // The size is computed from the slot type, so the test follows the platform's layout. Eight
    // slots need exactly this much: one byte less is refused and the exact figure passes, so the
    // bound is inclusive.
    const uint64_t slots = 8 * sizeof(std::optional<Value>);
    {
        const ScopedCallMemoryBound bound(slots - 1);
        const CallMemoryScope call;
        auto a = vals::NewMemoryArray(types::primitive(types::Primitive::U64), 8, std::nullopt);
        ASSERT_FALSE(a);
        // The refusal here is a plain error about the array's size, not the exhausted exception
        // the growth cases give.
        EXPECT_EQ(a.error().message(), "array of size 8 is too large");
    }
    const ScopedCallMemoryBound bound(slots);
    const CallMemoryScope call;
    auto a = vals::NewMemoryArray(types::primitive(types::Primitive::U64), 8, std::nullopt);
    ASSERT_TRUE(a);
    EXPECT_EQ(vals::ListSize(*a), 8u);
}

// A copy cannot be refused where it is made: past the bound it fills the account, and the
// next write of a value into a list or map is refused.
TEST(V040CallMemory, ACopyPastTheBoundFillsTheAccount) {
    std::vector<std::optional<Value>> one{vals::NewString("a")};
    Value xs = *vals::NewMemoryVarrayFromValues(types::primitive(types::Primitive::String),
                                                std::move(one));
    Value m = map({1});
    const ScopedCallMemoryBound bound(kSmall);
    const CallMemoryScope call;
    // The account is not full yet, so replacing an entry works. This shows that the later refusals
    // come from the copy alone.
    EXPECT_EQ(text(vals::ListSetIdx(xs, 0, vals::NewString("b"))), "ok");
    // The copy's 64 bytes exceed the bound of 63. The result is dropped because only the charge
    // matters here.
    vals::Copy(vals::NewString(std::string(64, 'x')));
    EXPECT_TRUE(ulvo::runtime::call_memory().Full());
    // Index 0 and key 1 already exist, so these two writes would not lengthen anything, yet they
    // are refused too. Appending, which would, fails in the same way.
    EXPECT_EQ(text(vals::ListSetIdx(xs, 0, vals::NewString("c"))), kExhausted);
    EXPECT_EQ(text(vals::MapSetKey(m, Value::U64(1), Value::U64(2))), kExhausted);
    EXPECT_EQ(text(vals::Append(xs, vals::NewString("d"))), kExhausted);
}

} // namespace v040_call_memory_test
} // namespace
