#include <exception>
#include <thread>

#include <malloc.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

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

int main_body(int argc, char** argv) {
    velk::log::install();
    velk::cli::Cli cli = velk::cli::Cli::parse(argc, argv);
    return velk::cli::dispatch(cli.command);
}

} // namespace

int main(int argc, char** argv) {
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
