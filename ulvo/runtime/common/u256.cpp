/*
 * Does 256-bit unsigned arithmetic on four 64-bit words, word 0 the least significant, and turns
 * the numbers into and out of big-endian bytes, decimal and hex. Division takes one of four ways
 * by the sizes of its operands, and decimal printing uses the one-word division directly. Readers
 * with an optional result return none for input that is malformed or does not fit.
 */
#include "ulvo/runtime/common/u256.h"

#include <algorithm>
#include <cstring>

#include "support/hex.h"

namespace ulvo::runtime {

namespace {

__extension__ typedef unsigned __int128 u128;

// Divides by a one-word divisor, most significant word first.
std::pair<U256, U256> divmod_word(const U256& a, uint64_t d) {
    uint64_t q[4];
    uint64_t rem = 0;
    for (int i = 3; i >= 0; --i) {
        // rem is below d, so cur is below d * 2^64 and each quotient fits one word.
        u128 cur = (static_cast<u128>(rem) << 64) | a.word(i);
        q[i] = static_cast<uint64_t>(cur / d);
        rem = static_cast<uint64_t>(cur % d);
    }
    return {U256(q[0], q[1], q[2], q[3]), U256(rem)};
}

// Knuth's algorithm D on 64-bit words for a divisor of n >= 2 words and a dividend of m >= n.
std::pair<U256, U256> divmod_long(const U256& a, const U256& b) {
    __extension__ typedef __int128 i128;
    int m = 4, n = 4;
    // divmod sends only a >= b with b past 64 bits, so both scans stop at a non-zero word and m >=
    // n >= 2 holds, as the reads of vn[n - 2] below need.
    while (a.word(m - 1) == 0) {
        --m;
    }
    while (b.word(n - 1) == 0) {
        --n;
    }
    // Shifting both numbers left until the divisor's top bit is set keeps the guessed quotient
    // words close to the true ones and leaves the quotient unchanged. The s == 0 cases are apart
    // because shifting a 64-bit word by 64 is undefined.
    const unsigned s = static_cast<unsigned>(__builtin_clzll(b.word(n - 1)));
    uint64_t vn[4], un[5], q[4] = {0, 0, 0, 0};
    for (int i = n - 1; i > 0; --i) {
        vn[i] = (b.word(i) << s) | (s == 0 ? 0 : b.word(i - 1) >> (64 - s));
    }
    vn[0] = b.word(0) << s;
    un[m] = s == 0 ? 0 : a.word(m - 1) >> (64 - s);
    for (int i = m - 1; i > 0; --i) {
        un[i] = (a.word(i) << s) | (s == 0 ? 0 : a.word(i - 1) >> (64 - s));
    }
    un[0] = a.word(0) << s;
    for (int j = m - n; j >= 0; --j) {
        u128 num = (static_cast<u128>(un[j + n]) << 64) | un[j + n - 1];
        u128 qhat = num / vn[n - 1];
        u128 rhat = num % vn[n - 1];
        // Lowers the guess while the divisor's second word shows it too high. Once rhat no longer
        // fits 64 bits no further lowering is needed, and rhat << 64 would lose its top bits.
        while ((qhat >> 64) != 0 || qhat * vn[n - 2] > ((rhat << 64) | un[j + n - 2])) {
            --qhat;
            rhat += vn[n - 1];
            if ((rhat >> 64) != 0) {
                break;
            }
        }
        // Subtracts qhat times the divisor from the current words. k carries the product's high
        // half plus the borrow: t >> 64 is -1 when t went negative, so subtracting it adds one.
        i128 k = 0, t;
        for (int i = 0; i < n; ++i) {
            u128 p = qhat * vn[i];
            t = static_cast<i128>(un[i + j]) - k - static_cast<i128>(static_cast<uint64_t>(p));
            un[i + j] = static_cast<uint64_t>(t);
            k = static_cast<i128>(p >> 64) - (t >> 64);
        }
        t = static_cast<i128>(un[j + n]) - k;
        un[j + n] = static_cast<uint64_t>(t);
        q[j] = static_cast<uint64_t>(qhat);
        // A borrow left over means qhat was one too high, so the divisor is added back; the carry
        // out of the top word cancels that borrow.
        if (t < 0) {
            // Added back at most once.
            --q[j];
            u128 c = 0;
            for (int i = 0; i < n; ++i) {
                u128 sum = static_cast<u128>(un[i + j]) + vn[i] + c;
                un[i + j] = static_cast<uint64_t>(sum);
                c = sum >> 64;
            }
            un[j + n] += static_cast<uint64_t>(c);
        }
    }
    uint64_t r[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        r[i] = (un[i] >> s) | (s == 0 ? 0 : un[i + 1] << (64 - s));
    }
    return {U256(q[0], q[1], q[2], q[3]), U256(r[0], r[1], r[2], r[3])};
}

} // namespace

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
    // Goes from the last digit up, four bits each: the 17th digit from the end starts at bit 64,
    // in word 1. The limit of 64 digits keeps bit / 64 within 3.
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
    // 256 has 9 bits, so 2 bytes remain and 30 are skipped; zero skips all 32 and gives an empty
    // vector.
    std::size_t skip = 32 - (bit_length() + 7) / 8;
    return std::vector<uint8_t>(buf + skip, buf + 32);
}

std::string U256::decimal() const {
    if (fits_u64()) {
        return std::to_string(w_[0]);
    }
    // Peel off 19 decimal digits at a time.
    constexpr uint64_t chunk = 10000000000000000000ull;
    // 2^256 - 1 has 78 digits, which fill four parts of 19 and start a fifth.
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
        // Parts below the top one need their leading zeros back: 2 * 10^19 + 5 splits into 5 and
        // 2, and prints as 2, eighteen zeros and 5.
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
        // For n = 68, words is 1 and bits 4: word 2 takes word 1 shifted left by 4, with the top 4
        // bits of word 0 filling the gap. With bits at 0 there is no gap, and a shift by 64 would
        // be undefined.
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

// Returns the quotient, then the remainder. b must not be zero. The early return also gives
// divmod_long the a >= b it relies on.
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
    return divmod_long(a, b);
}

} // namespace ulvo::runtime
