#include "support/digest.h"

#include "support/fatal.h"

#include <sodium.h>

namespace velk::support {

namespace {
void ensure_sodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        fatal("libsodium could not be initialised");
}

std::uint64_t rotate_left(std::uint64_t v, int by) {
    return (v << by) | (v >> (64 - by));
}

// The Keccak-f[1600] permutation of the 25 lanes of the state.
void keccak_f1600(std::uint64_t (&a)[25]) {
    static constexpr std::uint64_t kRound[24] = {
        0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000,
        0x000000000000808b, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
        0x000000000000008a, 0x0000000000000088, 0x0000000080008009, 0x000000008000000a,
        0x000000008000808b, 0x800000000000008b, 0x8000000000008089, 0x8000000000008003,
        0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
        0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008};
    // The rotation of each lane in the order the lanes are moved along, starting from lane 1.
    static constexpr int kRotation[24] = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                                          27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};
    static constexpr int kLane[24] = {10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                                      15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};
    for (const std::uint64_t round : kRound) {
        std::uint64_t column[5];
        for (int x = 0; x < 5; ++x) {
            column[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        }
        for (int x = 0; x < 5; ++x) {
            const std::uint64_t d = column[(x + 4) % 5] ^ rotate_left(column[(x + 1) % 5], 1);
            for (int y = 0; y < 25; y += 5) {
                a[y + x] ^= d;
            }
        }
        std::uint64_t moved = a[1];
        for (int i = 0; i < 24; ++i) {
            const std::uint64_t next = a[kLane[i]];
            a[kLane[i]] = rotate_left(moved, kRotation[i]);
            moved = next;
        }
        for (int y = 0; y < 25; y += 5) {
            const std::uint64_t row[5] = {a[y], a[y + 1], a[y + 2], a[y + 3], a[y + 4]};
            for (int x = 0; x < 5; ++x) {
                a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
            }
        }
        a[0] ^= round;
    }
}

// XORs `n` bytes into the state's lanes from byte `at` on, lanes read little-endian.
void absorb(std::uint64_t (&a)[25], std::size_t at, const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        a[(at + i) / 8] ^= std::uint64_t{bytes[i]} << (8 * ((at + i) % 8));
    }
}
} // namespace

static_assert(sizeof(crypto_generichash_state) <= 384);

Digest32 blake2b_256(std::span<const std::uint8_t> data) {
    ensure_sodium();
    Digest32 out{};
    crypto_generichash(out.data(), out.size(), data.data(), data.size(), nullptr, 0);
    return out;
}

Digest32 sha256(std::span<const std::uint8_t> data) {
    ensure_sodium();
    Digest32 out{};
    crypto_hash_sha256(out.data(), data.data(), data.size());
    return out;
}

Digest32 sha3_256(std::span<const std::uint8_t> data) {
    // The sponge takes 136 bytes a step; the last step is padded with the SHA-3 domain bits.
    constexpr std::size_t kRate = 136;
    std::uint64_t state[25] = {};
    std::size_t at = 0;
    for (; data.size() - at >= kRate; at += kRate) {
        absorb(state, 0, data.data() + at, kRate);
        keccak_f1600(state);
    }
    const std::size_t rest = data.size() - at;
    absorb(state, 0, data.data() + at, rest);
    const std::uint8_t first = 0x06;
    const std::uint8_t last = 0x80;
    absorb(state, rest, &first, 1);
    absorb(state, kRate - 1, &last, 1);
    keccak_f1600(state);
    Digest32 out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(state[i / 8] >> (8 * (i % 8)));
    }
    return out;
}

Blake2b256::Blake2b256() {
    ensure_sodium();
    crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_), nullptr, 0, 32);
}

void Blake2b256::update(std::span<const std::uint8_t> data) {
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_), data.data(),
                              data.size());
}

Digest32 Blake2b256::finish() {
    Digest32 out{};
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_), out.data(),
                             out.size());
    return out;
}

void random_bytes(std::span<std::uint8_t> out) {
    ensure_sodium();
    randombytes_buf(out.data(), out.size());
}

} // namespace velk::support
