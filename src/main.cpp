#include <exception>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "src/cli.h"
#include "src/commands.h"
#include "support/fatal.h"
#include "support/log/log.h"

namespace {

int main_body(int argc, char** argv) {
    velk::log::install();
    velk::cli::Cli cli = velk::cli::Cli::parse(argc, argv);
    return velk::cli::dispatch(cli.command);
}

} // namespace

int main(int argc, char** argv) {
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
