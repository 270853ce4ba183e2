#pragma once

// Byte-string identities carried as hex text: printed as "0x" and lowercase hex, parsed
// leniently (white space and double quotes around, optional "0x" or "0X").

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace ulvo::protocol {

/// Exactly `count` bytes from lenient hex text, or the error text naming `label`.
tl::expected<std::vector<std::uint8_t>, std::string>
decode_exact(std::size_t count, std::string_view label, std::string_view input);

/// "0x" and two lowercase digits per byte.
std::string prefixed_hex(std::span<const std::uint8_t> bytes);

template <std::size_t N> struct FixedBytes {
    std::array<std::uint8_t, N> bytes{};

    std::string to_string() const { return prefixed_hex(bytes); }
    bool operator==(const FixedBytes&) const = default;
    auto operator<=>(const FixedBytes&) const = default;
};

struct Hash32 : FixedBytes<32> {
    static tl::expected<Hash32, std::string> from_str(std::string_view text);
    std::string debug() const { return "Hash32(" + to_string() + ")"; }
};

struct Identifier : FixedBytes<32> {
    static tl::expected<Identifier, std::string> from_str(std::string_view text);
    std::string debug() const { return "Identifier(" + to_string() + ")"; }
};

/// A deployed logic: a three-byte prefix, then the logic's address.
struct LogicId : FixedBytes<35> {
    static tl::expected<LogicId, std::string> from_str(std::string_view text);
    static tl::expected<LogicId, std::string> try_from(std::span<const std::uint8_t> bytes);
    Identifier identifier() const;
    std::string debug() const { return "LogicId(" + to_string() + ")"; }
};

/// A zorn encoding of any length.
struct ZornBytes {
    std::vector<std::uint8_t> bytes;

    static tl::expected<ZornBytes, std::string> from_str(std::string_view text);
    std::string to_string() const { return prefixed_hex(bytes); }
    std::string debug() const { return "ZornBytes(" + to_string() + ")"; }
    bool operator==(const ZornBytes&) const = default;
    auto operator<=>(const ZornBytes&) const = default;
};

} // namespace ulvo::protocol
