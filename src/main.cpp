#include <cstdint>
#include <cstdlib>
#include <exception>

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "src/cli.h"
#include "src/commands.h"
#include "support/fatal.h"
#include "support/keep.h"
#include "support/log/log.h"
#include "support/workers.h"

namespace {

int main_body(int argc, char** argv) {
    velk::log::install();
    velk::support::set_keep_until_exit(true); // the process ends with the command
    velk::cli::Cli cli = velk::cli::Cli::parse(argc, argv);
    return velk::cli::dispatch(cli.command);
}

} // namespace

int main(int argc, char** argv) {
    // The task runtime: the workers that every command shares its parallel steps out to,
    // started as the first is handed over, and the main body as one task on this thread.
    std::unique_ptr<asio::io_context> main_task;
    try {
        velk::support::workers();
        main_task = std::make_unique<asio::io_context>(1);
    } catch (const std::exception& e) {
        velk::support::fatal(std::string("Failed building the Runtime: ") + e.what());
    }
    int status = 0;
    asio::post(*main_task, [&] { status = main_body(argc, argv); });
    main_task->run();
    return status;
}
