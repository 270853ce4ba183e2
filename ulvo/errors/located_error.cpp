/*
 * Attaches source positions and file names to compile errors and turns single errors or whole
 * lists into text. The methods that add a position or a name return changed copies, while append
 * and the rvalue to_ulvo_error alter the list itself. The text of a list is built by calling the
 * single-error writers in order, and those leave the wording of the error to UlvoError.
 */
#include "ulvo/errors/located_error.h"

#include <ostream>

#include <fmt/format.h>

#include "support/unicode.h"

namespace ulvo {

LocatedError UlvoError::locate(const Location& at) const {
    std::optional<Location> location;
    // The front end gives row 0, column 0 to nodes it built without a position.
    if (at.row != 0 || at.column != 0) {
        location = at;
    }
    return LocatedError{location, *this, {}};
}

LocatedError LocatedError::set_filename(std::string name) const {
    return LocatedError{location, error, std::move(name)};
}

// The passed position is taken as given, row 0 and column 0 included; only UlvoError::locate
// treats that pair as no position.
LocatedError LocatedError::locate_if_none(const Location& at) const {
    return LocatedError{location ? location : at, error, file_name};
}

void LocatedError::write_message(std::string& out) const {
    // Without a position the file name is left out too.
    if (!location) {
        error.write_message(out);
        return;
    }
    if (!file_name.empty()) {
        out += file_name;
        out += ": ";
    }
    error.write_message(out);
    fmt::format_to(std::back_inserter(out), " at line {} column {}",
                   std::uint64_t{location->row} + 1, std::uint64_t{location->column} + 1);
}

std::string LocatedError::message() const {
    std::string out;
    write_message(out);
    return out;
}

// Row and column stay counted from 0 here, unlike in message(), and the file name is printed even
// when it is empty.
std::string LocatedError::debug() const {
    std::string out = "LocatedError { location: ";
    if (location) {
        fmt::format_to(std::back_inserter(out), "Some(Location {{ row: {}, column: {} }})",
                       location->row, location->column);
    } else {
        out += "None";
    }
    out += ", error: ";
    out += error.debug();
    out += ", file_name: ";
    velk::support::append_debug_str(out, file_name);
    out += " }";
    return out;
}

LocatedErrors::LocatedErrors(UlvoError error) {
    errors.push_back(LocatedError{std::nullopt, std::move(error), {}});
}

LocatedErrors::LocatedErrors(LocatedError error) {
    errors.push_back(std::move(error));
}

LocatedErrors LocatedErrors::from_error_text(std::string_view text) {
    return LocatedErrors(UlvoError::VersionError(VersionError::invalid(std::string(text))));
}

LocatedErrors LocatedErrors::locate_if_none(const Location& at) const {
    LocatedErrors out;
    out.errors.reserve(errors.size());
    for (const auto& e : errors) {
        out.errors.push_back(e.locate_if_none(at));
    }
    return out;
}

UlvoError LocatedErrors::to_ulvo_error() const& {
    if (errors.empty()) {
        return UlvoError::CompilerError("LocatedErrors is empty");
    }
    return errors.front().error;
}

// Moves the first error out and drops the rest, so the list is empty afterwards; the const&
// overload copies and leaves the list alone.
UlvoError LocatedErrors::to_ulvo_error() && {
    if (errors.empty()) {
        return UlvoError::CompilerError("LocatedErrors is empty");
    }
    UlvoError first = std::move(errors.front().error);
    errors.clear();
    return first;
}

// Taking the list by value lets a list be appended to itself: the argument is then a copy, and its
// elements can be moved from freely.
void LocatedErrors::append(LocatedErrors other) {
    if (errors.empty()) {
        errors = std::move(other.errors);
        return;
    }
    errors.insert(errors.end(), std::make_move_iterator(other.errors.begin()),
                  std::make_move_iterator(other.errors.end()));
}

void LocatedErrors::write_message(std::string& out) const {
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (i != 0) {
            out += '\n';
        }
        errors[i].write_message(out);
    }
}

std::string LocatedErrors::message() const {
    std::string out;
    write_message(out);
    return out;
}

std::string LocatedErrors::debug() const {
    std::string out = "LocatedErrors([";
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (i != 0) {
            out += ", ";
        }
        out += errors[i].debug();
    }
    out += "])";
    return out;
}

std::ostream& operator<<(std::ostream& os, const LocatedError& error) {
    return os << error.message();
}

std::ostream& operator<<(std::ostream& os, const LocatedErrors& errors) {
    return os << errors.message();
}

} // namespace ulvo
