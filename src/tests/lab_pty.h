#pragma once

// Runs a program on a pseudo-terminal, so it meets a real line editor: type lines, send
// control characters, and read what the terminal showed.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velk_e2e {

class Pty {
public:
    /// `env` holds NAME=value entries added to the inherited environment, from which the
    /// log and colour settings are removed first.
    Pty(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& env, const std::filesystem::path& cwd) {
        winsize ws{24, 200, 0, 0};
        pid_ = ::forkpty(&fd_, nullptr, nullptr, &ws);
        if (pid_ < 0) {
            failure_ = unavailable(errno);
            fd_ = -1;
            return;
        }
        if (pid_ == 0) {
            if (::chdir(cwd.c_str()) != 0) {
                ::_exit(127);
            }
            for (const char* name : {"VELK_LOG", "VELK_LOG_STYLE", "NO_COLOR", "INPUTRC"}) {
                ::unsetenv(name);
            }
            for (const auto& e : env) {
                ::putenv(const_cast<char*>(e.c_str()));
            }
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~Pty() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool started() const { return pid_ > 0; }
    /// Why the program did not start; empty once it has.
    const std::string& failure() const { return failure_; }

    /// Empty when a pseudo-terminal opens here, else a message that says none can be had.
    static std::string check_available() {
        int master = -1;
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            return unavailable(errno);
        }
        ::close(master);
        ::close(slave);
        return {};
    }

    void send(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
            if (n <= 0) {
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }

    /// Reads until the text has shown `marker` after the last mark, or the time is up;
    /// true when the marker showed.
    bool wait_for(const std::string& marker, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (screen_.find(marker, mark_) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) {
                return false;
            }
        }
        mark_ = screen_.find(marker, mark_) + marker.size();
        return true;
    }

    /// Reads to the end of output and gives the exit status of the program; a program still
    /// running when the time is up is killed and gives -1.
    int finish(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        bool ended = false;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            if (!read_some(static_cast<int>(left.count()))) {
                ended = eof_;
                break;
            }
        }
        if (pid_ <= 0) {
            return -1;
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
        }
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_) {
            reaped_ = true;
        }
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& screen() const { return screen_; }

private:
    static std::string unavailable(int error) {
        return std::string("no pseudo-terminal can be opened (") + std::strerror(error) +
               "); the terminal tests need one (is /dev/pts mounted?)";
    }

    bool read_some(int timeout_ms) {
        if (fd_ < 0) {
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) {
            return false;
        }
        char buf[4096];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) {
            eof_ = true; // EIO once the program has ended
            return false;
        }
        screen_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    std::string failure_;
    pid_t pid_ = -1;
    int fd_ = -1;
    bool reaped_ = false;
    bool eof_ = false;
    std::string screen_;
    std::size_t mark_ = 0;
};

/// The screen as the program wrote it, without what the terminal adds: carriage returns,
/// control sequences (colours, redraws), readline's invisible-prompt marks, and the echo of
/// each typed line (with its line end) after its prompt, in typing order. A typed line whose
/// echo is missing is marked in the text, so a comparison shows it.
inline std::string terminal_text(const std::string& screen, const std::string& prompt,
                                 const std::vector<std::string>& typed) {
    static const std::regex added("\x1b\\[[0-9;?]*[ -/]*[@-~]|[\x01\x02\r]");
    std::string text = std::regex_replace(screen, added, "");
    std::size_t at = 0;
    for (const auto& line : typed) {
        const std::size_t p = text.find(prompt, at);
        if (p == std::string::npos) {
            break;
        }
        at = p + prompt.size();
        const std::string echo = line + "\n";
        if (text.compare(at, echo.size(), echo) == 0) {
            text.erase(at, echo.size());
        } else {
            const std::string mark = "[no echo of '" + line + "']";
            text.insert(at, mark);
            at += mark.size();
        }
    }
    return text;
}

} // namespace velk_e2e
