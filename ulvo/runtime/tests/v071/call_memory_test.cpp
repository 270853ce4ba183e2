// Each place where a memory value grows counts against the call's memory bound: past it the
// growth is refused with the engine's exception and the value stays as it was; the next call
// has its whole bound again.

#include <functional>

#include <gtest/gtest.h>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/v071/values/collection.h"
#include "ulvo/runtime/v071/values/primitive.h"

namespace {
namespace v071_call_memory_test_cases {

namespace rt = ulvo::runtime::v071;
namespace dt = rt::datatypes;
using rt::Primitive;
using rt::RegisterPtr;
using ulvo::runtime::CallMemoryScope;
using ulvo::runtime::ScopedCallMemoryBound;

constexpr const char* kExhausted = "builtin.RuntimeFailure: call memory exhausted";
// Below one entry, above nothing.
constexpr uint64_t kSmall = 63;

const dt::DatatypePtr& prim(Primitive p) {
    return dt::primitive(p);
}
std::string what(const rt::Exception& e) {
    return e ? e->kind + ": " + e->error : "ok";
}
template <class T> std::string what(const tl::expected<T, rt::Exception>& r) {
    return r ? "ok" : what(r.error());
}
RegisterPtr u64(uint64_t v) {
    return rt::make_u64(v);
}
RegisterPtr varray(Primitive p, std::vector<RegisterPtr> items) {
    return *rt::NewMemoryVarrayFromValues(prim(p), std::move(items));
}
RegisterPtr map(std::initializer_list<uint64_t> keys) {
    auto m = *rt::NewMemoryMapping(Primitive::U64, prim(Primitive::U64), std::nullopt);
    for (uint64_t k : keys) {
        EXPECT_FALSE(m->SetKey(u64(k), u64(k)));
    }
    return m;
}

TEST(V071CallMemory, EveryGrowthPointStopsAtTheBound) {
    const std::string forty(40, 'x');
    // Made before any call, as the operands a call is given.
    const RegisterPtr other_map = map({2});
    const std::vector<uint8_t> bytes(40, 1);
    struct Case {
        const char* name;
        RegisterPtr value;
        std::function<std::string(const RegisterPtr&)> grow;
        uint64_t size_before;
    };
    const Case cases[] = {
        {"string merge", rt::make_string(forty),
         [&](const RegisterPtr& v) { return what(v->Merge(*rt::make_string(forty))); }, 40},
        {"bytes merge", rt::make_bytes(bytes),
         [&](const RegisterPtr& v) { return what(v->Merge(*rt::make_bytes(bytes))); }, 40},
        {"varray merge", varray(Primitive::U64, {u64(1)}),
         [](const RegisterPtr& v) { return what(v->Merge(*v)); }, 1},
        {"append", varray(Primitive::U64, {u64(1)}),
         [](const RegisterPtr& v) { return what(v->Append(u64(2))); }, 1},
        // Into a list made empty, which holds its entries as words.
        {"append word", varray(Primitive::U64, {}),
         [](const RegisterPtr& v) {
             using Appended = rt::MemoryVarray::Appended;
             const auto took = static_cast<rt::MemoryVarray&>(*v).AppendWord(Primitive::U64, 2);
             return took == Appended::NotWords ? "not a list of words"
                    : took == Appended::Done   ? "ok"
                                               : kExhausted;
         },
         0},
        {"grow", varray(Primitive::U64, {}), [](const RegisterPtr& v) { return what(v->Grow()); },
         0},
        {"map merge", map({1}), [&](const RegisterPtr& v) { return what(v->Merge(*other_map)); },
         1},
        {"map insert", map({1}),
         [](const RegisterPtr& v) { return what(v->SetKey(u64(2), u64(2))); }, 1},
        {"map key made", map({}), [](const RegisterPtr& v) { return what(v->GenKey(u64(5))); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const ScopedCallMemoryBound bound(kSmall);
            const CallMemoryScope call;
            EXPECT_EQ(c.grow(c.value), kExhausted);
            EXPECT_EQ(c.value->Size(), c.size_before);
        }
        const CallMemoryScope next;
        EXPECT_EQ(c.grow(c.value), "ok");
    }
}

TEST(V071CallMemory, AMemoryArrayPastTheBoundIsTooLarge) {
    {
        const ScopedCallMemoryBound bound(8 * sizeof(RegisterPtr) - 1);
        const CallMemoryScope call;
        auto a = rt::NewMemoryArray(prim(Primitive::U64), 8, std::nullopt);
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error().message(), "array of size 8 is too large");
    }
    const CallMemoryScope call;
    auto a = rt::NewMemoryArray(prim(Primitive::U64), 8, std::nullopt);
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)->Size(), 8u);
    // So is a size no memory holds.
    EXPECT_EQ(
        rt::NewMemoryArray(prim(Primitive::U64), ~uint64_t{0}, std::nullopt).error().message(),
        "array of size 18446744073709551615 is too large");
}

// A copy cannot be refused where it is made: past the bound it fills the account, and the
// next write of a value into a list or map is refused.
TEST(V071CallMemory, ACopyPastTheBoundFillsTheAccount) {
    auto xs = varray(Primitive::String, {rt::make_string("a")});
    auto m = map({1});
    const ScopedCallMemoryBound bound(kSmall);
    const CallMemoryScope call;
    EXPECT_EQ(what(xs->SetIdx(0, rt::make_string("b"))), "ok");
    EXPECT_TRUE(rt::make_string(std::string(64, 'x'))->Copy());
    EXPECT_TRUE(ulvo::runtime::call_memory().Full());
    EXPECT_EQ(what(xs->SetIdx(0, rt::make_string("c"))), kExhausted);
    EXPECT_EQ(what(m->SetKey(u64(1), u64(2))), kExhausted);
    EXPECT_EQ(what(xs->Append(rt::make_string("d"))), kExhausted);
}

} // namespace v071_call_memory_test_cases
} // namespace
