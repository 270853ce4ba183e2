#pragma once

// Runs a piece of a test that must not wait on a FIFO, with a bound on its time.

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace velk::support::testing {

/// Whether `body` ended within `bound`. If it still waits then, each FIFO is opened for
/// reading and writing, which ends a wait in its open, and the body is awaited.
inline bool ends_without_waiting(const std::vector<std::filesystem::path>& fifos,
                                 const std::function<void()>& body,
                                 std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    auto done = std::async(std::launch::async, body);
    if (done.wait_for(bound) == std::future_status::ready) {
        done.get();
        return true;
    }
    std::vector<int> held;
    for (const auto& fifo : fifos) {
        held.push_back(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int fd : held) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    done.get();
    return false;
}

} // namespace velk::support::testing
