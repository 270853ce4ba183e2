#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ulvo/runtime/common/element_index.h"

namespace {
namespace common_element_index_test_cases {

using Index = ulvo::runtime::ElementIndex<std::string>;
constexpr uint64_t kIndexed = Index::kIndexed;

// Pointers on both sides of the index's end and of its limit find what was kept for them and
// nothing else, whether the index has grown past them or not.
TEST(ElementIndex, FindsWhatWasKeptOnEitherSideOfTheIndex) {
    const std::vector<uint64_t> kept{0, 3, kIndexed - 1, kIndexed, kIndexed + 7, UINT64_MAX};
    const std::vector<uint64_t> absent{1, 4, kIndexed - 2, kIndexed + 1, UINT64_MAX - 1};
    Index index;
    for (uint64_t p : absent) {
        EXPECT_EQ(index.find(p), nullptr) << p;
    }
    for (uint64_t p : kept) {
        index.keep(p, std::to_string(p));
    }
    EXPECT_EQ(index.size(), kept.size());
    for (uint64_t p : kept) {
        ASSERT_NE(index.find(p), nullptr) << p;
        EXPECT_EQ(*index.find(p), std::to_string(p));
    }
    for (uint64_t p : absent) {
        EXPECT_EQ(index.find(p), nullptr) << p;
    }
}

// An element keeps its place while later ones grow the index, and a second keep of a pointer
// leaves the first element there.
TEST(ElementIndex, KeptElementsStayWhereTheyAre) {
    Index index;
    const std::string* low = &index.keep(2, "low");
    const std::string* wide = &index.keep(kIndexed + 1, "wide");
    for (uint64_t p = 3; p < kIndexed; p += 97) {
        index.keep(p, "more");
    }
    EXPECT_EQ(index.find(2), low);
    EXPECT_EQ(index.find(kIndexed + 1), wide);
    EXPECT_EQ(&index.keep(2, "again"), low);
    EXPECT_EQ(*index.find(2), "low");
}

} // namespace common_element_index_test_cases
} // namespace
