#include "ulvo/runtime/common/u256.h"

#include <algorithm>
#include <cstring>

#include <boost/multiprecision/cpp_int.hpp>

#include "support/hex.h"

namespace ulvo::runtime {

namespace {

__extension__ typedef unsigned __int128 u128;
using boost::multiprecision::uint256_t;

uint256_t to_boost(const U256& v) {
    uint256_t r;
    r.backend().resize(4, 4);
    std::copy(v.words().begin(), v.words().end(), r.backend().limbs());
    r.backend().normalize();
    return r;
}

U256 from_boost(const uint256_t& v) {
    uint64_t w[4] = {0, 0, 0, 0};
    const auto* limbs = v.backend().limbs();
    std::size_t n = std::min<std::size_t>(v.backend().size(), 4);
    for (std::size_t i = 0; i < n; ++i) {
        w[i] = limbs[i];
    }
    return {w[0], w[1], w[2], w[3]};
}

// Divides by a one-word divisor, most significant word first.
std::pair<U256, U256> divmod_word(const U256& a, uint64_t d) {
    uint64_t q[4];
    uint64_t rem = 0;
    for (int i = 3; i >= 0; --i) {
        u128 cur = (static_cast<u128>(rem) << 64) | a.word(i);
        q[i] = static_cast<uint64_t>(cur / d);
        rem = static_cast<uint64_t>(cur % d);
    }
    return {U256(q[0], q[1], q[2], q[3]), U256(rem)};
}

} // namespace

static_assert(sizeof(boost::multiprecision::limb_type) == 8, "U256 expects 64-bit limbs");

std::optional<U256> U256::from_be(std::span<const uint8_t> bytes) {
    if (bytes.size() > 32) {
        return std::nullopt;
    }
    uint8_t buf[32] = {};
    if (!bytes.empty()) {
        std::memcpy(buf + (32 - bytes.size()), bytes.data(), bytes.size());
    }
    return from_be32(buf);
}

U256 U256::from_be32(const uint8_t* bytes) {
    U256 r;
    for (std::size_t i = 0; i < 4; ++i) {
        uint64_t w = 0;
        for (std::size_t j = 0; j < 8; ++j) {
            w = (w << 8) | bytes[(3 - i) * 8 + j];
        }
        r.w_[i] = w;
    }
    return r;
}

std::optional<U256> U256::from_decimal(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    U256 r;
    const U256 ten(10);
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        U256 t;
        if (mul_overflow(r, ten, t) || add_overflow(t, U256(static_cast<uint64_t>(c - '0')), r)) {
            return std::nullopt;
        }
    }
    return r;
}

std::optional<U256> U256::from_hex(std::string_view digits) {
    if (digits.empty() || digits.size() > 64) {
        return std::nullopt;
    }
    U256 r;
    std::size_t bit = 0;
    for (std::size_t i = digits.size(); i-- > 0; bit += 4) {
        int d = velk::support::hex_digit_value(static_cast<unsigned char>(digits[i]));
        if (d < 0) {
            return std::nullopt;
        }
        r.w_[bit / 64] |= static_cast<uint64_t>(d) << (bit % 64);
    }
    return r;
}

unsigned U256::bit_length() const {
    for (int i = 3; i >= 0; --i) {
        if (w_[i] != 0) {
            return static_cast<unsigned>(i * 64 + 64 - __builtin_clzll(w_[i]));
        }
    }
    return 0;
}

void U256::to_be32(uint8_t* out) const {
    for (std::size_t i = 0; i < 4; ++i) {
        uint64_t w = w_[3 - i];
        for (std::size_t j = 0; j < 8; ++j) {
            out[i * 8 + j] = static_cast<uint8_t>(w >> (56 - 8 * j));
        }
    }
}

std::array<uint8_t, 32> U256::to_be32() const {
    std::array<uint8_t, 32> out;
    to_be32(out.data());
    return out;
}

std::vector<uint8_t> U256::to_be_minimal() const {
    uint8_t buf[32];
    to_be32(buf);
    std::size_t skip = 32 - (bit_length() + 7) / 8;
    return std::vector<uint8_t>(buf + skip, buf + 32);
}

std::string U256::decimal() const {
    if (fits_u64()) {
        return std::to_string(w_[0]);
    }
    // Peel off 19 decimal digits at a time.
    constexpr uint64_t chunk = 10000000000000000000ull;
    uint64_t parts[5];
    int n = 0;
    U256 v = *this;
    while (!v.is_zero()) {
        auto [q, r] = divmod_word(v, chunk);
        parts[n++] = r.w_[0];
        v = q;
    }
    std::string out = std::to_string(parts[n - 1]);
    for (int i = n - 2; i >= 0; --i) {
        std::string p = std::to_string(parts[i]);
        out.append(19 - p.size(), '0');
        out += p;
    }
    return out;
}

std::string U256::hex() const {
    static constexpr char digits[] = "0123456789abcdef";
    unsigned bits = bit_length();
    if (bits == 0) {
        return "0";
    }
    std::string out;
    for (unsigned nib = (bits + 3) / 4; nib-- > 0;) {
        out += digits[(w_[nib / 16] >> (nib % 16 * 4)) & 15];
    }
    return out;
}

U256 operator<<(const U256& a, unsigned n) {
    if (n >= 256) {
        return {};
    }
    U256 r;
    unsigned words = n / 64, bits = n % 64;
    for (int i = 3; i >= static_cast<int>(words); --i) {
        uint64_t v = a.w_[i - words] << bits;
        if (bits != 0 && i - static_cast<int>(words) - 1 >= 0) {
            v |= a.w_[i - words - 1] >> (64 - bits);
        }
        r.w_[i] = v;
    }
    return r;
}

U256 operator>>(const U256& a, unsigned n) {
    if (n >= 256) {
        return {};
    }
    U256 r;
    unsigned words = n / 64, bits = n % 64;
    for (unsigned i = 0; i + words < 4; ++i) {
        uint64_t v = a.w_[i + words] >> bits;
        if (bits != 0 && i + words + 1 < 4) {
            v |= a.w_[i + words + 1] << (64 - bits);
        }
        r.w_[i] = v;
    }
    return r;
}

bool mul_overflow(const U256& a, const U256& b, U256& out) {
    uint64_t r[4] = {0, 0, 0, 0};
    bool overflow = false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (a.w_[i] == 0) {
            continue;
        }
        uint64_t carry = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            if (i + j >= 4) {
                // Any non-zero partial product above word 3 overflows.
                if (b.w_[j] != 0) {
                    overflow = true;
                }
                continue;
            }
            u128 t = static_cast<u128>(a.w_[i]) * b.w_[j] + r[i + j] + carry;
            r[i + j] = static_cast<uint64_t>(t);
            carry = static_cast<uint64_t>(t >> 64);
        }
        if (carry != 0) {
            overflow = true;
        }
    }
    out = U256(r[0], r[1], r[2], r[3]);
    return overflow;
}

std::pair<U256, U256> divmod(const U256& a, const U256& b) {
    if (a < b) {
        return {U256(), a};
    }
    if (b.fits_u64()) {
        if (a.fits_u64()) {
            return {U256(a.w_[0] / b.w_[0]), U256(a.w_[0] % b.w_[0])};
        }
        return divmod_word(a, b.w_[0]);
    }
    uint256_t q, r;
    boost::multiprecision::divide_qr(to_boost(a), to_boost(b), q, r);
    return {from_boost(q), from_boost(r)};
}

} // namespace ulvo::runtime
