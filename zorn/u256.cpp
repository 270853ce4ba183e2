/*
 * Converts 256-bit values between big-endian bytes, four words held most significant first, and
 * decimal text. Slices of up to 32 bytes are widened to the fixed form and share its word-packing
 * loop.
 */
#include "zorn/u256.h"

#include <algorithm>

#include "zorn/bytes.h"

namespace zorn {

U256 U256::from_be_bytes(std::span<const std::uint8_t, 32> bytes) {
    std::array<std::uint64_t, 4> w{};
    for (std::size_t i = 0; i < 32; ++i) {
        w[i / 8] = (w[i / 8] << 8) | bytes[i];
    }
    return from_words(w[0], w[1], w[2], w[3]);
}

std::optional<U256> U256::from_be_slice(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > 32) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 32> full{};
    // Right-aligning keeps the value: bytes 01 02 land at indices 30 and 31 and give 258, and an
    // empty slice gives zero.
    std::copy(bytes.begin(), bytes.end(), full.begin() + (32 - bytes.size()));
    return from_be_bytes(full);
}

std::array<std::uint8_t, 32> U256::to_be_bytes() const {
    std::array<std::uint8_t, 32> out{};
    for (std::size_t i = 0; i < 32; ++i) {
        out[i] = static_cast<std::uint8_t>(words_[i / 8] >> (56 - 8 * (i % 8)));
    }
    return out;
}

std::string U256::to_string() const {
    // Peel off 19 decimal digits at a time by long division of the words.
    constexpr std::uint64_t chunk = 10'000'000'000'000'000'000ull;
    std::array<std::uint64_t, 4> w = words_;
    std::string out;
    do {
        u128 rest = 0;
        for (auto& word : w) {
            const u128 cur = (rest << 64) | word;
            // The quotient fits 64 bits because rest is below chunk on entry.
            word = static_cast<std::uint64_t>(cur / chunk);
            rest = cur % chunk;
        }
        auto digits = static_cast<std::uint64_t>(rest);
        const bool more = (w[0] | w[1] | w[2] | w[3]) != 0;
        // Lower chunks keep their leading zeros, so 10^19 yields nineteen 0s, then 1; the top
        // chunk stops once digits reaches 0.
        for (int i = 0; i < 19 && (more || digits != 0); ++i) {
            out.push_back(static_cast<char>('0' + digits % 10));
            digits /= 10;
        }
    } while ((w[0] | w[1] | w[2] | w[3]) != 0);
    if (out.empty()) {
        return std::string(1, '0');
    }
    return {out.rbegin(), out.rend()};
}

} // namespace zorn
