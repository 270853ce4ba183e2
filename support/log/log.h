#pragma once

// The tool's logging: one process-wide sink with the tool's line format and an
// environment-driven filter by target ("velk", "velk::testing", "velklab::velklab", ...).
//
//   velk::log::logger("velk::testing")->debug("ran {} calls", n);
//
// spdlog's default logger is the "velk" target, so `spdlog::info(...)` logs there.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>

#include "support/unicode.h"

namespace spdlog {
class logger;
}

namespace velk::log {

inline constexpr const char* kFilterVariable = "VELK_LOG";
inline constexpr const char* kStyleVariable = "VELK_LOG_STYLE";

/// One directive of the filter: a target prefix (empty for all) and the highest level shown.
struct Directive {
    std::string target;
    spdlog::level::level_enum level;
    bool operator==(const Directive&) const = default;
};

/// A parsed filter text: comma-separated `level`, `target` or `target=level` directives.
/// Unreadable directives are skipped. The longest matching target prefix decides.
class Filter {
public:
    static Filter parse(std::string_view text);
    /// The lowest level that passes for the target (`off` when nothing matches).
    spdlog::level::level_enum level_for(std::string_view target) const;
    const std::vector<Directive>& directives() const { return directives_; }

private:
    std::vector<Directive> directives_;
};

/// Whether the tool's lines on the output `fd` carry colour: `always`, `never`, or by default
/// only when `fd` is a terminal and NO_COLOR is not set.
bool colour_from_environment(int fd);
/// The same for log lines, which decide by standard error.
bool colour_from_environment();

/// Log lines from now on carry no colour, whatever the environment says.
void disable_colour();

/// Sets the filter variable to "info" when it is absent or not valid UTF-8, then builds and
/// installs the process-wide logger. Later calls do nothing.
void install();

/// The logger of a target; created on first use with the installed sink and filter.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

/// Logs a line whose text is finished later, at the time of this call and in its place: the
/// text is taken (waiting for it) before the next line any logger of the process sink writes,
/// or by `settle`. Through a logger with other sinks, or below its level, the text is taken
/// and logged at once. One line is held at a time; holding another settles the first.
void log_later(const std::shared_ptr<spdlog::logger>& logger, spdlog::level::level_enum level,
               std::function<std::string()> text);

/// While one lives, the lines this thread logs through the tool's sink are counted instead of
/// written: a step tried ahead, whose lines would come twice or out of place, stays silent.
class Quiet {
public:
    Quiet();
    ~Quiet();
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
    /// The lines held back since this one began.
    std::size_t dropped() const;

private:
    std::size_t start_;
};

/// Writes the line that `log_later` holds, if any.
void settle();

/// Renders one line as the tool prints it, without the line feed.
std::string format_line(spdlog::level::level_enum level, std::string_view message, bool colour,
                        std::string_view local_time);

using velk::support::is_valid_utf8;

} // namespace velk::log
