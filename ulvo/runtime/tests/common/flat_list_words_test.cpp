#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/flat_list_words.h"

namespace {
namespace common_flat_list_words_test_cases {

namespace rt = ulvo::runtime;
using Words = rt::common::FlatWords<uint64_t>;

const rt::common::KeptWordBlocks& kept() {
    return rt::common::kept_word_blocks;
}

Words filled(uint64_t n, uint64_t first) {
    Words w;
    for (uint64_t i = 0; i < n; ++i) {
        w.push_back(first + i);
    }
    return w;
}

std::vector<uint64_t> read(const Words& w) {
    return {w.begin(), w.end()};
}

TEST(KeptWordBlocks, OutsideACallABlockLetGoIsFreed) {
    ASSERT_FALSE(rt::call_memory().Open());
    { const Words w = filled(8, 0); }
    EXPECT_EQ(kept().size(), 0u);
}

// The next list of the call takes the block with the room it had grown to, and reads only what
// it was given itself.
TEST(KeptWordBlocks, ANewListTakesTheBlockTheLastOneLetGo) {
    const rt::CallMemoryScope call;
    const uint64_t* block = nullptr;
    {
        const Words w = filled(8, 100);
        block = w.begin();
    }
    ASSERT_EQ(kept().size(), 1u);
    Words next;
    EXPECT_FALSE(next.has_room());
    next.push_back(7);
    EXPECT_EQ(next.begin(), block);
    EXPECT_EQ(kept().size(), 0u);
    for (uint64_t i = 1; i < 8; ++i) {
        ASSERT_TRUE(next.has_room()) << i;
        next.push_back(7);
    }
    EXPECT_FALSE(next.has_room());
    EXPECT_EQ(read(next), std::vector<uint64_t>(8, 7));
}

// A copy holds a block of its own: the list it was copied from let go, and its block written by
// the next list, the copy reads what it was copied with.
TEST(KeptWordBlocks, ACopyIsNotTouchedByTheListThatTakesTheOriginalsBlock) {
    const rt::CallMemoryScope call;
    auto original = std::make_unique<Words>(filled(6, 1));
    const Words copy = *original;
    const Words moved_from_copy = Words(copy);
    original.reset();
    const Words next = filled(6, 50);
    EXPECT_EQ(read(copy), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(read(moved_from_copy), read(copy));
    EXPECT_EQ(read(next), (std::vector<uint64_t>{50, 51, 52, 53, 54, 55}));
}

// A block too small for what is asked is left kept; a block grown past the largest kept, or one
// past the kept count, is freed.
TEST(KeptWordBlocks, WhatIsKeptAndWhatIsFreed) {
    const rt::CallMemoryScope call;
    { const Words small = filled(3, 0); } // a block of 4 words
    ASSERT_EQ(kept().size(), 1u);
    Words wide;
    const uint64_t more[9] = {};
    wide.append(more, more + 9);
    EXPECT_EQ(kept().size(), 1u);
    { const Words large = filled(rt::common::KeptWordBlocks::kLargest / sizeof(uint64_t) + 1, 0); }
    EXPECT_EQ(kept().size(), 0u);
    {
        std::vector<Words> many;
        for (std::size_t i = 0; i < rt::common::KeptWordBlocks::kKept + 3; ++i) {
            many.push_back(filled(2, i));
        }
    }
    EXPECT_EQ(kept().size(), rt::common::KeptWordBlocks::kKept);
}

TEST(KeptWordBlocks, TheOutermostCallsEndFreesThemWhole) {
    {
        const rt::CallMemoryScope outer;
        {
            const rt::CallMemoryScope inner;
            { const Words w = filled(4, 0); }
        }
        EXPECT_EQ(kept().size(), 1u);
    }
    EXPECT_EQ(kept().size(), 0u);
}

} // namespace common_flat_list_words_test_cases
} // namespace
