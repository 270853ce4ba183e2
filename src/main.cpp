#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "src/cli.h"
#include "src/commands.h"
#include "support/fatal.h"
#include "support/log/log.h"

namespace {

// A compile builds and drops large vectors; served from the heap, kept when freed and grown
// in large steps, their pages are faulted in once instead of on every growth.
void tune_allocator() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20); // the largest the allocator takes
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
}

#if !defined(__SANITIZE_ADDRESS__)
// A page fault costs far more than the zeroing of its page, and a compile touches some hundred
// megabytes of heap once. So the heap's first stretch is taken from the kernel in one step and
// marked for transparent huge pages, which a kernel whose policy is "madvise" gives only to
// memory that asks for them; the allocator then hands it out as usual. Left untouched, it
// costs address space only. Kept below the trim threshold, so that it is never given back.
void reserve_huge_heap() {
    constexpr std::size_t kStretch = std::size_t{384} << 20;
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    mallopt(M_TOP_PAD, kStretch);
    void* probe = malloc(std::size_t{1} << 20); // more than the heap has left: it grows
    mallopt(M_TOP_PAD, 16 << 20);
    if (probe == nullptr) {
        return;
    }
    const auto begin = (reinterpret_cast<std::uintptr_t>(probe) + kHuge - 1) & ~(kHuge - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHuge - 1);
    free(probe);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}
#else
void reserve_huge_heap() {} // the sanitizer's allocator keeps a heap of its own
#endif


// The runtime's worker threads, which serve the I/O and timers of tasks handed to them. The
// tool hands them none, so they start with the first work that reaches them: until then the
// process has one thread, and reference counts are kept without atomic operations.
class Workers {
public:
    explicit Workers(unsigned threads) : threads_(threads), context_(static_cast<int>(threads)) {}
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() { join(); }

    // Where work for the workers goes; the first request starts them.
    asio::io_context::executor_type executor() {
        std::call_once(started_, [this] {
            guard_.emplace(context_.get_executor());
            for (unsigned i = 0; i < threads_; ++i) {
                running_.emplace_back([this] { context_.run(); });
            }
        });
        return context_.get_executor();
    }
    // Waits for the work handed to them, if any, to end.
    void join() {
        guard_.reset();
        for (std::thread& t : running_) {
            t.join();
        }
        running_.clear();
    }

private:
    unsigned threads_;
    asio::io_context context_;
    std::once_flag started_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::vector<std::thread> running_;
};

int main_body(int argc, char** argv) {
    velk::log::install();
    velk::cli::Cli cli = velk::cli::Cli::parse(argc, argv);
    return velk::cli::dispatch(cli.command);
}

} // namespace

int main(int argc, char** argv) {
    tune_allocator();
    reserve_huge_heap();
    // Worker threads serve I/O and timers; the main body runs as one task on this thread.
    std::unique_ptr<Workers> workers;
    std::unique_ptr<asio::io_context> main_task;
    try {
        workers = std::make_unique<Workers>(std::max(1u, std::thread::hardware_concurrency()));
        main_task = std::make_unique<asio::io_context>(1);
    } catch (const std::exception& e) {
        velk::support::fatal(std::string("Failed building the Runtime: ") + e.what());
    }
    int status = 0;
    asio::post(*main_task, [&] { status = main_body(argc, argv); });
    main_task->run();
    workers->join();
    return status;
}
