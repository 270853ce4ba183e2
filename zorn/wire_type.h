#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zorn {

/// The four-bit wire type of a tag. The enumerator values are the nibbles on the wire;
/// 8 to 12 are reserved and never name a `WireType`.
enum class WireType : std::uint8_t {
    Null = 0,
    False = 1,
    True = 2,
    PosInt = 3,
    NegInt = 4,
    Raw = 5,
    Word = 6,
    Float = 7,
    Doc = 13,
    Pack = 14,
    Load = 15,
};

/// The wire type of a nibble, or none for a reserved nibble (8 to 12) or a value above 15.
constexpr std::optional<WireType> wiretype_from_nibble(std::uint64_t nibble) {
    // Bit n of the mask is set when nibble n is a wire type.
    if (nibble > 15 || ((0xE0FFu >> nibble) & 1u) == 0) {
        return std::nullopt;
    }
    return static_cast<WireType>(nibble);
}

constexpr std::uint8_t nibble(WireType wire) {
    return static_cast<std::uint8_t>(wire);
}

/// The wire type's name, as error messages print it.
std::string_view to_string(WireType wire);

} // namespace zorn
