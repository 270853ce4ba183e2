#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/cmd/environment.h"
#include "src/cmd/syntax.h"

namespace velk::cmd {

/// Runs command texts of the Windows command language on this system: built-ins in process,
/// other commands as children found through PATH. Output goes to the process's handles 1
/// and 2; the console here is a Linux one, so built-ins end their lines with "\n".
class Interpreter {
public:
    explicit Interpreter(Environment env) : env_(std::move(env)) {}

    /// Runs a text line by line (each line expanded, then parsed whole, then run) until it
    /// ends, `exit` runs or a line is refused; gives the status of the last command run.
    int run_text(std::string_view text);

    const Environment& environment() const { return env_; }

private:
    void run(const Node& node);
    void run_simple(const Simple& cmd);
    void run_if(const If& node);
    void run_list(const List& list);
    void run_pipeline(const Pipeline& pipe);
    void run_external(std::string_view word, std::string_view rest);

    void echo(std::string_view rest);
    void set(std::string_view rest);
    void change_folder(std::string_view rest);
    void exit(std::string_view rest);
    void type(std::string_view rest);

    std::optional<std::string> resolve(const std::string& name) const;

    Environment env_;
    int status_ = 0;
    bool echo_on_ = true;
    bool exiting_ = false;
};

/// The 8-bit exit status of a process for an interpreter status: statuses from 1 to 255 stay,
/// every other non-zero status becomes 255, so a failure never reads as success.
int exit_status(long status);

} // namespace velk::cmd
