/*
 * Turns version texts into engine generations by a linear search of a fixed table, and turns
 * generations and errors back into text. Errors are variants printed through visitors: message()
 * shows versions by their runtime text, debug() by their variant name.
 */
#include "ulvo/version/version.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "support/unicode.h"

namespace ulvo {

namespace {

struct Accepted {
    std::string_view text;
    Version version;
};

// More than one text may map to a generation. The array size must equal the number of rows: with
// too few rows the rest would be filled with empty texts, and an empty input would then match one
// of them.
constexpr std::array<Accepted, 11> accepted{{
    {"0.3.2", Version::V0_3_2},
    {"0.4.0", Version::V0_4_0},
    {"0.5.0", Version::V0_5_0},
    {"0.6.0", Version::V0_6_0},
    {"0.6.1", Version::V0_6_0},
    {"0.7.0", Version::V0_6_0},
    {"0.7.1", Version::V0_6_0},
    {"0.8.0", Version::V0_8_0},
    {"0.8.1", Version::V0_8_0},
    {"0.8.2", Version::V0_8_0},
    {"0.8.3", Version::V0_8_0},
}};

} // namespace

tl::expected<Version, VersionError> version_try_from(std::string_view text) {
    for (const auto& a : accepted) {
        if (a.text == text) {
            return a.version;
        }
    }
    // The error owns a copy of the text, since the caller's view may not live as long.
    return tl::unexpected(VersionError::invalid(std::string(text)));
}

std::string_view to_string(Version v) {
    switch (v) {
    case Version::V0_3_2:
        return "0.3.2";
    case Version::V0_4_0:
        return "0.4.0";
    // 0.5.0 logics are run by the 0.7.1 runtime.
    case Version::V0_5_0:
    case Version::V0_6_0:
        return "0.7.1";
    case Version::V0_8_0:
        return "0.8.0";
    }
    // Reached only by a value outside the enumerators; a new generation needs its own case here
    // and in debug_name.
    return "?";
}

std::string_view debug_name(Version v) {
    switch (v) {
    case Version::V0_3_2:
        return "V0_3_2";
    case Version::V0_4_0:
        return "V0_4_0";
    case Version::V0_5_0:
        return "V0_5_0";
    case Version::V0_6_0:
        return "V0_6_0";
    case Version::V0_8_0:
        return "V0_8_0";
    }
    return "?";
}

std::string VersionError::message() const {
    // Needs an overload for each alternative: std::visit doesn't compile when one is missing, so a
    // new error kind can't be left out unnoticed.
    struct Visitor {
        std::string operator()(const InvalidVersion& e) const {
            return fmt::format("invalid version: {}", e.text);
        }
        std::string operator()(const IncompatibleVersion& e) const {
            return fmt::format("{} is not supported in ULVO version {}, requires {}", e.msg,
                               to_string(e.current), to_string(e.required));
        }
        std::string operator()(const MissingVersion&) const { return "version is missing"; }
    };
    return std::visit(Visitor{}, value);
}

namespace {

std::string quoted(const std::string& s) {
    return velk::support::debug_str(s);
}

} // namespace

std::string VersionError::debug() const {
    struct Visitor {
        std::string operator()(const InvalidVersion& e) const {
            return "InvalidVersion(" + quoted(e.text) + ")";
        }
        std::string operator()(const IncompatibleVersion& e) const {
            // Doubled braces print as single ones in a fmt format string.
            return fmt::format("IncompatibleVersion {{ msg: {}, current: {}, required: {} }}",
                               quoted(e.msg), debug_name(e.current), debug_name(e.required));
        }
        std::string operator()(const MissingVersion&) const { return "MissingVersion"; }
    };
    return std::visit(Visitor{}, value);
}

} // namespace ulvo
