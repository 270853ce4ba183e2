#pragma once

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/types.h>
#include <tl/expected.hpp>

namespace velk::cmd {

/// What a finished child wrote and how it ended.
struct Captured {
    int status = 0; // its exit status, or 128 plus the signal that ended it
    std::string out;
    std::string err;
};

/// Runs `program` (searched through PATH unless it holds a slash) with `args` as its
/// arguments after its name, standard input from the null device, both output streams
/// captured, and waits for it. The error is why the child could not be started.
tl::expected<Captured, std::error_code> run_captured(const std::string& program,
                                                     const std::vector<std::string>& args);

/// The same for a forked copy of this process that runs `body` and ends with the status it
/// returns, without the exit handlers of this process.
tl::expected<Captured, std::error_code> run_captured(const std::function<int()>& body);

/// Waits for a child and gives its status as `Captured::status` does.
int wait_status(pid_t pid);

} // namespace velk::cmd
