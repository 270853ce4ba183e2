/*
 * Splits a name at each "::" into a last part and an optional scope, copied out of the caller's
 * text, and writes them back scope first.
 */
#include "ulvo/types/ident.h"

#include <vector>

namespace ulvo {

ScopedIdent ScopedIdent::from(std::string_view text) {
    std::vector<std::string_view> parts;
    while (true) {
        auto at = text.find("::");
        if (at == std::string_view::npos) {
            parts.push_back(text);
            break;
        }
        parts.push_back(text.substr(0, at));
        // Skips both colons, so a closing separator leaves an empty last part: "a::" gives the
        // scope "a" and an empty name.
        text.remove_prefix(at + 2);
    }
    if (parts.size() == 1) {
        return {std::string(parts[0]), std::nullopt};
    }
    if (parts.size() == 2) {
        return {std::string(parts[1]), std::string(parts[0])};
    }
    // Deeper paths keep the whole path as scope.
    std::string scope;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) {
            scope += "::";
        }
        scope += parts[i];
    }
    return {std::string(parts.back()), std::move(scope)};
}

void ScopedIdent::append_to(std::string& out) const {
    if (scope) {
        out += *scope;
        out += "::";
    }
    out += name;
}

std::string ScopedIdent::to_string() const {
    std::string out;
    append_to(out);
    return out;
}

} // namespace ulvo
