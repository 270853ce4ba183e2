#pragma once

// Request paths of the engine protocol: the family chosen by the first segment, the raw
// segments after it and the percent-decoded query pairs.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace ulvo::protocol {

/// Percent-decoding: each escape gives one character U+0000-U+00FF, written as UTF-8;
/// broken escapes stay as written (a lone digit in upper case).
std::string url_decode(std::string_view text);

struct Request {
    std::vector<std::string> segments;
    std::vector<std::pair<std::string, std::string>> query;

    /// Segments joined with "/", then "?" and "k=v" pairs joined with "&" ("=v" only when
    /// the value is not empty).
    std::string to_string() const;
    bool operator==(const Request&) const = default;
};

struct Endpoint {
    enum class Kind : std::uint8_t {
        Root,
        Accounts,
        Defaults,
        Environments,
        Events,
        Interact,
        Logics,
        Users,
        Access,
    };
    Kind kind = Kind::Root;
    Request request;

    /// The endpoint of a path, or "unknown endpoint: {path}".
    static tl::expected<Endpoint, std::string> try_from(std::string_view path);
    /// "/users/alice?x=1", "/" for the bare root.
    std::string to_string() const;
    bool operator==(const Endpoint&) const = default;
};

} // namespace ulvo::protocol
