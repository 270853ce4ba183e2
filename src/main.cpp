#include <cstdlib>
#include <exception>
#include <fstream>
#include <thread>

#include <malloc.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "src/cli.h"
#include "src/commands.h"
#include "src/heap_restart.h"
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
void put_back_tunables(const std::optional<std::string>& value) {
    if (value) {
        setenv("GLIBC_TUNABLES", value->c_str(), 1);
    } else {
        unsetenv("GLIBC_TUNABLES");
    }
    unsetenv(velk::cli::kSavedTunables);
}

void restart_with_huge_pages(char** argv) {
    using namespace velk::cli;
    if (const char* saved = std::getenv(kSavedTunables)) {
        put_back_tunables(restored_tunables(saved));
        return;
    }
    std::string policy;
    std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"), policy);
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const auto plan = plan_heap_restart(tunables, std::getenv("LD_PRELOAD"), policy);
    if (!plan) {
        return;
    }
    const auto before = tunables ? std::optional<std::string>(tunables) : std::nullopt;
    setenv("GLIBC_TUNABLES", plan->tunables.c_str(), 1);
    setenv(kSavedTunables, plan->saved.c_str(), 1);
    execv("/proc/self/exe", argv);
    put_back_tunables(before); // not restarted: go on as started
}
#else
void restart_with_huge_pages(char**) {} // the sanitizer's allocator takes no such setting
#endif

int main_body(int argc, char** argv) {
    velk::log::install();
    velk::cli::Cli cli = velk::cli::Cli::parse(argc, argv);
    return velk::cli::dispatch(cli.command);
}

} // namespace

int main(int argc, char** argv) {
    restart_with_huge_pages(argv);
    tune_allocator();
    // Worker threads serve I/O and timers; the main body runs as one task on this thread.
    std::unique_ptr<asio::thread_pool> workers;
    std::unique_ptr<asio::io_context> main_task;
    try {
        workers =
            std::make_unique<asio::thread_pool>(std::max(1u, std::thread::hardware_concurrency()));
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
