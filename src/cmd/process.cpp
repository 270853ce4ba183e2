#include "src/cmd/process.h"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velk::cmd {
namespace {

std::error_code last_error(int code = errno) {
    return {code, std::system_category()};
}

// Both pipes are drained together so a chatty child cannot block on either.
void drain(int out_fd, int err_fd, Captured& result) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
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
}

// Two pipes for a child's output streams; both ends are closed on exec.
tl::expected<std::array<int, 4>, std::error_code> output_pipes() {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        return tl::unexpected(last_error());
    }
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        const std::error_code e = last_error();
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return tl::unexpected(e);
    }
    return std::array<int, 4>{out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]};
}

} // namespace

int wait_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return 255;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
}

tl::expected<Captured, std::error_code> run_captured(const std::string& program,
                                                     const std::vector<std::string>& args) {
    auto pipes = output_pipes();
    if (!pipes) {
        return tl::unexpected(pipes.error());
    }
    const auto [out_read, out_write, err_read, err_write] = *pipes;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_write, 1);
    posix_spawn_file_actions_adddup2(&actions, err_write, 2);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_write);
    ::close(err_write);
    if (rc != 0) {
        ::close(out_read);
        ::close(err_read);
        return tl::unexpected(last_error(rc));
    }
    Captured result;
    drain(out_read, err_read, result);
    result.status = wait_status(pid);
    return result;
}

tl::expected<Captured, std::error_code> run_captured(const std::function<int()>& body) {
    auto pipes = output_pipes();
    if (!pipes) {
        return tl::unexpected(pipes.error());
    }
    const auto [out_read, out_write, err_read, err_write] = *pipes;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(null, 0);
        ::dup2(out_write, 1);
        ::dup2(err_write, 2);
        ::_exit(body());
    }
    const std::error_code fork_error = last_error();
    ::close(out_write);
    ::close(err_write);
    if (pid < 0) {
        ::close(out_read);
        ::close(err_read);
        return tl::unexpected(fork_error);
    }
    Captured result;
    drain(out_read, err_read, result);
    result.status = wait_status(pid);
    return result;
}

} // namespace velk::cmd
