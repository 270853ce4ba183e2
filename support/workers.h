#pragma once

// The process's workers: one pool of threads, the task runtime that the start-up builds, which
// serves every step a command shares out among the cores.

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

namespace velk::support {

/// The cores this process may run on, at least one.
std::size_t usable_cores();

class WorkerPool {
public:
    /// A pool of up to `threads` workers, each with a stack of `stack_bytes`, started as tasks
    /// come, one for each task waiting. Where a worker cannot be started, the pool goes on with
    /// those it has; with none, a task runs on the thread that waits for it.
    WorkerPool(std::size_t threads, std::size_t stack_bytes);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Work handed to the pool. It runs on a worker, or on the thread that waits for it where no
    /// worker has begun it by then, so that waiting never depends on a free worker.
    class Task {
    public:
        Task() = default;
        Task(Task&&) noexcept = default;
        Task& operator=(Task&& other) noexcept;
        /// Waits, as `wait` does, but what the work threw is lost.
        ~Task();

        /// Returns once the work has run, here where no worker has begun it; throws what the
        /// work threw.
        void wait();

    private:
        friend class WorkerPool;
        struct State;
        std::shared_ptr<State> state_;
    };

    Task run(std::function<void()> work);

    /// Calls `body(slot, i)` once for every i below `count`, in the order of i as the calling
    /// thread and up to `threads - 1` of the pool's take them; `slot`, below `threads`, is the
    /// taking thread's, 0 the caller's, for what each keeps apart. Returns once every call has
    /// ended, and then throws what the first call that threw threw; no call begins after one
    /// has thrown.
    void parallel_for(std::size_t count, std::size_t threads,
                      const std::function<void(std::size_t, std::size_t)>& body);

    /// The workers it started.
    std::size_t started() const { return started_.load(std::memory_order_acquire); }

private:
    struct Runtime;
    // Starts a worker, where fewer than `wanted` run and another can be had.
    void grow(std::size_t wanted);

    std::size_t threads_;
    std::size_t stack_bytes_;
    std::unique_ptr<Runtime> runtime_;
    std::atomic<std::size_t> started_{0};
    // Tasks handed over that no worker has yet taken off the queue.
    std::atomic<std::size_t> waiting_{0};
    bool failed_ = false;
};

/// The process's pool, made on its first use: a worker for each core but the caller's, each
/// with a stack with room for the work that recurses once per level of a tree as deep as the
/// parser takes (`kDeepStack`).
WorkerPool& workers();

} // namespace velk::support
