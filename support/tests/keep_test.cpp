/*
 * Counts destructor runs to check that keep_until_exit destroys its argument at once while the
 * switch is off and leaves it undestroyed while it is on.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/keep.h"

namespace velk::support {
namespace {

struct Counted {
    int* destroyed;
    std::vector<int> payload{1, 2, 3};
    explicit Counted(int* d) : destroyed(d) {}
    Counted(Counted&& o) noexcept : destroyed(o.destroyed), payload(std::move(o.payload)) {
        // Only the object that holds the pointer counts, so a value moved several times is still
        // counted once.
        o.destroyed = nullptr;
    }
    ~Counted() {
        if (destroyed != nullptr)
            ++*destroyed;
    }
};

TEST(KeepUntilExit, DestroysAtOnceUnlessTurnedOn) {
    int destroyed = 0;
    keep_until_exit(Counted(&destroyed));
    EXPECT_EQ(destroyed, 1);

    set_keep_until_exit(true);
    keep_until_exit(Counted(&destroyed));
    set_keep_until_exit(false);
    EXPECT_EQ(destroyed, 1); // left to the exit, still reachable: no leak is reported
}

} // namespace
} // namespace velk::support
