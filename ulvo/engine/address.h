#pragma once

// The 32-byte address of every party of an environment: users, logics, accounts, disks and
// asset holders. Ordered and hashed by its bytes.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace ulvo::engine {

class Address {
public:
    std::array<std::uint8_t, 32> bytes{};

    Address() = default;
    explicit Address(const std::array<std::uint8_t, 32>& b) : bytes(b) {}

    // 32 random bytes from the system's secure source.
    static Address make();

    // 64 lowercase hex digits.
    std::string to_string() const;
    std::string to_0x_string() const;
    // "Address(0x...)"
    std::string debug() const;

    // One optional "0x"/"0X", then exactly 64 hex digits of either case.
    static tl::expected<Address, std::string> try_from(std::string_view text);
    // Exactly 32 bytes.
    static tl::expected<Address, std::string> try_from_bytes(std::span<const std::uint8_t> bytes);

    bool operator==(const Address&) const = default;
    auto operator<=>(const Address&) const = default;
};

struct AddressHash {
    std::size_t operator()(const Address& a) const noexcept;
};

// Drops one "0x" or "0X" from a text longer than one character.
std::string_view strip_0x(std::string_view text);

// Hex digits without prefix, two per byte: "Odd number of digits", or the first character
// that is no digit as "Invalid character 'c' at position n".
tl::expected<std::vector<std::uint8_t>, std::string> decode_hex_digits(std::string_view text);
// The same, read into a buffer of the thread's kept across calls: the bytes stay valid until
// the thread's next call.
tl::expected<std::span<const std::uint8_t>, std::string>
decode_hex_digits_reused(std::string_view text);

} // namespace ulvo::engine

template <> struct std::hash<ulvo::engine::Address> : ulvo::engine::AddressHash {};
