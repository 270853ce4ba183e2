#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ulvo {

// An optionally scoped name, as class, event and interface types are named.
struct ScopedIdent {
    std::string name;
    std::optional<std::string> scope;

    // Splits on "::"; see the cases in ident.cpp.
    static ScopedIdent from(std::string_view text);

    bool operator==(const ScopedIdent&) const = default;

    std::string to_string() const;
    void append_to(std::string& out) const;
};

} // namespace ulvo
