#pragma once

// The shell's line editor: reads one line with a prompt, keeps a history and asks the
// completion helper. The terminal binding is GNU readline; tests script their own.

#include <cstddef>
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

/// The readline binding on the process's terminal; only one may exist at a time.
tl::expected<std::unique_ptr<LineEditor>, std::string> make_readline_editor();

} // namespace velklab
