#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

#include <pthread.h>

#include <tl/expected.hpp>

namespace velk::support {

/// Room for work that recurses once per level of a tree as deep as the parser takes, in any
/// build: four times what the deepest trees take in a sanitizer build, whose frames take
/// several times the room of the optimised build's.
inline constexpr std::size_t kDeepStack = std::size_t{64} << 20;

/// One piece of work on a thread of its own with a stack of a chosen size, for work whose
/// recursion follows the depth of its input, started beside the caller. Where no such thread
/// can be made, the work runs on the calling thread as the thread is made: made only from a
/// thread whose own stack is as large.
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

/// Runs `work` on a thread of its own with a stack of `bytes`, and waits for it; what `work`
/// threw is thrown here. Where no such thread can be had, the work does not run, and the error
/// says so with the system's reason: the caller's own stack may be far smaller.
tl::expected<void, std::string> run_with_stack(std::size_t bytes,
                                               const std::function<void()>& work);

} // namespace velk::support
