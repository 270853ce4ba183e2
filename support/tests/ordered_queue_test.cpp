#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

// With a window, putters that take their items in order as a pool's threads do wait for the
// taker to come near: never more than the window's items wait at once. A close frees a putter
// however far ahead it is, as does a window taken away.
TEST(OrderedQueue, PuttersWaitForTheWindow) {
    constexpr std::size_t kItems = 3000;
    constexpr std::size_t kWindow = 16;
    OrderedQueue<std::size_t> queue;
    queue.open(kItems);
    queue.limit(kWindow);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> put{0};
    std::vector<std::thread> putters;
    for (int t = 0; t < 4; ++t) {
        putters.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < kItems;) {
                queue.wait_for_room(i);
                queue.put(i, i);
                put.fetch_add(1);
            }
        });
    }
    for (std::size_t i = 0; i < kItems; ++i) {
        auto item = queue.take();
        ASSERT_EQ(item, i);
        ASSERT_LE(put.load(), i + 1 + kWindow) << "at " << i;
    }
    for (auto& t : putters) {
        t.join();
    }

    for (const bool close : {true, false}) {
        OrderedQueue<int> far;
        far.open(100);
        far.limit(1);
        std::thread putter([&] {
            far.wait_for_room(50);
            far.put(50, 5);
        });
        if (close) {
            far.close();
        } else {
            far.limit(0);
        }
        putter.join();
    }
}

} // namespace
} // namespace velk::support
