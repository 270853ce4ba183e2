#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h> // the formatters below build on formatter<string_view>
#include <tl/expected.hpp>

namespace ulvo {

// Engine generations, ordered oldest to newest; the values are stable.
enum class Version : std::uint8_t {
    V0_3_2 = 0,
    V0_4_0 = 1,
    V0_5_0 = 2,
    V0_6_0 = 3,
    V0_8_0 = 4,
};

struct VersionError;

// Parses one of the accepted version texts; anything else is InvalidVersion with the text.
tl::expected<Version, VersionError> version_try_from(std::string_view text);

// Release text of the runtime that runs the generation (not the inverse of try_from).
std::string_view to_string(Version v);

// Variant name, e.g. "V0_8_0".
std::string_view debug_name(Version v);

struct VersionError {
    struct InvalidVersion {
        std::string text;
        bool operator==(const InvalidVersion&) const = default;
    };
    struct IncompatibleVersion {
        std::string msg;
        Version current;
        Version required;
        bool operator==(const IncompatibleVersion&) const = default;
    };
    struct MissingVersion {
        bool operator==(const MissingVersion&) const = default;
    };
    using Value = std::variant<InvalidVersion, IncompatibleVersion, MissingVersion>;

    Value value;

    VersionError(InvalidVersion v) : value(std::move(v)) {}
    VersionError(IncompatibleVersion v) : value(std::move(v)) {}
    VersionError(MissingVersion v) : value(v) {}

    static VersionError invalid(std::string text) { return InvalidVersion{std::move(text)}; }
    static VersionError incompatible(std::string msg, Version current, Version required) {
        return IncompatibleVersion{std::move(msg), current, required};
    }
    static VersionError missing() { return MissingVersion{}; }

    bool operator==(const VersionError&) const = default;

    // Display text.
    std::string message() const;
    // Debug form: variant name followed by its tuple member or named fields.
    std::string debug() const;
};

// An item that can be checked against a target engine version: valid_version returns
// nothing when the item is acceptable, else one owned error value.
template <typename T>
concept Validate = requires(const T& item, Version version) {
    { item.valid_version(version).has_value() } -> std::convertible_to<bool>;
};

} // namespace ulvo

template <> struct fmt::formatter<ulvo::Version> : fmt::formatter<std::string_view> {
    template <typename Ctx> auto format(ulvo::Version v, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(ulvo::to_string(v), ctx);
    }
};

template <> struct fmt::formatter<ulvo::VersionError> : fmt::formatter<std::string_view> {
    template <typename Ctx> auto format(const ulvo::VersionError& e, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};
