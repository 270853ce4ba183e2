/*
 * Builds the shell's console texts by setting colour codes around fixed wording. The format
 * functions return a string for the caller to place, while the others write straight to the stream
 * they are given. Each coloured stretch is closed with RESET, so the colour does not run into
 * later output. The codes are written unconditionally; a caller that wants plain text has to deal
 * with that itself.
 */
#include "velklab/src/utils_printer.h"

#include "velklab/aesthetics/colours.h"

namespace velklab {

using namespace aesthetics;

namespace {

constexpr std::string_view kRule = "================================================";

// In a raw string the line breaks and leading spaces are printed as they stand, so indenting these
// lines would shift the logo. It has no final line feed; the banner adds one.
constexpr std::string_view kLogo = R"( __   __ ___  _     _  __ _       _    ___
 \ \ / /| __|| |   | |/ /| |     /_\  | _ )
  \ V / | _| | |__ | ' < | |__  / _ \ | _ \
   \_/  |___||____||_|\_\|____|/_/ \_\|___/)";

// The parts are copied into the result, so the views need to live only until the call returns.
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto p : parts) {
        out.append(p);
    }
    return out;
}

} // namespace

std::string format_prompt() {
    return cat({YELLOW, ">>> ", RESET});
}

// RESET comes before the text, so only the label is red.
std::string format_router_errors(std::string_view text) {
    return cat({RED, "error: ", RESET, text});
}

void parse_router_errors(std::string_view text, std::ostream& err) {
    err << format_router_errors(text) << '\n';
}

void error_saving_history(std::ostream& err) {
    err << RED << "error: saving history" << RESET << '\n';
}

void error_creating_history_file(std::ostream& err) {
    err << RED << "Error creating directories for history file." << RESET << '\n';
}

void no_script_exist_by_name(std::string_view name, std::ostream& err) {
    err << RED << "error: no script exist by name " << name << RESET << '\n';
}

void environment_daemon_unavailable(std::string_view name, std::ostream& err) {
    err << "environment " << RED << '`' << name << '`' << RESET << " unavailable\n";
}

void banner(std::string_view environment, const PersistenceStatus& status, std::ostream& out) {
    out << BROWN << kRule << '\n' << kLogo << '\n' << kRule << RESET << '\n';
    out << "environment: " << GREEN << environment << RESET << '\n';
    if (std::holds_alternative<PersistenceStatus::Disabled>(status.value)) {
        out << "persistence: " << YELLOW << "disabled" << RESET << '\n';
    } else if (auto* restored = std::get_if<PersistenceStatus::Restored>(&status.value)) {
        out << "persistence: " << GREEN << "enabled" << RESET << " (restored snapshot from " << BLUE
            << restored->label << RESET << ")\n";
    } else {
        // This branch takes whatever is neither Disabled nor Restored, today just NewSession.
        // Another alternative added to the variant would be announced as a new session until it
        // gets its own branch.
        out << "persistence: " << GREEN << "enabled" << RESET << " (new session)\n";
    }
    out << "documentation: " << GREEN << "https://velklang.dev/docs/lab" << RESET << '\n';
    out << "starting " << BROWN << "velklab" << RESET << " repl ... (use ctrl-c to stop)\n";
    out << BROWN << kRule << RESET << '\n';
}

std::string format_completer_user(std::string_view name) {
    return cat({"[", BLUE, name, RESET, "]"});
}

std::string format_completer_logic(std::string_view name) {
    return cat({BROWN, name, RESET});
}

} // namespace velklab
