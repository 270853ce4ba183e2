/*
 * Tests the account that limits how much memory a call may take. A ScopedCallMemoryBound sets the
 * bound for calls opened after it, a CallMemoryScope opens the call, and call_memory() gives the
 * account of the current thread. The cases cover sums at the exact bound, products and sums past
 * 64 bits, growth that cannot be refused, nested calls, threads and the default values.
 */
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/exception.h"

namespace {
namespace common_call_memory_test_cases {

namespace rt = ulvo::runtime;

constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();

TEST(CallMemory, OutsideACallNothingIsBounded) {
    EXPECT_FALSE(rt::call_memory().Open());
    EXPECT_EQ(rt::call_memory().Bound(), MAX);
    // 2^40 is 1024 times the default bound of 2^30, so this passes only because no call is open.
    EXPECT_TRUE(rt::call_memory().Take(uint64_t{1} << 40));
    EXPECT_TRUE(rt::call_memory().TakeEntries(uint64_t{1} << 30));
    // A product past 2^64 - 1 never fits, bounded or not.
    EXPECT_FALSE(rt::call_memory().TakeEntries(MAX / 2));
    EXPECT_FALSE(rt::call_memory().TakeEntries(2, MAX));
    // The count is the largest possible, but at size 0 the product is 0 and fits.
    EXPECT_TRUE(rt::call_memory().TakeEntries(MAX, 0));
}

TEST(CallMemory, ACallTakesUpToItsBoundAndARefusalChangesNothing) {
    // The bound has to be set before the scope opens, since an open call keeps the bound it
    // started with.
    const rt::ScopedCallMemoryBound bound(1000);
    {
        const rt::CallMemoryScope call;
        rt::CallMemory& m = rt::call_memory();
        EXPECT_TRUE(m.Open());
        EXPECT_EQ(m.Bound(), 1000u);
        EXPECT_EQ(m.Taken(), 0u);
        EXPECT_TRUE(m.Take(600));
        // 600 + 401 is 1001, one too many.
        EXPECT_FALSE(m.Take(401));
        EXPECT_EQ(m.Taken(), 600u);
        EXPECT_FALSE(m.TakeEntries(7)); // 7 x 64 = 448
        EXPECT_TRUE(m.TakeEntries(6));  // 384
        EXPECT_EQ(m.Taken(), 984u);
        // 2 x 8 = 16 brings 984 to exactly 1000: the bound itself can still be reached.
        EXPECT_TRUE(m.TakeEntries(2, 8));
        EXPECT_TRUE(m.Take(0));
        EXPECT_FALSE(m.Take(1));
        // Added in 64 bits, 1000 + MAX would wrap to 999 and seem to fit, so the check must not
        // rely on that sum.
        EXPECT_FALSE(m.Take(MAX));
        EXPECT_EQ(m.Taken(), 1000u);
    }
    // The call ended: the next one starts with its whole bound.
    EXPECT_FALSE(rt::call_memory().Open());
    const rt::CallMemoryScope next;
    EXPECT_EQ(rt::call_memory().Taken(), 0u);
    EXPECT_TRUE(rt::call_memory().Take(1000));
}

// A growth that cannot be refused fills the account at most: every later growth is refused.
TEST(CallMemory, AForcedGrowthPastTheBoundFillsTheAccount) {
    const rt::ScopedCallMemoryBound bound(100);
    const rt::CallMemoryScope call;
    rt::CallMemory& m = rt::call_memory();
    m.Force(60);
    EXPECT_EQ(m.Taken(), 60u);
    EXPECT_FALSE(m.Full());
    // 60 + MAX would wrap to 59; the account has to stop at 100 instead.
    m.Force(MAX);
    EXPECT_EQ(m.Taken(), 100u);
    EXPECT_TRUE(m.Full());
    EXPECT_FALSE(m.Take(1));
    EXPECT_FALSE(m.TakeEntries(1));
    m.Force(1);
    EXPECT_EQ(m.Taken(), 100u);
}

TEST(CallMemory, CallsMadeInsideACallShareItsAccount) {
    const rt::ScopedCallMemoryBound bound(100);
    const rt::CallMemoryScope outer;
    ASSERT_TRUE(rt::call_memory().Take(60));
    {
        // This bound has no effect on the inner scope, because the outer call is already open with
        // 100.
        const rt::ScopedCallMemoryBound other(MAX);
        const rt::CallMemoryScope inner;
        EXPECT_EQ(rt::call_memory().Bound(), 100u);
        EXPECT_EQ(rt::call_memory().Taken(), 60u);
        EXPECT_FALSE(rt::call_memory().Take(41));
        EXPECT_TRUE(rt::call_memory().Take(30));
    }
    // The end of the inner scope neither closes the call nor gives back its 30: 60 + 30 = 90 stays
    // taken.
    EXPECT_TRUE(rt::call_memory().Open());
    EXPECT_EQ(rt::call_memory().Taken(), 90u);
}

TEST(CallMemory, EachThreadHasItsOwnAccount) {
    const rt::ScopedCallMemoryBound bound(10);
    const rt::CallMemoryScope call;
    ASSERT_TRUE(rt::call_memory().Take(10));
    // Both flags start opposite to the expected values, so the checks fail if the thread does not
    // set them.
    bool open = true;
    bool took = false;
    std::thread([&] {
        open = rt::call_memory().Open();
        // The new thread has no open call, so 1000 passes although this thread's bound is 10 and
        // already used up.
        took = rt::call_memory().Take(1000);
    }).join();
    EXPECT_FALSE(open);
    EXPECT_TRUE(took);
    EXPECT_EQ(rt::call_memory().Taken(), 10u);
}

TEST(CallMemory, TheDefaultBoundAndTheRefusal) {
    EXPECT_EQ(rt::next_call_memory_bound(), rt::kCallMemoryBound);
    EXPECT_EQ(rt::kCallMemoryBound, uint64_t{1} << 30);
    EXPECT_EQ(rt::call_memory_exhausted(),
              rt::new_exception("builtin.RuntimeFailure", "call memory exhausted"));
    // The pointer is dereferenced to compare the exceptions by value, not by address.
    EXPECT_EQ(*rt::ExceptCallMemoryExhausted, rt::call_memory_exhausted());
}

} // namespace common_call_memory_test_cases
} // namespace
