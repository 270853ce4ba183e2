#pragma once

#include <cstddef>
#include <exception>
#include <functional>

#include <pthread.h>

namespace velk::support {

/// One piece of work on a thread of its own with a stack of a chosen size, for work whose
/// recursion follows the depth of its input. Where no such thread can be made, the work runs
/// on the calling thread as the thread is made.
class StackThread {
public:
    StackThread(std::size_t bytes, std::function<void()> work);
    /// Waits for the work; what it threw is lost.
    ~StackThread();
    StackThread(const StackThread&) = delete;
    StackThread& operator=(const StackThread&) = delete;

    /// Waits for the work and throws what it threw.
    void join();

private:
    static void* run(void* self);

    std::function<void()> work_;
    std::exception_ptr failed_;
    pthread_t thread_{};
    bool running_ = false;
};

/// Runs `work` on the calling thread with a stack of `bytes` of its own, so that it allocates
/// from the caller's heap arena as the caller would; what `work` throws is thrown here. Where no
/// such stack can be made, the work runs on a `StackThread`.
void run_on_stack(std::size_t bytes, const std::function<void()>& work);

/// The cores this process may run on, at least one.
std::size_t usable_cores();

} // namespace velk::support
