#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <pthread.h>

#include "support/workers.h"

namespace velk::support {
namespace {

// More than any address space holds: no worker with such a stack can start.
constexpr std::size_t kNoSuchStack = std::size_t{1} << 50;

// Every index is called once, whatever the threads asked, from no more threads than asked, each
// with a slot of its own; the caller takes part, and all calls end before the call returns.
TEST(WorkerPool, ParallelForCallsEveryIndexOnce) {
    WorkerPool pool(3, std::size_t{1} << 20);
    struct Case {
        std::size_t count;
        std::size_t threads;
    } cases[] = {{0, 4}, {1, 4}, {7, 1}, {500, 2}, {500, 4}, {500, 16}};
    for (const Case& c : cases) {
        const std::thread::id here = std::this_thread::get_id();
        std::vector<std::atomic<int>> calls(c.count);
        std::mutex m;
        std::set<std::size_t> slots;
        std::set<std::thread::id> threads;
        pool.parallel_for(c.count, c.threads, [&](std::size_t slot, std::size_t i) {
            ++calls[i];
            EXPECT_EQ(slot == 0, std::this_thread::get_id() == here) << "slot " << slot;
            const std::lock_guard lock(m);
            slots.insert(slot);
            threads.insert(std::this_thread::get_id());
        });
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(calls[i].load(), 1) << c.count << "/" << c.threads << " at " << i;
        }
        EXPECT_LE(threads.size(), std::min<std::size_t>(c.threads, 4)) << c.count;
        EXPECT_EQ(slots.size(), threads.size()) << c.count;
        for (std::size_t slot : slots) {
            EXPECT_LT(slot, c.threads);
        }
    }
}

// Without workers, none made or none that could start, the caller does all the work, and a task
// that no worker has begun runs on the thread that waits for it.
TEST(WorkerPool, WithoutWorkersTheWaiterDoesTheWork) {
    WorkerPool none(0, std::size_t{1} << 20);
    WorkerPool unstartable(4, kNoSuchStack);
    for (WorkerPool* pool : {&none, &unstartable}) {
        const std::thread::id here = std::this_thread::get_id();
        std::set<std::thread::id> ran;
        pool->parallel_for(
            50, 4, [&](std::size_t, std::size_t) { ran.insert(std::this_thread::get_id()); });
        std::thread::id task_ran;
        WorkerPool::Task task = pool->run([&] { task_ran = std::this_thread::get_id(); });
        task.wait();
        EXPECT_EQ(ran, std::set<std::thread::id>{here});
        EXPECT_EQ(task_ran, here);
        EXPECT_EQ(pool->started(), 0u);
    }
}

// What a call throws reaches the caller once every call begun has ended, and calls stop: on the
// caller alone none follows it. A task's throw reaches its waiter.
TEST(WorkerPool, AThrowReachesTheWaiter) {
    WorkerPool pool(3, std::size_t{1} << 20);
    for (std::size_t threads : {1, 4}) {
        std::atomic<int> running{0};
        std::atomic<std::size_t> calls{0};
        try {
            pool.parallel_for(100000, threads, [&](std::size_t, std::size_t i) {
                ++running;
                ++calls;
                --running;
                if (i == 10) {
                    throw std::runtime_error("tenth");
                }
            });
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "tenth");
        }
        EXPECT_EQ(running.load(), 0) << threads;
        if (threads == 1) {
            EXPECT_EQ(calls.load(), 11u);
        }
    }
    WorkerPool::Task task = pool.run([] { throw std::logic_error("task"); });
    EXPECT_THROW(task.wait(), std::logic_error);
}

// Work on a worker may share out work and wait for tasks of its own pool, with every worker
// busy: no wait depends on a free worker.
TEST(WorkerPool, NestedWorkNeedsNoFreeWorker) {
    WorkerPool pool(1, std::size_t{1} << 20);
    std::atomic<int> sum{0};
    WorkerPool::Task outer = pool.run([&] {
        pool.parallel_for(100, 4, [&](std::size_t, std::size_t i) { sum += static_cast<int>(i); });
        WorkerPool::Task inner = pool.run([&] { sum += 1000; });
        inner.wait();
    });
    outer.wait();
    EXPECT_EQ(sum.load(), 4950 + 1000);
}

// The workers have the stack asked, past the default of the main thread.
TEST(WorkerPool, WorkersHaveTheStackAsked) {
    constexpr std::size_t kBytes = std::size_t{24} << 20;
    WorkerPool pool(2, kBytes);
    std::size_t stack = 0;
    std::atomic<bool> ran{false};
    WorkerPool::Task task = pool.run([&] {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
        }
        ran = true;
        ran.notify_all();
    });
    ASSERT_EQ(pool.started(), 1u) << "one worker for the one task";
    ran.wait(false); // on a worker: this thread does not take the task until it has run
    task.wait();
    EXPECT_GE(stack, kBytes);
}

} // namespace
} // namespace velk::support
