#include "src/brax_commands.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
#include <unistd.h>

#include "compiler/velkbrax/rw/file_rw.h"
#include "compiler/velkbrax/utf8.h"
#include "compiler/velkbrax/velkbrax.h"
#include "src/build_info.h"
#include "support/fatal.h"

extern char** environ;

namespace velk::cli {
namespace {

int init(const std::string& name, bool overwrite, bool package) {
    auto manifest = velkbrax::VelkBrax::new_(name, package);
    if (!manifest) {
        spdlog::error("Error creating velk.brax file: {}", manifest.error().to_string());
        return 1;
    }
    manifest->set_ulvo_version(build_info::kEngineVersion);
    velkbrax::VelkbraxFileRW store;
    if (auto written = manifest->write(store, overwrite); !written) {
        spdlog::error("Error creating velk.brax file: {}", written.error().to_string());
        return 1;
    }
    return 0;
}

struct Output {
    bool success = false;
    std::string out;
    std::string err;
};

// Runs `/bin/sh -c command` in the current folder with standard input closed off, capturing
// both output streams. Both pipes are drained together so a chatty child cannot block on one.
Output run_shell(const std::string& command) {
    // An argument ends at its first NUL byte; running the part before it is never right.
    if (command.find('\0') != std::string::npos) {
        support::fatal(std::string("failed to execute process: ") + std::strerror(EINVAL) +
                       " (the script text holds a NUL byte)");
    }
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        support::fatal(std::string("failed to execute process: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    char sh[] = "/bin/sh";
    char dash_c[] = "-c";
    std::string text = command;
    char* argv[] = {sh, dash_c, text.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, sh, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        support::fatal(std::string("failed to execute process: ") + std::strerror(rc));
    }
    Output result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& p : fds) {
        if (p.fd >= 0) {
            ::close(p.fd);
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.success = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

} // namespace

int brax_init(const std::string& name, bool overwrite) {
    return init(name, overwrite, false);
}

int brax_init_package(const std::string& name, bool overwrite) {
    return init(name, overwrite, true);
}

int brax_run(const std::string& script) {
    velkbrax::VelkbraxFileRW store;
    auto manifest = velkbrax::VelkBrax::read(store, velkbrax::velk_brax_path(""));
    if (!manifest) {
        std::cerr << "Failed to read velkbrax scripts: " << manifest.error().to_string() << "\n";
        return 1;
    }
    if (!manifest->scripts) {
        return 0;
    }
    const auto found = manifest->scripts->find(script);
    if (found == manifest->scripts->end()) {
        std::cerr << "No scripts exist\n";
        return 1;
    }
    // The manifest was read from the current folder, which is the project folder; its path
    // text may not name it when the folder's name is not UTF-8.
    const Output output = run_shell(found->second);
    std::cout << velkbrax::to_utf8_lossy(output.out) << "\n" << std::flush;
    if (!output.success) {
        std::cerr << "Failed to execute script: " << found->second << "\n"
                  << "Stderr: " << velkbrax::to_utf8_lossy(output.err) << "\n"
                  << std::flush;
        return 1;
    }
    return 0;
}

} // namespace velk::cli
