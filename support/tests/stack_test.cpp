#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>
#include <thread>

#include "support/stack.h"

namespace {

using velk::support::run_on_stack;

std::size_t own_stack_size() {
    pthread_attr_t attr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

TEST(RunOnStack, RunsOnAThreadWithTheStackAsked) {
    constexpr std::size_t kBytes = std::size_t{48} << 20;
    std::size_t size = 0;
    std::thread::id ran;
    run_on_stack(kBytes, [&] {
        size = own_stack_size();
        ran = std::this_thread::get_id();
    });
    EXPECT_GE(size, kBytes);
    EXPECT_NE(ran, std::this_thread::get_id());
}

// What the work throws reaches the caller, after the thread has ended.
TEST(RunOnStack, ThrowsWhatTheWorkThrew) {
    int after = 0;
    try {
        run_on_stack(std::size_t{1} << 20, [&] {
            after = 1;
            throw std::runtime_error("out of room");
        });
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "out of room");
    }
    EXPECT_EQ(after, 1);
}

} // namespace
