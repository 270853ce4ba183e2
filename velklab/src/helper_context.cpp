/*
 * Turns the text before the cursor into candidates through a chain of cases, where the first that
 * fits decides: a slash, a command that takes names, then a prefix of a command word. Names come
 * from the lists last given to `update`, empty until then, and `complete` only reads them.
 */
#include "velklab/src/helper_context.h"

#include <algorithm>

#include "velklab/src/utils_printer.h"

namespace velklab {

HelperContext::HelperContext()
    : commands_{"compile", "invoke", "deploy", "enlist", "get", "wipe"} {}

void HelperContext::update(std::vector<std::string> logics, std::vector<std::string> users) {
    logics_ = std::move(logics);
    users_ = std::move(users);
}

Completion HelperContext::complete(std::string_view full, std::size_t cursor) const {
    const std::string_view line = full.substr(0, std::min(cursor, full.size()));
    // Clamped to the text's length, so the subtractions from it below cannot wrap.
    cursor = line.size();
    const auto blank = line.find(' ');
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);

    Completion out;
    if (line.find('/') != std::string_view::npos) {
        out.start = cursor;
        out.file_names = true;
        return out;
    }
    const bool logic_only =
        line.starts_with("deploy") || line.starts_with("invoke") || line.starts_with("enlist");
    const bool any_name = line.starts_with("wipe") || line.starts_with("get");
    if (logic_only || any_name) {
        // Only the text after the first space is replaced: "get al" with the cursor at 6 gives 4.
        // Without a space `rest` is empty, so all names match and are inserted at the cursor.
        out.start = cursor - rest.size();
        for (const auto& name : logics_) {
            if (!name.starts_with(rest)) {
                continue;
            }
            const bool user =
                !logic_only && std::find(users_.begin(), users_.end(), name) != users_.end();
            out.candidates.push_back(
                {user ? format_completer_user(name) : format_completer_logic(name), name});
        }
        if (any_name) {
            for (const auto& name : users_) {
                if (name.starts_with(rest)) {
                    out.candidates.push_back({format_completer_user(name), name});
                }
            }
        }
        return out;
    }
    for (const auto& word : commands_) {
        if (word.starts_with(line)) {
            out.candidates.push_back({word, word});
        }
    }
    // With matches this is 0, as a command word replaces the whole line; an empty line offers them
    // all.
    out.start = out.candidates.empty() ? cursor : cursor - line.size();
    return out;
}

} // namespace velklab
