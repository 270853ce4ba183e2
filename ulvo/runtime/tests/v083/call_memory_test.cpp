// Each place where a memory value grows counts against the call's memory bound: past it the
// growth is refused with the engine's exception and the value stays as it was; the next call
// has its whole bound again.

#include <functional>

#include <gtest/gtest.h>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/v083/container.h"
#include "ulvo/runtime/v083/primitive.h"

namespace {
namespace v083_call_memory_test_cases {

namespace rt = ulvo::runtime::v083;
namespace dt = ulvo::runtime::v083::datatypes;
using ulvo::runtime::CallMemoryScope;
using ulvo::runtime::ScopedCallMemoryBound;

// The exact text err() gives for a refusal: the exception's kind, a space, then its message. A
// change to either part makes the comparisons with it fail.
constexpr const char* kExhausted = "builtin.RuntimeFailure call memory exhausted";
// Below one entry, above nothing.
constexpr uint64_t kSmall = 63;

const dt::DatatypePtr& u64t() {
    return dt::primitive(dt::Primitive::U64);
}
rt::RegisterPtr u64(uint64_t v) {
    return rt::MemoryU64::make(v);
}
rt::RegisterPtr str(std::string s) {
    return rt::MemoryString::make(std::move(s));
}
// Turns an outcome into text so that a growth can return it and a test can compare it. A null
// exception means success and becomes "none".
std::string err(const rt::Exception& e) {
    return e ? e->kind + " " + e->error : "none";
}
// Drops the value of a successful result, so a merge that made something and an append that merely
// succeeded both read as "none".
template <class T> std::string err(const tl::expected<T, rt::Exception>& r) {
    return r ? "none" : err(r.error());
}
// Fills the varray through Append, itself one of the growth points under test. The tests call this
// and the two helpers below before they set a bound, since a small bound would refuse the setup.
rt::RegisterPtr varray(std::initializer_list<uint64_t> ns) {
    auto v = *rt::NewMemoryRegister(std::make_shared<dt::VarrayType>(u64t()));
    for (uint64_t n : ns) {
        EXPECT_EQ(v->as_appendable()->Append(u64(n)), nullptr);
    }
    return v;
}
rt::RegisterPtr strings(std::initializer_list<const char*> ss) {
    auto v = *rt::NewMemoryRegister(
        std::make_shared<dt::VarrayType>(dt::primitive(dt::Primitive::String)));
    for (const char* s : ss) {
        EXPECT_EQ(v->as_appendable()->Append(str(s)), nullptr);
    }
    return v;
}
// Stores each key as its own value, so map({2}) holds the single entry 2 to 2.
rt::RegisterPtr map(std::initializer_list<uint64_t> keys) {
    auto m = *rt::NewMemoryRegister(std::make_shared<dt::MappingType>(dt::Primitive::U64, u64t()));
    for (uint64_t k : keys) {
        EXPECT_EQ(m->as_keyable()->SetKey(u64(k), u64(k)), nullptr);
    }
    return m;
}
uint64_t size(const rt::RegisterPtr& v) {
    return v->as_sizeable()->Size();
}

// Runs each growth twice on the same value. Under a bound of 63 it must be refused and leave the
// size alone; in a later call, with that bound gone, the same growth must succeed.
TEST(V083CallMemory, EveryGrowthPointStopsAtTheBound) {
    const std::string forty(40, 'x');
    // Made before any call, as the operands a call is given.
    const rt::RegisterPtr other_map = map({2});
    struct Case {
        const char* name;
        rt::RegisterPtr value;
        // The growth, and its outcome.
        std::function<std::string(const rt::RegisterPtr&)> grow;
        // What Size() answers both before the growth and after its refusal: bytes for the string
        // and byte string cases, entries for the varrays and maps.
        uint64_t size_before;
    };
    // In the string and bytes cases either operand of 40 bytes fits under 63, while the merged 80
    // bytes do not. The container cases add at least one entry, which is already more than 63.
    const Case cases[] = {
        {"string merge", str(forty),
         [&](const rt::RegisterPtr& v) { return err(v->as_mergeable()->Merge(*str(forty))); }, 40},
        {"bytes merge", rt::MemoryBytes::make(rt::Buffer(40, 1)),
         [](const rt::RegisterPtr& v) {
             return err(v->as_mergeable()->Merge(*rt::MemoryBytes::make(rt::Buffer(40, 2))));
         },
         40},
        {"varray merge", varray({1}),
         [](const rt::RegisterPtr& v) { return err(v->as_mergeable()->Merge(*v)); }, 1},
        {"varray of strings merge", strings({"a"}),
         [](const rt::RegisterPtr& v) { return err(v->as_mergeable()->Merge(*v)); }, 1},
        {"packed append", varray({1}),
         [](const rt::RegisterPtr& v) { return err(v->as_appendable()->Append(u64(2))); }, 1},
        {"packed word append", varray({1}),
         [](const rt::RegisterPtr& v) {
             // AppendWord is called on the concrete class and takes the number with its primitive
             // instead of a register, so this way of growing needs its own case. The cast holds
             // because the case's value is a memory varray.
             return err(static_cast<rt::MemoryVarray&>(*v).AppendWord(dt::Primitive::U64, 2));
         },
         1},
        {"boxed append", strings({"a"}),
         [](const rt::RegisterPtr& v) { return err(v->as_appendable()->Append(str("b"))); }, 1},
        {"grow", varray({}),
         [](const rt::RegisterPtr& v) { return err(v->as_stretchable()->Grow()); }, 0},
        {"map merge", map({1}),
         [&](const rt::RegisterPtr& v) { return err(v->as_mergeable()->Merge(*other_map)); }, 1},
        {"map insert", map({1}),
         [](const rt::RegisterPtr& v) { return err(v->as_keyable()->SetKey(u64(2), u64(2))); }, 1},
        {"map key made", map({}),
         [](const rt::RegisterPtr& v) { return err(v->as_keyable()->GenKey(u64(5)).error); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Locals are destroyed in reverse order, so the call's scope ends before the bound set
            // ahead of it is let go.
            const ScopedCallMemoryBound bound(kSmall);
            const CallMemoryScope call;
            EXPECT_EQ(c.grow(c.value), kExhausted);
            EXPECT_EQ(size(c.value), c.size_before);
        }
        // The bound of 63 ended with the block above. Success here also shows that the refused
        // attempt left the value fit for use.
        const CallMemoryScope next;
        EXPECT_EQ(c.grow(c.value), "none");
    }
}

// Key 1 is already in the map, so SetKey swaps its value and GenKey hands back the existing entry.
// With a bound of 1, a charge for an entry would be refused at once, and the final zero shows that
// not even a single byte was counted.
TEST(V083CallMemory, ReplacingAMapValueTakesNothing) {
    auto m = map({1});
    const ScopedCallMemoryBound bound(1);
    const CallMemoryScope call;
    EXPECT_EQ(m->as_keyable()->SetKey(u64(1), u64(7)), nullptr);
    EXPECT_FALSE(m->as_keyable()->GenKey(u64(1)).created);
    EXPECT_EQ(ulvo::runtime::call_memory().Taken(), 0u);
}

// Pins the limit from both sides: one byte short of eight element pointers is refused, exactly
// eight is accepted. With pointers of 16 bytes the two bounds would be 127 and 128.
TEST(V083CallMemory, AMemoryArrayPastTheBoundIsTooLarge) {
    const auto type = std::make_shared<dt::ArrayType>(u64t(), 8);
    {
        const ScopedCallMemoryBound bound(8 * sizeof(rt::RegisterPtr) - 1);
        const CallMemoryScope call;
        auto a = rt::NewMemoryRegister(type);
        ASSERT_FALSE(a);
        // The refusal comes from constructing the register, so it is a construction error that
        // names the array's size and not the call memory exception of the other tests.
        EXPECT_EQ(a.error().message(), "array of size 8 is too large");
    }
    const ScopedCallMemoryBound bound(8 * sizeof(rt::RegisterPtr));
    const CallMemoryScope call;
    EXPECT_TRUE(rt::NewMemoryRegister(type));
}

// A copy cannot be refused where it is made: past the bound it fills the account, and the
// next write of a value into a list or map is refused.
TEST(V083CallMemory, ACopyPastTheBoundFillsTheAccount) {
    auto xs = strings({"a"});
    auto m = map({1});
    const ScopedCallMemoryBound bound(kSmall);
    const CallMemoryScope call;
    // Accepted while the account still has room. This makes the same kind of write below a real
    // check: its refusal must come from the full account and not from replacing an element.
    EXPECT_EQ(xs->as_indexable()->SetIdx(0, str("b")), nullptr);
    // The string has 64 bytes, one more than the bound, and Copy still returns a value.
    EXPECT_TRUE(str(std::string(64, 'x'))->as_memorable()->Copy());
    EXPECT_TRUE(ulvo::runtime::call_memory().Full());
    EXPECT_EQ(err(xs->as_indexable()->SetIdx(0, str("c"))), kExhausted);
    // Key 1 exists, so this write would take no memory, yet a full account refuses it too.
    EXPECT_EQ(err(m->as_keyable()->SetKey(u64(1), u64(2))), kExhausted);
    EXPECT_EQ(err(xs->as_appendable()->Append(str("d"))), kExhausted);
}

} // namespace v083_call_memory_test_cases
} // namespace
