/*
 * Runs closures on pthreads that share one asio io_context, and splits indexed loops among them.
 * run wraps the work in a shared State, starts a worker if unfinished handlers outnumber the
 * workers, and posts a handler. Handler and waiter then compete to claim the State: the winner
 * performs the work, the loser skips it or blocks until it is done. A waiter can do unclaimed work
 * itself, so even a pool without threads completes what is waited for.
 */
#include "support/workers.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "support/stack.h"

namespace velk::support {

std::size_t usable_cores() {
    cpu_set_t set;
    // Counts the CPUs in the affinity mask, so a process pinned to 2 of 16 cores gets 2.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// The task runtime: its context, kept running by the guard, and the threads that run it.
struct WorkerPool::Runtime {
    explicit Runtime(std::size_t threads)
        : context(static_cast<int>(std::max<std::size_t>(threads, 1))) {}

    asio::io_context context;
    // Declared after context, which it is built from; without it run() would return once the queue
    // is empty, ending the worker.
    asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
    std::mutex mutex;
    std::vector<pthread_t> threads;
};

// Where the work stands: waiting for a worker or a waiter to claim it, claimed, done.
struct WorkerPool::Task::State {
    enum Stage : int { kWaiting, kClaimed, kDone };

    explicit State(std::function<void()> w) : work(std::move(w)) {}

    // Succeeds for one caller alone, since the stage never goes back to kWaiting, so the work
    // cannot run twice.
    bool claim() {
        int waiting = kWaiting;
        return stage.compare_exchange_strong(waiting, kClaimed, std::memory_order_acq_rel);
    }
    void perform() {
        try {
            work();
        } catch (...) {
            failed = std::current_exception();
        }
        // The closure and its captures are destroyed before kDone shows; the release store then
        // publishes `failed` to the waiter.
        work = nullptr;
        stage.store(kDone, std::memory_order_release);
        stage.notify_all();
    }

    std::function<void()> work;
    std::atomic<int> stage{kWaiting};
    std::exception_ptr failed;
};

WorkerPool::Task& WorkerPool::Task::operator=(Task&& other) noexcept {
    if (this != &other) {
        // `gone` takes the old state and waits for its work at the end of this block.
        Task gone(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

WorkerPool::Task::~Task() {
    try {
        wait();
    } catch (...) {
        // Lost, as said.
    }
}

void WorkerPool::Task::wait() {
    if (!state_) {
        return;
    }
    // Empties the Task first, so a second wait, or the destructor afterwards, returns at once and
    // a failure is thrown only once.
    const std::shared_ptr<State> state = std::move(state_);
    if (state->claim()) {
        state->perform();
    } else {
        for (int at; (at = state->stage.load(std::memory_order_acquire)) != State::kDone;) {
            state->stage.wait(at, std::memory_order_acquire);
        }
    }
    if (state->failed) {
        std::rethrow_exception(state->failed);
    }
}

WorkerPool::WorkerPool(std::size_t threads, std::size_t stack_bytes)
    : threads_(threads), stack_bytes_(stack_bytes), runtime_(std::make_unique<Runtime>(threads)) {}

WorkerPool::~WorkerPool() {
    // stop() makes run() return without draining the queue; the joins must end before runtime_,
    // which holds the context, is destroyed.
    runtime_->guard.reset();
    runtime_->context.stop();
    const std::lock_guard lock(runtime_->mutex);
    for (pthread_t t : runtime_->threads) {
        pthread_join(t, nullptr);
    }
}

void WorkerPool::grow(std::size_t wanted) {
    const std::lock_guard lock(runtime_->mutex);
    // Read again under the lock, since several run calls may have seen the same shortage.
    std::size_t started = started_.load(std::memory_order_relaxed);
    if (failed_ || started >= std::min(wanted, threads_)) {
        return;
    }
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return;
    }
    const auto run = [](void* context) -> void* {
        static_cast<asio::io_context*>(context)->run();
        return nullptr;
    };
    pthread_t t;
    if (pthread_attr_setstacksize(&attr, stack_bytes_) == 0 &&
        pthread_create(&t, &attr, run, &runtime_->context) == 0) {
        runtime_->threads.push_back(t);
        started_.store(started + 1, std::memory_order_release);
    } else {
        failed_ = true; // out of threads or room for their stacks: the pool goes on without
    }
    pthread_attr_destroy(&attr);
}

WorkerPool::Task WorkerPool::run(std::function<void()> work) {
    Task task;
    task.state_ = std::make_shared<Task::State>(std::move(work));
    // A worker for each task that waits, up to the count.
    const std::size_t waiting = waiting_.fetch_add(1, std::memory_order_acq_rel) + 1;
    // A handler leaves the count only after its work, so busy workers count too: with 3 busy, a
    // fourth task gives 4 > 3 and asks for another worker.
    if (waiting > started_.load(std::memory_order_acquire)) {
        grow(waiting);
    }
    asio::post(runtime_->context, [this, state = task.state_] {
        if (state->claim()) {
            state->perform();
        }
        waiting_.fetch_sub(1, std::memory_order_acq_rel);
    });
    return task;
}

void WorkerPool::parallel_for(std::size_t count, std::size_t threads,
                              const std::function<void(std::size_t, std::size_t)>& body) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex failing;
    std::exception_ptr failed;
    const auto take = [&](std::size_t slot) {
        for (std::size_t i; !stop.load(std::memory_order_relaxed) &&
                            (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            try {
                body(slot, i);
            } catch (...) {
                const std::lock_guard lock(failing);
                if (!failed) {
                    failed = std::current_exception();
                }
                stop.store(true, std::memory_order_relaxed);
            }
        }
    };
    // With threads 8, count 3 and 7 workers this is min(8, 3, 8) = 3: the caller and two tasks.
    const std::size_t helpers = std::min({threads, count, threads_ + 1});
    // Declared after everything `take` refers to, so on an early exit the Task destructors wait
    // while that state still exists.
    std::vector<Task> tasks;
    if (helpers > 1) {
        tasks.reserve(helpers - 1);
        for (std::size_t slot = 1; slot < helpers; ++slot) {
            tasks.push_back(run([&take, slot] { take(slot); }));
        }
    }
    take(0);
    for (Task& t : tasks) {
        t.wait();
    }
    if (failed) {
        std::rethrow_exception(failed);
    }
}

// usable_cores is at least 1, so the subtraction cannot wrap; on one core the pool has no threads
// and tasks run on their waiters.
WorkerPool& workers() {
    // Never destroyed: its tasks may run to the very end of the process.
    static WorkerPool* pool = new WorkerPool(usable_cores() - 1, kDeepStack);
    return *pool;
}

} // namespace velk::support
