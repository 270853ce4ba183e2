#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "parser/location/location.h"
#include "ulvo/errors/ulvo_error.h"

namespace ulvo {

// A source position, row and column counted from 0.
using Location = velk::ast::Location;

// An UlvoError with the place in the source where it arose and the file it came from.
struct LocatedError {
    std::optional<Location> location;
    UlvoError error;
    // The empty text means no file name.
    std::string file_name;

    LocatedError set_filename(std::string name) const;
    // A copy that keeps its own location and takes `at` only when it has none.
    LocatedError locate_if_none(const Location& at) const;

    std::string message() const;
    void write_message(std::string& out) const;
    std::string debug() const;

    bool operator==(const LocatedError&) const = default;
};

// The errors of one compile step, in the order they were found.
struct LocatedErrors {
    std::vector<LocatedError> errors;

    LocatedErrors() = default;
    explicit LocatedErrors(std::vector<LocatedError> list) : errors(std::move(list)) {}
    LocatedErrors(UlvoError error);
    LocatedErrors(LocatedError error);

    // An error of another component known only by its text: kept as an invalid version.
    static LocatedErrors from_error_text(std::string_view text);
    template <typename E>
    requires requires(const E& e) {
        { e.message() } -> std::convertible_to<std::string_view>;
    }
    static LocatedErrors from_error(const E& error) { return from_error_text(error.message()); }

    LocatedErrors locate_if_none(const Location& at) const;

    // The first error alone; an empty list becomes a compiler error.
    UlvoError to_ulvo_error() const&;
    UlvoError to_ulvo_error() &&;

    void push_back(LocatedError error) { errors.push_back(std::move(error)); }
    void append(LocatedErrors other);
    bool empty() const { return errors.empty(); }
    std::size_t size() const { return errors.size(); }

    // One line per error, no line feed after the last.
    std::string message() const;
    void write_message(std::string& out) const;
    std::string debug() const;

    bool operator==(const LocatedErrors&) const = default;
};

std::ostream& operator<<(std::ostream& os, const LocatedError& error);
std::ostream& operator<<(std::ostream& os, const LocatedErrors& errors);

} // namespace ulvo

template <> struct fmt::formatter<ulvo::LocatedError> : fmt::formatter<std::string_view> {
    template <typename Ctx> auto format(const ulvo::LocatedError& e, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};

template <> struct fmt::formatter<ulvo::LocatedErrors> : fmt::formatter<std::string_view> {
    template <typename Ctx> auto format(const ulvo::LocatedErrors& e, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};
