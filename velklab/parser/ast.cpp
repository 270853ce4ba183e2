/*
 * Converts access levels from and to text, and renders commands and participant lists for output;
 * the debug forms are left to velk::ast::debug.
 */
#include "velklab/parser/ast.h"

#include "parser/ast/forms.h"
#include "support/json_writer.h"

namespace velklab {

tl::expected<AccessLevel, std::string> AccessLevel::try_from(std::string_view text) {
    if (text == "write") {
        return AccessLevel{Write{}};
    }
    if (text == "read") {
        return AccessLevel{Read{}};
    }
    if (text == "none") {
        return AccessLevel{None{}};
    }
    return tl::unexpected("invalid access level: " + std::string(text));
}

std::string_view AccessLevel::text() const {
    // Indexed by the variant's alternative, so the order must follow Write, Read, None in
    // AccessLevel: Read has index 1 and gives "read".
    static constexpr std::string_view texts[] = {"write", "read", "none"};
    return texts[value.index()];
}

std::string debug(const Cmd& cmd) {
    return velk::ast::debug(cmd);
}

std::string debug(const Located<Cmd>& cmd) {
    return velk::ast::debug(cmd);
}

std::string participants_json(const std::vector<Participant>& participants) {
    std::string out;
    velk::support::JsonWriter w(out);
    w.begin_array();
    for (const auto& [name, level] : participants) {
        w.begin_array();
        w.string(name);
        if (level) {
            w.string(level->text());
        } else {
            // A missing level is written as null, so an entry keeps its two elements.
            w.null();
        }
        w.end_array();
    }
    w.end_array();
    return out;
}

} // namespace velklab
