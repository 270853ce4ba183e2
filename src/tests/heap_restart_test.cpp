/*
 * Checks the plan for restarting with glibc's huge page tunable set: the plan carries the new
 * tunables string and a saved form of the caller's, from which restored_tunables gets the original
 * back. An empty result means no restart.
 */
#include "src/heap_restart.h"

#include <gtest/gtest.h>

namespace velk::cli {
namespace {

// Brackets mark the active mode, as in Linux's transparent huge page setting.
constexpr std::string_view kMadvise = "always [madvise] never";

TEST(HeapRestart, AddsTheSettingAndKeepsTheCallersOwn) {
    auto plain = plan_heap_restart(nullptr, nullptr, kMadvise);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->tunables, "glibc.malloc.hugetlb=1");
    EXPECT_EQ(plain->saved, "-");
    // The saved "-" stands for an unset variable, so it restores to nullopt, not to an empty
    // string.
    EXPECT_EQ(restored_tunables(plain->saved), std::nullopt);

    auto own = plan_heap_restart("glibc.malloc.check=3", "", kMadvise);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->tunables, "glibc.malloc.check=3:glibc.malloc.hugetlb=1");
    EXPECT_EQ(restored_tunables(own->saved), "glibc.malloc.check=3");

    // Set but empty differs from unset: no stray colon is added, and the empty string comes back.
    auto empty = plan_heap_restart("", nullptr, kMadvise);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->tunables, "glibc.malloc.hugetlb=1");
    EXPECT_EQ(restored_tunables(empty->saved), "");
}

TEST(HeapRestart, NoRestartWhereItWouldNotHelpOrWouldLoseATool) {
    struct Case {
        const char* tunables;
        const char* preload;
        std::string_view policy;
    };
    // A caller's own hugetlb value blocks the restart whether 0 or 1, as do a preloaded library
    // and a policy other than madvise, an empty one included.
    for (const Case& c : {Case{"glibc.malloc.hugetlb=0", nullptr, kMadvise},
                          Case{"glibc.malloc.hugetlb=1", nullptr, kMadvise},
                          Case{nullptr, "/usr/lib/libheaptrack_preload.so", kMadvise},
                          Case{nullptr, nullptr, "[always] madvise never"},
                          Case{nullptr, nullptr, "always madvise [never]"},
                          Case{nullptr, nullptr, ""}}) {
        EXPECT_FALSE(plan_heap_restart(c.tunables, c.preload, c.policy))
            << (c.tunables ? c.tunables : "-") << " / " << (c.preload ? c.preload : "-") << " / "
            << c.policy;
    }
}

} // namespace
} // namespace velk::cli
