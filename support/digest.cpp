/*
 * Computes 32-byte digests and fills buffers with random bytes, using libsodium for BLAKE2b and
 * randomness and OpenSSL for SHA-256 and SHA3-256. The incremental hasher initialises libsodium in
 * its constructor, so `update` and `finish` rely on that. A failed initialisation or OpenSSL
 * digest ends the process through `fatal`.
 */
#include "support/digest.h"

#include "support/fatal.h"

#include <openssl/evp.h>
#include <sodium.h>

namespace velk::support {

namespace {
void ensure_sodium() {
    // The static makes the first call initialise, even with several threads. `sodium_init` returns
    // 1 when already done, hence `>= 0`.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        fatal("libsodium could not be initialised");
}

Digest32 evp_digest(const EVP_MD* md, std::span<const std::uint8_t> data) {
    Digest32 out{};
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1 || len != 32)
        fatal("digest computation failed");
    return out;
}
} // namespace

// The header reserves 384 raw bytes for this state, so it need not include sodium.h.
static_assert(sizeof(crypto_generichash_state) <= 384);

Digest32 blake2b_256(std::span<const std::uint8_t> data) {
    ensure_sodium();
    Digest32 out{};
    crypto_generichash(out.data(), out.size(), data.data(), data.size(), nullptr, 0);
    return out;
}

Digest32 sha256(std::span<const std::uint8_t> data) { return evp_digest(EVP_sha256(), data); }

Digest32 sha3_256(std::span<const std::uint8_t> data) { return evp_digest(EVP_sha3_256(), data); }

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
