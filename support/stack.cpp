#include "support/stack.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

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

namespace {

// The work of a `run_on_stack` and what it threw, with the caller's stack for the sanitizer.
struct Switch {
    const std::function<void()>* work = nullptr;
    std::exception_ptr failed;
    const void* caller_bottom = nullptr;
    std::size_t caller_size = 0;
};

void work_on_stack(void* on) {
    Switch& s = *static_cast<Switch*>(on);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(nullptr, &s.caller_bottom, &s.caller_size);
#endif
    try {
        (*s.work)();
    } catch (...) {
        s.failed = std::current_exception();
    }
#if defined(__SANITIZE_ADDRESS__)
    // The stack ends with the work: its fake frames go with it.
    __sanitizer_start_switch_fiber(nullptr, s.caller_bottom, s.caller_size);
#endif
}

} // namespace

#if defined(__x86_64__)
// velk_call_on_stack(arg, fn, top): calls fn(arg) with the stack pointer at `top`, and returns
// on the caller's stack. The frame pointer keeps the caller's stack pointer, and tells an
// unwinder where the caller's frame is.
extern "C" void velk_call_on_stack(void* arg, void (*fn)(void*), void* top);
asm(R"(
    .text
    .p2align 4
    .type velk_call_on_stack, @function
velk_call_on_stack:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    movq %rdx, %rsp
    callq *%rsi
    movq %rbp, %rsp
    popq %rbp
    .cfi_def_cfa %rsp, 8
    retq
    .cfi_endproc
    .size velk_call_on_stack, .-velk_call_on_stack
)");
#endif

void run_on_stack(std::size_t bytes, const std::function<void()>& work) {
    auto on_thread = [&] {
        StackThread thread(bytes, [&work] { work(); });
        thread.join();
    };
#if defined(__x86_64__)
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t room = (bytes + page - 1) / page * page;
    // One page below the stack is left inaccessible, so that running past its end faults.
    void* base = ::mmap(nullptr, room + page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) {
        on_thread();
        return;
    }
    struct Unmap {
        void* base;
        std::size_t size;
        ~Unmap() { ::munmap(base, size); }
    } unmap{base, room + page};
    if (::mprotect(base, page, PROT_NONE) != 0) {
        on_thread();
        return;
    }
    char* stack = static_cast<char*>(base) + page;
    Switch s;
    s.work = &work;
#if defined(__SANITIZE_ADDRESS__)
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, stack, room);
#endif
    velk_call_on_stack(&s, work_on_stack, stack + room);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
    if (s.failed) {
        std::rethrow_exception(s.failed);
    }
#else
    on_thread();
#endif
}

std::size_t usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace velk::support
