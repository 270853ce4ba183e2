#pragma once

// 256-bit unsigned integers on four 64-bit words, least significant word first. Arithmetic
// operators wrap modulo 2^256; the *_overflow functions report whether the exact result fits.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulvo::runtime {

class U256 {
public:
    constexpr U256() = default;
    constexpr explicit U256(uint64_t v) : w_{v, 0, 0, 0} {}
    constexpr U256(uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3) : w_{w0, w1, w2, w3} {}

    static constexpr U256 max() { return U256(~0ull, ~0ull, ~0ull, ~0ull); }

    // Big-endian bytes, at most 32 (shorter inputs are leading zeros); longer inputs give none.
    static std::optional<U256> from_be(std::span<const uint8_t> bytes);
    static U256 from_be32(const uint8_t* bytes);

    // Decimal digits without sign or separators; none on empty text, a bad digit or overflow.
    static std::optional<U256> from_decimal(std::string_view digits);
    // Hexadecimal digits in either case, no prefix, at most 64; none otherwise.
    static std::optional<U256> from_hex(std::string_view digits);

    constexpr uint64_t word(int i) const { return w_[static_cast<std::size_t>(i)]; }
    constexpr const std::array<uint64_t, 4>& words() const { return w_; }

    constexpr bool is_zero() const { return (w_[0] | w_[1] | w_[2] | w_[3]) == 0; }
    constexpr bool fits_u64() const { return (w_[1] | w_[2] | w_[3]) == 0; }
    // Number of significant bits; 0 for zero.
    unsigned bit_length() const;

    void to_be32(uint8_t* out) const;
    std::array<uint8_t, 32> to_be32() const;
    // Big-endian without leading zero bytes; zero gives no bytes.
    std::vector<uint8_t> to_be_minimal() const;
    std::string decimal() const;
    // Lowercase hexadecimal without prefix or leading zeros; zero gives "0".
    std::string hex() const;

    friend constexpr bool operator==(const U256&, const U256&) = default;
    friend constexpr std::strong_ordering operator<=>(const U256& a, const U256& b) {
        for (int i = 3; i >= 0; --i) {
            if (a.w_[i] != b.w_[i]) {
                return a.w_[i] < b.w_[i] ? std::strong_ordering::less
                                         : std::strong_ordering::greater;
            }
        }
        return std::strong_ordering::equal;
    }

    friend constexpr U256 operator&(const U256& a, const U256& b) {
        return {a.w_[0] & b.w_[0], a.w_[1] & b.w_[1], a.w_[2] & b.w_[2], a.w_[3] & b.w_[3]};
    }
    friend constexpr U256 operator|(const U256& a, const U256& b) {
        return {a.w_[0] | b.w_[0], a.w_[1] | b.w_[1], a.w_[2] | b.w_[2], a.w_[3] | b.w_[3]};
    }
    friend constexpr U256 operator^(const U256& a, const U256& b) {
        return {a.w_[0] ^ b.w_[0], a.w_[1] ^ b.w_[1], a.w_[2] ^ b.w_[2], a.w_[3] ^ b.w_[3]};
    }
    constexpr U256 operator~() const { return {~w_[0], ~w_[1], ~w_[2], ~w_[3]}; }
    // Shifts by 256 or more give zero.
    friend U256 operator<<(const U256& a, unsigned n);
    friend U256 operator>>(const U256& a, unsigned n);

    // The sum and whether it carried out of bit 255.
    friend constexpr bool add_overflow(const U256& a, const U256& b, U256& out) {
        uint64_t carry = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            uint64_t s = a.w_[i] + b.w_[i];
            uint64_t c1 = s < a.w_[i];
            uint64_t t = s + carry;
            carry = c1 | (t < s);
            out.w_[i] = t;
        }
        return carry != 0;
    }
    // The difference modulo 2^256 and whether b > a.
    friend constexpr bool sub_overflow(const U256& a, const U256& b, U256& out) {
        uint64_t borrow = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            uint64_t d = a.w_[i] - b.w_[i];
            uint64_t b1 = a.w_[i] < b.w_[i];
            uint64_t t = d - borrow;
            borrow = b1 | (d < borrow);
            out.w_[i] = t;
        }
        return borrow != 0;
    }
    // The low 256 bits of the product and whether the full product exceeds them.
    friend bool mul_overflow(const U256& a, const U256& b, U256& out);

    friend constexpr U256 operator+(const U256& a, const U256& b) {
        U256 r;
        add_overflow(a, b, r);
        return r;
    }
    friend constexpr U256 operator-(const U256& a, const U256& b) {
        U256 r;
        sub_overflow(a, b, r);
        return r;
    }
    friend U256 operator*(const U256& a, const U256& b) {
        U256 r;
        mul_overflow(a, b, r);
        return r;
    }

    // Quotient and remainder; the divisor must not be zero.
    friend std::pair<U256, U256> divmod(const U256& a, const U256& b);

private:
    std::array<uint64_t, 4> w_{};
};

// Visible to qualified calls too, not only to argument-dependent lookup.
constexpr bool add_overflow(const U256& a, const U256& b, U256& out);
constexpr bool sub_overflow(const U256& a, const U256& b, U256& out);
bool mul_overflow(const U256& a, const U256& b, U256& out);
std::pair<U256, U256> divmod(const U256& a, const U256& b);

inline bool mul_overflow(const U256& a, const U256& b, U256& out) {
    __extension__ typedef unsigned __int128 u128;
    if (a.fits_u64() && b.fits_u64()) {
        u128 p = static_cast<u128>(a.w_[0]) * b.w_[0];
        out = U256(static_cast<uint64_t>(p), static_cast<uint64_t>(p >> 64), 0, 0);
        return false;
    }
    std::size_t nb = 4;
    while (nb > 0 && b.w_[nb - 1] == 0) {
        --nb;
    }
    uint64_t r[4] = {0, 0, 0, 0};
    bool overflow = false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (a.w_[i] == 0) {
            continue;
        }
        if (i + nb > 4) {
            // A non-zero partial product lands above word 3.
            overflow = true;
        }
        uint64_t carry = 0;
        for (std::size_t j = 0; j < nb && i + j < 4; ++j) {
            u128 t = static_cast<u128>(a.w_[i]) * b.w_[j] + r[i + j] + carry;
            r[i + j] = static_cast<uint64_t>(t);
            carry = static_cast<uint64_t>(t >> 64);
        }
        if (carry != 0 && i + nb >= 4) {
            overflow = true;
        } else if (carry != 0) {
            r[i + nb] = carry;
        }
    }
    out = U256(r[0], r[1], r[2], r[3]);
    return overflow;
}

// %v prints the decimal form.
inline void append_text(std::string& out, const U256& v) {
    out += v.decimal();
}

} // namespace ulvo::runtime
