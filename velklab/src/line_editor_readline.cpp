// The line editor on GNU readline, through its callback interface so that Ctrl-C ends a read
// as interrupted instead of readline's own signal handling; and plain lines when the input is
// not a terminal.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// readline's headers need stdio first.
#include <readline/history.h>
#include <readline/readline.h>

#include "support/files.h"
#include "velklab/src/helper_context.h"
#include "velklab/src/line_editor.h"

namespace velklab {

namespace {

// The signal may reach any thread of the process, so it also writes to a pipe that the
// reading thread waits on beside its input.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
int g_wake[2] = {-1, -1};
std::atomic<bool> g_in_use{false};
const HelperContext* g_helper = nullptr;
std::vector<std::string> g_displays;

struct LineState {
    bool done = false;
    bool eof = false;
    std::string line;
};
LineState g_state;

void on_sigint(int) {
    g_interrupted = true;
    if (g_wake[1] >= 0) {
        const int saved = errno;
        [[maybe_unused]] const auto n = ::write(g_wake[1], "", 1);
        errno = saved;
    }
}

void on_line(char* line) {
    g_state.done = true;
    if (line == nullptr) {
        g_state.eof = true;
    } else {
        g_state.line = line;
        std::free(line);
    }
    rl_callback_handler_remove();
}

// Colour codes wrapped as invisible to readline's width count.
std::string readline_prompt(std::string_view prompt) {
    std::string out;
    for (std::size_t i = 0; i < prompt.size(); ++i) {
        if (prompt[i] == '\x1b') {
            const auto end = prompt.find('m', i);
            if (end != std::string_view::npos) {
                out.push_back(RL_PROMPT_START_IGNORE);
                out.append(prompt.substr(i, end - i + 1));
                out.push_back(RL_PROMPT_END_IGNORE);
                i = end;
                continue;
            }
        }
        out.push_back(prompt[i]);
    }
    return out;
}

char* dup(std::string_view s) {
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

// readline replaces its own word, from `start`; ours may begin earlier in the word, so
// each match carries the text between the two. A word of ours that begins before readline's
// (a name prefix holding a word-break character) cannot be shown and completes nothing.
char** attempted(const char*, int start, int) {
    if (g_helper == nullptr) {
        rl_attempted_completion_over = 1;
        return nullptr;
    }
    const std::string_view line(rl_line_buffer);
    const Completion c = g_helper->complete(line, static_cast<std::size_t>(rl_point));
    g_displays.clear();
    if (c.file_names) {
        return nullptr;
    }
    rl_attempted_completion_over = 1;
    rl_completion_suppress_append = 1;
    const auto rl_start = static_cast<std::size_t>(start);
    if (c.candidates.empty() || c.start < rl_start) {
        return nullptr;
    }
    const std::string_view lead = line.substr(rl_start, c.start - rl_start);
    std::vector<std::string> matches;
    for (const auto& cand : c.candidates) {
        matches.push_back(std::string(lead) + cand.replacement);
        g_displays.push_back(cand.display);
    }
    std::string common = matches.front();
    for (const auto& m : matches) {
        common.resize(std::mismatch(common.begin(), common.end(), m.begin(), m.end()).first -
                      common.begin());
    }
    char** out = static_cast<char**>(std::malloc((matches.size() + 2) * sizeof(char*)));
    out[0] = dup(matches.size() == 1 ? matches.front() : common);
    for (std::size_t i = 0; i < matches.size(); ++i) {
        out[i + 1] = dup(matches[i]);
    }
    out[matches.size() + 1] = nullptr;
    return out;
}

// Our candidates' own display texts, in their order, on one row: readline's columns would
// count their colour codes as width. File names keep readline's own listing.
void show_matches(char** matches, int count, int longest) {
    if (g_displays.empty()) {
        rl_display_match_list(matches, count, longest);
        rl_forced_update_display();
        return;
    }
    std::fputs("\n", rl_outstream);
    for (std::size_t i = 0; i < g_displays.size(); ++i) {
        std::fputs(g_displays[i].c_str(), rl_outstream);
        std::fputs(i + 1 < g_displays.size() ? "  " : "\n", rl_outstream);
    }
    rl_forced_update_display();
}

// What both editors share: Ctrl-C ends a read as interrupted, and readline's history list
// keeps the lines. Only one editor exists at a time.
class InterruptibleEditor : public LineEditor {
public:
    InterruptibleEditor() {
        struct sigaction sa {};
        sa.sa_handler = on_sigint;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // no restart: the wait for input ends
        if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            g_wake[0] = g_wake[1] = -1; // then only the reading thread's own signal wakes it
        }
        sigaction(SIGINT, &sa, &old_);
    }
    ~InterruptibleEditor() override {
        sigaction(SIGINT, &old_, nullptr);
        for (int& fd : g_wake) {
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
        }
        g_helper = nullptr;
        g_in_use = false;
    }
    InterruptibleEditor(const InterruptibleEditor&) = delete;
    InterruptibleEditor& operator=(const InterruptibleEditor&) = delete;

    void history_add(std::string_view line) override { add_history(std::string(line).c_str()); }

    // Only a regular file is history: readline would wait in its open on a FIFO or device.
    tl::expected<void, std::string> history_load(const std::filesystem::path& file) override {
        auto checked = velk::support::open_regular_file(file);
        if (!checked) {
            return tl::unexpected(std::move(checked.error()));
        }
        // Through the checked descriptor, so that the name cannot change under it.
        std::string through = "/proc/self/fd/" + std::to_string(checked->get());
        if (::access(through.c_str(), R_OK) != 0) {
            through = file.string();
        }
        if (int err = read_history(through.c_str()); err != 0) {
            return tl::unexpected(std::string(std::strerror(err)));
        }
        return {};
    }

    tl::expected<void, std::string> history_save(const std::filesystem::path& file) override {
        if (auto usable = velk::support::regular_or_absent(file); !usable) {
            return tl::unexpected(std::move(usable.error()));
        }
        if (int err = write_history(file.c_str()); err != 0) {
            return tl::unexpected(std::string(std::strerror(err)));
        }
        return {};
    }

    void history_limit(std::size_t entries) override { stifle_history(static_cast<int>(entries)); }

    void set_helper(const HelperContext* helper) override { g_helper = helper; }

protected:
    static void begin_read() {
        g_interrupted = false;
        drain_wake();
    }

    // Waits for input on `fd` or for Ctrl-C: whether input is ready, or the read's end.
    static std::optional<ReadResult> wait_for(int fd) {
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
            const int rc = ::poll(fds, g_wake[0] >= 0 ? 2 : 1, -1);
            if (g_interrupted) {
                drain_wake();
                return ReadResult{ReadResult::Kind::Interrupted, {}};
            }
            if (rc < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return ReadResult{ReadResult::Kind::Error, std::strerror(errno)};
            }
            if (fds[0].revents != 0) {
                return std::nullopt;
            }
        }
    }

private:
    static void drain_wake() {
        char buf[64];
        while (g_wake[0] >= 0 && ::read(g_wake[0], buf, sizeof buf) > 0) {
        }
    }

    struct sigaction old_ {};
};

// The terminal's editor, with key bindings, completion and the history list.
class ReadlineEditor final : public InterruptibleEditor {
public:
    ReadlineEditor() {
        rl_readline_name = "velklab";
        rl_catch_signals = 0;
        rl_catch_sigwinch = 0;
        rl_attempted_completion_function = attempted;
        rl_completion_display_matches_hook = show_matches;
        rl_sort_completion_matches = 0;
    }

    ReadResult read_line(std::string_view prompt) override {
        begin_read();
        g_state = {};
        const std::string shown = readline_prompt(prompt);
        rl_callback_handler_install(shown.c_str(), on_line);
        while (!g_state.done) {
            if (auto ended = wait_for(STDIN_FILENO)) {
                if (ended->kind == ReadResult::Kind::Interrupted) {
                    rl_free_line_state();
                    rl_callback_sigcleanup();
                    rl_callback_handler_remove();
                    std::fputs("\n", rl_outstream ? rl_outstream : stdout);
                } else {
                    rl_callback_handler_remove();
                }
                return std::move(*ended);
            }
            rl_callback_read_char();
        }
        if (g_state.eof) {
            return {ReadResult::Kind::End, {}};
        }
        return {ReadResult::Kind::Line, std::move(g_state.line)};
    }
};

// Input that is not a terminal: plain lines, each byte as it is, with no key bindings.
class PlainEditor final : public InterruptibleEditor {
public:
    PlainEditor(int input, std::FILE* out) : input_(input), out_(out) {}

    ReadResult read_line(std::string_view prompt) override {
        begin_read();
        std::fwrite(prompt.data(), 1, prompt.size(), out_);
        std::fflush(out_);
        for (;;) {
            if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return {ReadResult::Kind::Line, std::move(line)};
            }
            if (ended_) {
                // A last line without its line feed still counts.
                if (!pending_.empty()) {
                    return {ReadResult::Kind::Line, std::exchange(pending_, {})};
                }
                return {ReadResult::Kind::End, {}};
            }
            if (auto ended = wait_for(input_)) {
                if (ended->kind == ReadResult::Kind::Interrupted) {
                    std::fputs("\n", out_);
                }
                return std::move(*ended);
            }
            char buf[4096];
            const ssize_t n = ::read(input_, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                return {ReadResult::Kind::Error, std::strerror(errno)};
            }
            if (n == 0) {
                ended_ = true;
            }
            pending_.append(buf, static_cast<std::size_t>(n));
        }
    }

private:
    int input_;
    std::FILE* out_;
    std::string pending_;
    bool ended_ = false;
};

} // namespace

tl::expected<std::unique_ptr<LineEditor>, std::string> make_readline_editor() {
    if (g_in_use.exchange(true)) {
        return tl::unexpected(std::string("the line editor is already in use"));
    }
    return std::unique_ptr<LineEditor>(std::make_unique<ReadlineEditor>());
}

tl::expected<std::unique_ptr<LineEditor>, std::string> make_plain_editor(int input,
                                                                         std::FILE* out) {
    if (g_in_use.exchange(true)) {
        return tl::unexpected(std::string("the line editor is already in use"));
    }
    return std::unique_ptr<LineEditor>(std::make_unique<PlainEditor>(input, out));
}

tl::expected<std::unique_ptr<LineEditor>, std::string> make_line_editor() {
    return ::isatty(STDIN_FILENO) == 1 ? make_readline_editor() : make_plain_editor();
}

} // namespace velklab
