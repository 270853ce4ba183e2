#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "parser/ast/ast.h"
#include "parser/ast/node_pool.h"

namespace velk::ast {
namespace {

namespace pool = node_pool;

// A size no tree node has, so that the trees of other tests leave these lists alone.
constexpr std::size_t odd_size = 248;

std::vector<void*> take_n(std::size_t n, std::size_t size = odd_size) {
    std::vector<void*> out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(pool::take(size));
    }
    return out;
}

void give_all(const std::vector<void*>& chunks, std::size_t size = odd_size) {
    for (void* c : chunks) {
        pool::give(c, size);
    }
}

TEST(NodePool, ChunksAreAlignedDistinctAndLargeEnough) {
    for (std::size_t size : {1u, 15u, 16u, 17u, 80u, 152u, 256u}) {
        const auto chunks = take_n(64, size);
        std::set<std::uintptr_t> starts;
        for (void* c : chunks) {
            const auto at = reinterpret_cast<std::uintptr_t>(c);
            EXPECT_EQ(at % pool::alignment, 0u) << size;
            starts.insert(at);
        }
        ASSERT_EQ(starts.size(), chunks.size()) << size;
        // No two chunks overlap: every chunk is writable over its whole size.
        for (void* c : chunks) {
            std::fill_n(static_cast<unsigned char*>(c), size, 0xAB);
        }
        auto it = starts.begin();
        for (auto next = std::next(it); next != starts.end(); ++it, ++next) {
            EXPECT_GE(*next - *it, size) << size;
        }
        give_all(chunks, size);
    }
}

TEST(NodePool, GivenBackChunksAreTakenAgain) {
    const auto first = take_n(100);
    give_all(first);
    const auto again = take_n(100);
    EXPECT_EQ(std::set<void*>(first.begin(), first.end()),
              std::set<void*>(again.begin(), again.end()));
    give_all(again);
}

TEST(NodePool, AThreadKeepsABoundedSpareListAndTheRestIsShared) {
    const std::size_t before = pool::spare(odd_size);
    const auto chunks = take_n(10'000);
    give_all(chunks);
    EXPECT_LE(pool::spare(odd_size), 4096u);
    // Another thread takes what this one handed over before it cuts new blocks.
    const std::set<void*> given(chunks.begin(), chunks.end());
    std::size_t reused = 0;
    std::thread([&] {
        const auto taken = take_n(1000);
        for (void* c : taken) {
            reused += given.count(c);
        }
        give_all(taken);
    }).join();
    EXPECT_EQ(reused, 1000u);
    EXPECT_GE(pool::spare(odd_size), before);
}

TEST(NodePool, AnEndedThreadHandsItsChunksOver) {
    std::vector<void*> taken;
    std::thread([&] {
        taken = take_n(50);
        give_all(taken);
    }).join();
    const std::set<void*> given(taken.begin(), taken.end());
    // This thread's own spare chunks come first: use them up, then the handed-over ones follow.
    const auto own = take_n(pool::spare(odd_size));
    std::vector<void*> next;
    std::size_t found = 0;
    while (next.size() < 20'000 && found < given.size()) {
        next.push_back(pool::take(odd_size));
        found += given.count(next.back());
    }
    EXPECT_EQ(found, given.size());
    give_all(next);
    give_all(own);
}

TEST(NodePool, AChunkMayBeGivenBackByAnotherThread) {
    void* c = pool::take(odd_size);
    std::thread([c] { pool::give(c, odd_size); }).join();
    // The giving thread has ended; its chunk is shared and comes back to a taker.
    const auto own = take_n(pool::spare(odd_size));
    std::vector<void*> next;
    bool found = false;
    while (next.size() < 20'000 && !found) {
        next.push_back(pool::take(odd_size));
        found = next.back() == c;
    }
    EXPECT_TRUE(found);
    give_all(next);
    give_all(own);
}

#if defined(__SANITIZE_ADDRESS__)
// A chunk given back is poisoned past its link, so that a node used after its teardown is
// still reported; taken again, it is usable over its whole size.
TEST(NodePool, AGivenBackChunkIsPoisoned) {
    auto* c = static_cast<char*>(pool::take(odd_size));
    EXPECT_FALSE(__asan_region_is_poisoned(c, odd_size));
    pool::give(c, odd_size);
    EXPECT_TRUE(__asan_address_is_poisoned(c + sizeof(void*)));
    EXPECT_TRUE(__asan_address_is_poisoned(c + odd_size - 1));
    auto* again = static_cast<char*>(pool::take(odd_size));
    ASSERT_EQ(again, c);
    EXPECT_FALSE(__asan_region_is_poisoned(again, odd_size));
    pool::give(again, odd_size);
}
#endif

// A thread that lives across arenas, as the workers of a pool do, and runs what it is handed.
class Lasting {
public:
    Lasting() : thread_([this] { serve(); }) {}
    ~Lasting() {
        run({});
        thread_.join();
    }
    // Runs `job` on the thread and waits for it; an empty one ends the thread.
    void run(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        job_ = std::move(job);
        pending_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !pending_; });
    }

private:
    void serve() {
        for (bool more = true; more;) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return pending_; });
            more = static_cast<bool>(job_);
            if (more) {
                job_();
            }
            pending_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool pending_ = false;
    std::thread thread_;
};

Expr chain(int n) {
    Expr e(Location(0, 0), Location(0, 1), ExprKind::from("x"));
    for (int i = 0; i < n; ++i) {
        e = Expr(Location(0, 0), Location(0, 1),
                 ExprKind(ExprKind::UnaryOp{Unaryop::Not, Box<Expr>(std::move(e))}));
    }
    return e;
}

// A tree made while an arena is in use takes its nodes from the arena's blocks; taken apart
// before the arena, it leaves the release nothing to report. Released blocks go back to the
// general allocator, which the address sanitizer then watches.
TEST(NodePoolArena, ATreeMadeInAnArenaIsGoneBeforeItsRelease) {
    auto arena = std::make_unique<pool::Arena>();
    EXPECT_EQ(arena->blocks(), 0u);
    const void* node = nullptr;
    {
        const Expr tree = chain(500);
        EXPECT_TRUE(tree == chain(500));
        node = std::get<ExprKind::UnaryOp>(tree.node.value).operand.get();
        EXPECT_GE(arena->blocks(), 1u);
    }
    arena.reset();
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(__asan_address_is_poisoned(node));
#endif
    (void)node;
}

// A chunk of the arena given back by a thread that then ends goes to the arena's shared list,
// and a taker of the arena has it again.
TEST(NodePoolArena, AChunkGivenBackOnAnotherThreadStaysInItsArena) {
    const pool::Arena arena;
    void* c = pool::take(odd_size);
    std::thread([c] { pool::give(c, odd_size); }).join();
    EXPECT_EQ(pool::spare(odd_size), 0u);
    void* again = pool::take(odd_size);
    EXPECT_EQ(again, c);
    pool::give(again, odd_size);
}

// The spare chunks a lasting thread held of a released arena are never handed out again:
// taken up by the next arena, it starts with none and cuts its own, and the process's chunks
// it held before the first arena come back once no arena is in use.
TEST(NodePoolArena, ASecondArenaAfterTheFirstWasReleased) {
    Lasting worker;
    std::vector<void*> outside;
    worker.run([&] {
        outside = take_n(20);
        give_all(outside);
    });
    for (int round = 0; round < 3; ++round) {
        const pool::Arena arena;
        std::size_t spare_at_start = 1;
        worker.run([&] {
            spare_at_start = pool::spare(odd_size);
            // Every chunk written over its whole size: one of a released block is reported.
            const auto taken = take_n(30);
            for (void* c : taken) {
                std::fill_n(static_cast<unsigned char*>(c), odd_size, 0xCD);
            }
            give_all(taken);
        });
        EXPECT_EQ(spare_at_start, 0u) << round;
        const Expr tree = chain(100);
        EXPECT_TRUE(tree == chain(100)) << round;
    }
    std::size_t found = 0;
    worker.run([&] {
        const std::set<void*> given(outside.begin(), outside.end());
        std::vector<void*> next;
        while (next.size() < 20'000 && found < given.size()) {
            next.push_back(pool::take(odd_size));
            found += given.count(next.back());
        }
        give_all(next);
    });
    EXPECT_EQ(found, outside.size());
}

// Boxes hold pooled nodes: copies stay apart from the original, and trees built and dropped on
// several threads compare as they were built.
TEST(NodePool, BoxedTreesAcrossThreads) {
    auto build = [](int n) {
        Expr e(Location(0, 0), Location(0, 1), ExprKind::from("x"));
        for (int i = 0; i < n; ++i) {
            e = Expr(Location(0, 0), Location(0, 1),
                     ExprKind(ExprKind::UnaryOp{Unaryop::Not, Box<Expr>(std::move(e))}));
        }
        return e;
    };
    const Expr original = build(200);
    std::vector<std::thread> threads;
    // One byte a thread: the bits of a vector<bool> share words, and threads writing them race.
    std::vector<char> same(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            Expr copy = original;
            same[t] = copy == build(200);
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(same, std::vector<char>(4, 1));
    Box<Expr> a(build(3));
    Box<Expr> b = a;
    b->node = ExprKind::from("y");
    EXPECT_FALSE(a == b);
    a = b;
    EXPECT_TRUE(a == b);
    EXPECT_NE(a.get(), b.get());
}

} // namespace
} // namespace velk::ast
