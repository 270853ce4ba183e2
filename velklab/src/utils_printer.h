#pragma once

// The lab shell's fixed console texts.

#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace velklab {

/// The outcome of a start's restore step.
struct PersistenceStatus {
    struct Disabled {
        bool operator==(const Disabled&) const = default;
    };
    struct NewSession {
        bool operator==(const NewSession&) const = default;
    };
    struct Restored {
        std::string label;
        bool operator==(const Restored&) const = default;
    };
    std::variant<Disabled, NewSession, Restored> value;
    bool operator==(const PersistenceStatus&) const = default;
};

/// Yellow ">>> ".
std::string format_prompt();
/// Red "error: " and the text, no line end.
std::string format_router_errors(std::string_view text);
/// The same with a line feed, to standard error.
void parse_router_errors(std::string_view text, std::ostream& err);
void error_saving_history(std::ostream& err);
void error_creating_history_file(std::ostream& err);
void no_script_exist_by_name(std::string_view name, std::ostream& err);
void environment_daemon_unavailable(std::string_view name, std::ostream& err);
void banner(std::string_view environment, const PersistenceStatus& status, std::ostream& out);

/// "[" blue name reset "]".
std::string format_completer_user(std::string_view name);
/// Brown name reset.
std::string format_completer_logic(std::string_view name);

} // namespace velklab
