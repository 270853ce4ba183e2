#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::cmd {

/// The interpreter's variables. Names compare without regard to ASCII case, as the
/// interpreter's do; an exact spelling is preferred where the host holds two.
class Environment {
public:
    /// The variables of a NULL-terminated `NAME=value` array (as `environ`).
    static Environment from(char** entries);

    const std::string* find(std::string_view name) const;
    /// Replaces an existing variable's value under its existing spelling, else adds it.
    void set(std::string_view name, std::string_view value);
    void remove(std::string_view name);

    /// Variables whose name starts with `prefix`, ordered by name without regard to case.
    std::vector<std::pair<std::string, std::string>> with_prefix(std::string_view prefix) const;

    /// `NAME=value` texts for a child process.
    std::vector<std::string> entries() const;

private:
    std::vector<std::pair<std::string, std::string>> vars_;
};

bool equal_ignoring_case(std::string_view a, std::string_view b);

} // namespace velk::cmd
