#pragma once

#include <cstdint>
#include <string_view>

namespace ulvo::runtime::zorn {

// The four-bit type carried in the low bits of every tag.
enum class WireType : uint8_t {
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

// Name used in every message about wire types ("posint", "reserved", ...).
std::string_view wire_name(WireType w);

constexpr bool IsValid(WireType w) {
    auto v = static_cast<uint8_t>(w);
    return v <= 7 || (v >= 13 && v <= 15);
}

constexpr bool IsCompound(WireType w) {
    return w == WireType::Doc || w == WireType::Pack;
}

// Reserved types read as Null wherever a reader only asks whether a value is there.
constexpr bool IsNull(WireType w) {
    return w == WireType::Null || !IsValid(w);
}

constexpr WireType wire_of_tag(uint64_t tag) {
    return static_cast<WireType>(tag & 0x0F);
}

} // namespace ulvo::runtime::zorn
