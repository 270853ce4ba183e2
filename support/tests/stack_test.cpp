#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "support/stack.h"

namespace {

using velk::support::run_on_stack;

// The mapping that holds an address, from /proc/self/maps.
struct Mapping {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    std::string perms;
};

Mapping mapping_of(std::uintptr_t at) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        Mapping m;
        char dash = 0;
        std::istringstream in(line);
        in >> std::hex >> m.begin >> dash >> m.end >> m.perms;
        if (at >= m.begin && at < m.end) {
            return m;
        }
    }
    return {};
}

// The work runs on the calling thread, so that it allocates from the caller's heap, with
// the room asked below its frames, and an inaccessible page below that room.
TEST(RunOnStack, RunsOnTheCallerWithTheStackAsked) {
    constexpr std::size_t kBytes = std::size_t{48} << 20;
    std::uintptr_t here = 0;
    Mapping stack;
    Mapping below;
    std::thread::id ran;
    run_on_stack(kBytes, [&] {
        int local = 0;
        here = reinterpret_cast<std::uintptr_t>(&local);
        stack = mapping_of(here);
        below = mapping_of(stack.begin - 1);
        ran = std::this_thread::get_id();
    });
#if defined(__x86_64__)
    EXPECT_EQ(ran, std::this_thread::get_id());
#endif
    ASSERT_NE(stack.begin, 0u);
    EXPECT_GE(here - stack.begin, kBytes - (std::size_t{1} << 20));
    EXPECT_EQ(below.end, stack.begin);
    EXPECT_EQ(below.perms, "---p");
}

// Work on a stack of its own may run more work on a stack of its own, and each returns to
// the stack it came from.
TEST(RunOnStack, NestsAndReturns) {
    int depth = 0;
    run_on_stack(std::size_t{1} << 20, [&] {
        ++depth;
        run_on_stack(std::size_t{1} << 20, [&] { ++depth; });
        ++depth;
    });
    EXPECT_EQ(depth, 3);
}

// What the work throws reaches the caller, once the work has ended.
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
