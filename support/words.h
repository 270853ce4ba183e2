#pragma once

// Eight bytes at a time: a word read from any address, and tests of all its bytes at once.

#include <cstdint>
#include <cstring>

namespace velk::support::words {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHigh = 0x8080808080808080ull;

inline std::uint64_t load(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
inline std::uint64_t load(const unsigned char* p) {
    return load(reinterpret_cast<const char*>(p));
}
// The four bytes at `p`, from any address.
inline std::uint32_t load4(const unsigned char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
// Whether a byte of `w` is below `n` (at most 0x80): exact for the word as a whole.
constexpr bool any_below(std::uint64_t w, std::uint8_t n) {
    return ((w - kOnes * n) & ~w & kHigh) != 0;
}
// Whether a byte of `w` is `c`.
constexpr bool any_equal(std::uint64_t w, std::uint8_t c) {
    return any_below(w ^ (kOnes * c), 1);
}
// Whether a byte of `w` is not ASCII.
constexpr bool any_high(std::uint64_t w) {
    return (w & kHigh) != 0;
}

} // namespace velk::support::words
