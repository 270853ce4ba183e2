#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/stack.h"

namespace {

using velk::support::run_with_stack;

// More than any address space holds.
constexpr std::size_t kNoSuchStack = std::size_t{1} << 50;

// The stack of the calling thread, as its attributes say.
std::size_t own_stack() {
    pthread_attr_t attr;
    std::size_t bytes = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &bytes);
        pthread_attr_destroy(&attr);
    }
    return bytes;
}

// Where a thread's stack has less room left than asked, the work runs on a thread of its own
// with at least that room; work there that asks for as much again, or less, runs in place.
TEST(RunWithStack, RunsWhereTheRoomAskedIsLeft) {
    constexpr std::size_t kBytes = std::size_t{48} << 20;
    std::thread([&] {
        ASSERT_LT(own_stack(), kBytes) << "a thread started bare has the room already";
        const std::thread::id caller = std::this_thread::get_id();
        std::thread::id outer;
        std::size_t outer_stack = 0;
        std::vector<std::thread::id> inner;
        auto ran = run_with_stack(kBytes, [&] {
            outer = std::this_thread::get_id();
            outer_stack = own_stack();
            for (std::size_t bytes : {kBytes, std::size_t{2} << 20}) {
                auto nested =
                    run_with_stack(bytes, [&] { inner.push_back(std::this_thread::get_id()); });
                EXPECT_TRUE(nested) << nested.error();
            }
        });
        ASSERT_TRUE(ran) << ran.error();
        EXPECT_NE(outer, caller);
        EXPECT_GE(outer_stack, kBytes);
        EXPECT_EQ(inner, (std::vector<std::thread::id>{outer, outer}));
    }).join();
}

// The main thread's stack grows as far as the process's limit: where the hard limit allows,
// the limit is raised for the work, which runs in place, and put back after.
TEST(RunWithStack, TheMainThreadsLimitIsRaisedForTheWork) {
    constexpr std::size_t kBytes = std::size_t{48} << 20;
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_STACK, &before), 0);
    if (before.rlim_cur == RLIM_INFINITY || before.rlim_cur >= 2 * kBytes ||
        (before.rlim_max != RLIM_INFINITY && before.rlim_max < 2 * kBytes)) {
        GTEST_SKIP() << "the limit is not below the room asked, or cannot be raised to it";
    }
    ASSERT_EQ(::getpid(), static_cast<pid_t>(::syscall(SYS_gettid))) << "not the main thread";
    std::thread::id ran;
    rlimit during{};
    auto done = run_with_stack(kBytes, [&] {
        ran = std::this_thread::get_id();
        ::getrlimit(RLIMIT_STACK, &during);
    });
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(ran, std::this_thread::get_id());
    EXPECT_GE(during.rlim_cur, kBytes);
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_STACK, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_cur);
}

// What the work throws reaches the caller, once the work has ended.
TEST(RunWithStack, ThrowsWhatTheWorkThrew) {
    int after = 0;
    try {
        (void)run_with_stack(std::size_t{1} << 20, [&] {
            after = 1;
            throw std::runtime_error("out of room");
        });
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "out of room");
    }
    EXPECT_EQ(after, 1);
}

// Where the stack cannot be had, the work is not run on a smaller one: the error says so.
TEST(RunWithStack, AStackThatCannotBeHadIsAnError) {
    bool ran = false;
    auto refused = run_with_stack(kNoSuchStack, [&] { ran = true; });
    ASSERT_FALSE(refused);
    EXPECT_FALSE(ran);
    EXPECT_EQ(refused.error().rfind("no thread with a stack of 1073741824 MB: ", 0), 0u)
        << refused.error();
}

} // namespace
