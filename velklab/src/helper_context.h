#pragma once

// Completion of lab command lines: command words, then logic and user names after the
// commands that take them; a line holding "/" goes to the editor's file-name completion.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velklab {

struct Candidate {
    std::string display;
    std::string replacement;
    bool operator==(const Candidate&) const = default;
};

struct Completion {
    /// Byte offset where the replacement starts.
    std::size_t start = 0;
    std::vector<Candidate> candidates;
    /// The line is the editor's file-name completer's to complete.
    bool file_names = false;
    bool operator==(const Completion&) const = default;
};

class HelperContext {
public:
    HelperContext();

    /// Replaces both name lists.
    void update(std::vector<std::string> logics, std::vector<std::string> users);

    /// Completes the text before the cursor.
    Completion complete(std::string_view line, std::size_t cursor) const;

    const std::vector<std::string>& commands() const { return commands_; }
    const std::vector<std::string>& logics() const { return logics_; }
    const std::vector<std::string>& users() const { return users_; }

private:
    std::vector<std::string> commands_;
    std::vector<std::string> logics_;
    std::vector<std::string> users_;
};

} // namespace velklab
