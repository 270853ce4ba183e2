#include "support/stack.h"

#include <cstdint>
#include <cstring>
#include <exception>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

namespace velk::support {

namespace {

// A thread with a stack of `bytes` running `run(arg)`: 0 or the error number.
int start_thread(pthread_t& thread, std::size_t bytes, void* (*run)(void*), void* arg) {
    pthread_attr_t attr;
    int err = pthread_attr_init(&attr);
    if (err != 0) {
        return err;
    }
    err = pthread_attr_setstacksize(&attr, bytes);
    if (err == 0) {
        err = pthread_create(&thread, &attr, run, arg);
    }
    pthread_attr_destroy(&attr);
    return err;
}

// Room for the frames of the caller of `run_with_stack` on the thread it starts, past the room
// asked: work there that asks again for as much runs in place.
constexpr std::size_t kCallerRoom = std::size_t{1} << 20;

// The calling thread's stack below and above `here`, its caller's frame; nothing where it is
// unknown.
struct Room {
    std::size_t below = 0;
    std::size_t above = 0;
};
Room room_around(const void* here) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return {};
    }
    void* low = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attr, &low, &size) == 0;
    pthread_attr_destroy(&attr);
    const auto at = reinterpret_cast<std::uintptr_t>(here);
    const auto bottom = reinterpret_cast<std::uintptr_t>(low);
    if (!known || at <= bottom || at - bottom > size) {
        return {};
    }
    return {at - bottom, bottom + size - at};
}

// The stack left below the caller's frame on the calling thread.
[[gnu::noinline]] std::size_t stack_left() {
    return room_around(__builtin_frame_address(0)).below;
}

// The main thread's stack grows as it is used, up to the process's limit, which can be raised
// as far as the hard limit: while the work is done in place there, the limit is raised to the
// room asked, and put back after, so that no process started later inherits it.
class RaisedMainStack {
public:
    explicit RaisedMainStack(std::size_t bytes) {
        if (::getpid() != static_cast<pid_t>(::syscall(SYS_gettid)) ||
            ::getrlimit(RLIMIT_STACK, &before_) != 0 || before_.rlim_cur == RLIM_INFINITY) {
            return;
        }
        const std::size_t used = stack_used();
        if (used == 0) {
            return;
        }
        rlimit raised = before_;
        raised.rlim_cur = used + bytes + kCallerRoom;
        if (raised.rlim_cur <= before_.rlim_cur ||
            (before_.rlim_max != RLIM_INFINITY && raised.rlim_cur > before_.rlim_max)) {
            return;
        }
        raised_ = ::setrlimit(RLIMIT_STACK, &raised) == 0;
    }
    ~RaisedMainStack() {
        if (raised_) {
            ::setrlimit(RLIMIT_STACK, &before_);
        }
    }
    RaisedMainStack(const RaisedMainStack&) = delete;
    RaisedMainStack& operator=(const RaisedMainStack&) = delete;

private:
    // The stack above the caller's frame.
    [[gnu::noinline]] static std::size_t stack_used() {
        return room_around(__builtin_frame_address(0)).above;
    }

    rlimit before_{};
    bool raised_ = false;
};

} // namespace

tl::expected<void, std::string> run_with_stack(std::size_t bytes,
                                               const std::function<void()>& work) {
    {
        const RaisedMainStack raised(bytes);
        if (stack_left() >= bytes) {
            work();
            return {};
        }
    }
    struct Run {
        const std::function<void()>& work;
        std::exception_ptr failed;
    } run{work, nullptr};
    const auto body = [](void* on) -> void* {
        Run& r = *static_cast<Run*>(on);
        try {
            r.work();
        } catch (...) {
            r.failed = std::current_exception();
        }
        return nullptr;
    };
    pthread_t thread;
    if (const int err = start_thread(thread, bytes + kCallerRoom, body, &run); err != 0) {
        return tl::unexpected(
            fmt::format("no thread with a stack of {} MB: {}", bytes >> 20, std::strerror(err)));
    }
    pthread_join(thread, nullptr);
    if (run.failed) {
        std::rethrow_exception(run.failed);
    }
    return {};
}

} // namespace velk::support
