#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zorn {

/// An unsigned 256-bit integer: four 64-bit words, most significant first, so that the
/// defaulted comparison is the numeric order. Arithmetic goes through Boost.Multiprecision
/// (zorn/u256_boost.h), kept out of this header.
class U256 {
public:
    constexpr U256() = default;
    constexpr U256(std::uint64_t value) : words_{0, 0, 0, value} {}

    /// From four words, the most significant first.
    static constexpr U256 from_words(std::uint64_t w3, std::uint64_t w2, std::uint64_t w1,
                                     std::uint64_t w0) {
        U256 v;
        v.words_ = {w3, w2, w1, w0};
        return v;
    }

    /// From the 32-byte big-endian form.
    static U256 from_be_bytes(std::span<const std::uint8_t, 32> bytes);
    /// From at most 32 big-endian bytes, right-aligned; none when there are more.
    static std::optional<U256> from_be_slice(std::span<const std::uint8_t> bytes);

    /// The 32-byte big-endian form.
    std::array<std::uint8_t, 32> to_be_bytes() const;

    /// The words, the most significant first.
    constexpr const std::array<std::uint64_t, 4>& words() const { return words_; }
    constexpr bool is_zero() const { return (words_[0] | words_[1] | words_[2] | words_[3]) == 0; }

    /// Decimal text.
    std::string to_string() const;

    constexpr auto operator<=>(const U256&) const = default;

private:
    std::array<std::uint64_t, 4> words_{};
};

} // namespace zorn
