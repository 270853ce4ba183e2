#include "parser/location/location.h"

#include <limits>

#include <fmt/format.h>

#include "support/fatal.h"

namespace velk::ast {

Location Location::make(std::size_t row, std::size_t column) {
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    if (row > max || column > max) {
        support::fatal(fmt::format("location out of range: row {}, column {}", row, column));
    }
    return Location(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column));
}

std::string Location::display() const {
    return fmt::format("[{}:{}]", std::uint64_t{row} + 1, std::uint64_t{column} + 1);
}

std::array<std::uint8_t, 8> Location::to_bytes() const {
    return {static_cast<std::uint8_t>(row >> 24),    static_cast<std::uint8_t>(row >> 16),
            static_cast<std::uint8_t>(row >> 8),     static_cast<std::uint8_t>(row),
            static_cast<std::uint8_t>(column >> 24), static_cast<std::uint8_t>(column >> 16),
            static_cast<std::uint8_t>(column >> 8),  static_cast<std::uint8_t>(column)};
}

} // namespace velk::ast
