#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/ordered_queue.h"

namespace velk::support {
namespace {

// Items put from several threads in any order are taken in their order, the taker waiting
// for each that has not come; past the last there is nothing.
TEST(OrderedQueue, TakesInOrderWhateverOrderTheyCome) {
    constexpr std::size_t kItems = 2000;
    std::vector<std::size_t> order(kItems);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    OrderedQueue<std::string> queue;
    std::vector<std::thread> putters;
    for (std::size_t t = 0; t < 3; ++t) {
        putters.emplace_back([&, t] {
            if (t == 0) {
                queue.open(kItems);
            } else {
                queue.count(); // the items come once the queue is open
            }
            for (std::size_t k = t; k < kItems; k += 3) {
                queue.put(order[k], std::to_string(order[k]));
            }
        });
    }
    EXPECT_EQ(queue.count(), kItems);
    for (std::size_t i = 0; i < kItems; ++i) {
        auto item = queue.take();
        ASSERT_TRUE(item) << i;
        EXPECT_EQ(*item, std::to_string(i));
    }
    EXPECT_FALSE(queue.take());
    for (auto& t : putters) {
        t.join();
    }
}

// Whether the next item has come; a queue closed gives a waiting taker nothing, before it opens
// or past the items that came.
TEST(OrderedQueue, ReadyAndClosed) {
    OrderedQueue<int> queue;
    EXPECT_FALSE(queue.ready());
    queue.open(3);
    queue.put(1, 11);
    EXPECT_FALSE(queue.ready());
    queue.put(0, 10);
    EXPECT_TRUE(queue.ready());
    EXPECT_EQ(queue.take(), 10);
    EXPECT_EQ(queue.take(), 11);
    std::thread closer([&] { queue.close(); });
    EXPECT_FALSE(queue.take()); // waits for the third, and is woken by the close
    closer.join();

    OrderedQueue<int> never;
    std::thread closes([&] { never.close(); });
    EXPECT_FALSE(never.count());
    EXPECT_FALSE(never.take());
    closes.join();
}

} // namespace
} // namespace velk::support
