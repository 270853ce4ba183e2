#pragma once

// Whole programs run from a benchmark, each with its standard output and its own peak resident
// set. A program that measures a child's memory starts the launcher as it loads (see below).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velk::bench {

struct ChildRun {
    bool ok = false;
    std::int64_t max_rss_kb = 0;
    std::string out;
};

// Runs a program in `dir`, its standard output captured, and waits for it.
inline ChildRun start_and_wait(const std::filesystem::path& dir,
                               const std::vector<std::string>& argv) {
    ChildRun run;
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        return run;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[1], 1);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        if (::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) {
        run.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.max_rss_kb = usage.ru_maxrss;
    return run;
}

inline bool write_all(int fd, const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n <= 0) {
            return false;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool read_all(int fd, void* data, std::size_t size) {
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n <= 0) {
            return false;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool write_text(int fd, const std::string& text) {
    const std::uint64_t size = text.size();
    return write_all(fd, &size, sizeof size) && write_all(fd, text.data(), text.size());
}

inline bool read_text(int fd, std::string& text) {
    std::uint64_t size = 0;
    if (!read_all(fd, &size, sizeof size)) {
        return false;
    }
    text.resize(size);
    return read_all(fd, text.data(), text.size());
}

// Starts the measured programs from a small process forked while this one is still small: a
// child's peak resident set counts the pages it was forked with, and a fork of this process
// would bring along the project texts and all that the in-process rows have touched.
class Launcher {
public:
    static Launcher& instance() {
        static Launcher launcher;
        return launcher;
    }

    ChildRun run(const std::filesystem::path& dir, const std::vector<std::string>& argv) {
        if (requests_ < 0) {
            return start_and_wait(dir, argv);
        }
        ChildRun run;
        const std::uint64_t count = argv.size();
        bool sent =
            write_text(requests_, dir.string()) && write_all(requests_, &count, sizeof count);
        for (const auto& a : argv) {
            sent = sent && write_text(requests_, a);
        }
        if (!sent || !read_all(replies_, &run.ok, sizeof run.ok) ||
            !read_all(replies_, &run.max_rss_kb, sizeof run.max_rss_kb) ||
            !read_text(replies_, run.out)) {
            return ChildRun{};
        }
        return run;
    }

private:
    Launcher() {
        int to[2];
        int from[2];
        if (::pipe(to) != 0) {
            return;
        }
        if (::pipe(from) != 0) {
            ::close(to[0]);
            ::close(to[1]);
            return;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(to[1]);
            ::close(from[0]);
            serve(to[0], from[1]);
            ::_exit(0);
        }
        ::close(to[0]);
        ::close(from[1]);
        if (pid < 0) {
            ::close(to[1]);
            ::close(from[0]);
            return;
        }
        requests_ = to[1];
        replies_ = from[0];
    }

    // Runs each request until this process closes its end.
    static void serve(int requests, int replies) {
        std::string dir;
        while (read_text(requests, dir)) {
            std::uint64_t count = 0;
            if (!read_all(requests, &count, sizeof count)) {
                return;
            }
            std::vector<std::string> argv(count);
            for (auto& a : argv) {
                if (!read_text(requests, a)) {
                    return;
                }
            }
            const ChildRun run = start_and_wait(dir, argv);
            if (!write_all(replies, &run.ok, sizeof run.ok) ||
                !write_all(replies, &run.max_rss_kb, sizeof run.max_rss_kb) ||
                !write_text(replies, run.out)) {
                return;
            }
        }
    }

    int requests_ = -1;
    int replies_ = -1;
};

inline ChildRun run_child(const std::filesystem::path& dir, const std::vector<std::string>& argv) {
    return Launcher::instance().run(dir, argv);
}

} // namespace velk::bench
