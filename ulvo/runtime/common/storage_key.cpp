/*
 * Derives storage keys by folding path steps over a slot number: each step hashes the 32
 * big-endian bytes of the key so far, and the result is the base of the next step.
 */
#include "ulvo/runtime/common/storage_key.h"

#include <cstring>

#include "support/digest.h"

namespace ulvo::runtime {

namespace {

StorageKey hash_key(const StorageKey& k) {
    uint8_t bytes[32];
    k.to_be32(bytes);
    return U256::from_be32(velk::support::blake2b_256(bytes).data());
}

} // namespace

StorageKey ClassField::ApplyOn(const StorageKey& base) const {
    return hash_key(base) + U256(field);
}

StorageKey ArrayIndex::ApplyOn(const StorageKey& base) const {
    return hash_key(base) + U256(index);
}

StorageKey MapKey::ApplyOn(const StorageKey& base) const {
    // 65 bytes: the base in 0 to 31, the dot at 32, the entry's hash in 33 to 64.
    uint8_t input[65];
    base.to_be32(input);
    input[32] = '.';
    std::memcpy(input + 33, hash.data(), 32);
    return U256::from_be32(velk::support::blake2b_256(input).data());
}

StorageKey NewKey(uint8_t slot, std::span<const KeyStep> steps) {
    StorageKey k(slot);
    for (const KeyStep& s : steps) {
        k = std::visit([&](const auto& step) { return step.ApplyOn(k); }, s);
    }
    return k;
}

} // namespace ulvo::runtime
