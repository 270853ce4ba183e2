#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace velkbrax {

/// A date, time or date-time kept in its TOML text form.
struct TomlDatetime {
    std::string text;
    friend bool operator==(const TomlDatetime&, const TomlDatetime&) = default;
};

/// A generic TOML value, as the free `dependencies` table holds them.
struct TomlValue {
    using Array = std::vector<TomlValue>;
    using Table = std::map<std::string, TomlValue>;
    std::variant<std::string, std::int64_t, double, bool, TomlDatetime, Array, Table> value;

    friend bool operator==(const TomlValue&, const TomlValue&) = default;
};

} // namespace velkbrax
