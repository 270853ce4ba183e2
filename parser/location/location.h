#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velk::ast {

// A position in source text; row and column count from 0, the column in characters.
struct Location {
    std::uint32_t row = 0;
    std::uint32_t column = 0;

    constexpr Location() = default;
    constexpr Location(std::uint32_t r, std::uint32_t c) : row(r), column(c) {}

    // Stops the process on a value that does not fit: it would name another position.
    static Location make(std::size_t row, std::size_t column);

    bool operator==(const Location&) const = default;

    // "[row:column]", both counted from 1.
    std::string display() const;
    // "Location { row: R, column: C }", counted from 0, onto a std::string or any writer that
    // appends string views.
    template <class Out> void append_debug(Out& out) const {
        char digits[10]; // the widest 32-bit number
        out += "Location { row: ";
        out += std::string_view(digits, std::to_chars(digits, digits + sizeof digits, row).ptr);
        out += ", column: ";
        out += std::string_view(digits, std::to_chars(digits, digits + sizeof digits, column).ptr);
        out += " }";
    }
    // Row then column, 32-bit big-endian each.
    std::array<std::uint8_t, 8> to_bytes() const;
};

// A node with the span of its source text.
template <typename T> struct Located {
    Location location;
    Location end_location;
    T node;

    Located() = default;
    // By reference rather than by value: a node is moved once, into place.
    Located(Location start, Location end, T&& n)
        : location(start), end_location(end), node(std::move(n)) {}
    Located(Location start, Location end, const T& n)
        : location(start), end_location(end), node(n) {}
    // A node made in place from one of its kinds, without a temporary node to move.
    template <typename U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, T> && std::is_constructible_v<T, U&&>)
        Located(Location start, Location end, U&& n)
        : location(start), end_location(end), node(std::forward<U>(n)) {}
    // A node made in place from its members (or its constructor's arguments).
    template <typename... Args>
    Located(std::in_place_t, Location start, Location end, Args&&... args)
        : location(start), end_location(end), node(std::forward<Args>(args)...) {}

    bool operator==(const Located& other) const {
        return location == other.location && end_location == other.end_location &&
               node == other.node;
    }
};

} // namespace velk::ast
