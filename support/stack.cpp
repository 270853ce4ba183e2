#include "support/stack.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <sched.h>

namespace velk::support {

StackThread::StackThread(std::size_t bytes, std::function<void()> work) : work_(std::move(work)) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
        running_ = pthread_attr_setstacksize(&attr, bytes) == 0 &&
                   pthread_create(&thread_, &attr, run, this) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!running_) {
        work_();
    }
}

StackThread::~StackThread() {
    if (running_) {
        pthread_join(thread_, nullptr);
    }
}

void* StackThread::run(void* self) {
    auto& me = *static_cast<StackThread*>(self);
    try {
        me.work_();
    } catch (...) {
        me.failed_ = std::current_exception();
    }
    return nullptr;
}

void StackThread::join() {
    if (running_) {
        pthread_join(thread_, nullptr);
        running_ = false;
    }
    if (failed_) {
        std::rethrow_exception(std::exchange(failed_, nullptr));
    }
}

void run_on_stack(std::size_t bytes, const std::function<void()>& work) {
    StackThread thread(bytes, [&work] { work(); });
    thread.join();
}

std::size_t usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace velk::support
