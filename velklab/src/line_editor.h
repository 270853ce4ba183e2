#pragma once

// The shell's line editor: reads one line with a prompt, keeps a history and asks the
// completion helper. The terminal binding is GNU readline, other input is read as plain
// lines; tests script their own.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace velklab {

class HelperContext;

struct ReadResult {
    enum class Kind { Line, Interrupted, End, Error };
    Kind kind = Kind::Line;
    /// The line read, or the error's text.
    std::string text;
};

class LineEditor {
public:
    virtual ~LineEditor() = default;
    /// The prompt may hold colour codes.
    virtual ReadResult read_line(std::string_view prompt) = 0;
    virtual void history_add(std::string_view line) = 0;
    virtual tl::expected<void, std::string> history_load(const std::filesystem::path& file) = 0;
    virtual tl::expected<void, std::string> history_save(const std::filesystem::path& file) = 0;
    virtual void history_limit(std::size_t entries) = 0;
    /// The helper asked on completion; it outlives its use here.
    virtual void set_helper(const HelperContext* helper) = 0;
};

// Only one editor may exist at a time.

/// The readline binding on the process's terminal.
tl::expected<std::unique_ptr<LineEditor>, std::string> make_readline_editor();

/// Plain lines from `input`, with the prompt written to `out`: no key bindings, no completion.
tl::expected<std::unique_ptr<LineEditor>, std::string> make_plain_editor(int input = 0,
                                                                         std::FILE* out = stdout);

/// Readline when standard input is a terminal, else plain lines.
tl::expected<std::unique_ptr<LineEditor>, std::string> make_line_editor();

} // namespace velklab
