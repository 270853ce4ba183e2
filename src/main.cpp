#include <cstdint>
#include <cstdlib>
#include <exception>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "src/cli.h"
#include "src/commands.h"
#include "support/fatal.h"
#include "support/keep.h"
#include "support/log/log.h"

namespace {

int main_body(int argc, char** argv) {
    velk::log::install();
    velk::support::set_keep_until_exit(true); // the process ends with the command
    velk::cli::Cli cli = velk::cli::Cli::parse(argc, argv);
    return velk::cli::dispatch(cli.command);
}

} // namespace

int main(int argc, char** argv) {
    // The workers' context serves I/O and timers with one thread per core once tasks are handed
    // to it. The tool hands it none, so no worker thread is started, and until a compile starts
    // its thread of its own, reference counts are kept without atomic operations. The main body
    // runs as one task on this thread.
    std::unique_ptr<asio::io_context> workers;
    std::unique_ptr<asio::io_context> main_task;
    try {
        workers = std::make_unique<asio::io_context>(
            static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
        main_task = std::make_unique<asio::io_context>(1);
    } catch (const std::exception& e) {
        velk::support::fatal(std::string("Failed building the Runtime: ") + e.what());
    }
    int status = 0;
    asio::post(*main_task, [&] { status = main_body(argc, argv); });
    main_task->run();
    return status;
}
