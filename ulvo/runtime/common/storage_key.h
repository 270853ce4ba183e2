#pragma once

// Storage keys: 256-bit numbers derived from a state slot along a path of steps with
// BLAKE2b-256. A key is hashed or stored as its 32 big-endian bytes; additions wrap.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <variant>

#include "ulvo/runtime/common/u256.h"

namespace ulvo::runtime {

using StorageKey = U256;

// Field f of a class at k: H(k) + f.
struct ClassField {
    uint8_t field;
    StorageKey ApplyOn(const StorageKey& base) const;
    StorageKey Apply(const StorageKey& base) const { return ApplyOn(base); }
};

// Element i of an array at k: H(k) + i.
struct ArrayIndex {
    uint64_t index;
    StorageKey ApplyOn(const StorageKey& base) const;
    StorageKey Apply(const StorageKey& base) const { return ApplyOn(base); }
};

// The entry of a mapping at k for a key whose hash is h: H(k "." h), nothing added.
struct MapKey {
    std::array<uint8_t, 32> hash;
    StorageKey ApplyOn(const StorageKey& base) const;
    StorageKey Apply(const StorageKey& base) const { return ApplyOn(base); }
};

using KeyStep = std::variant<ClassField, ArrayIndex, MapKey>;

// The slot number with each step applied in order; with none, the slot number itself.
StorageKey NewKey(uint8_t slot, std::span<const KeyStep> steps = {});
inline StorageKey NewKey(uint8_t slot, std::initializer_list<KeyStep> steps) {
    return NewKey(slot, std::span<const KeyStep>(steps.begin(), steps.size()));
}

// The names of the 0.3.2 engine.
inline StorageKey GenerateStorageKey(uint8_t slot, std::span<const KeyStep> steps = {}) {
    return NewKey(slot, steps);
}
inline StorageKey GenerateStorageKey(uint8_t slot, std::initializer_list<KeyStep> steps) {
    return NewKey(slot, steps);
}
inline StorageKey IncrementStorageKey(const StorageKey& k) {
    return k + U256(1);
}

} // namespace ulvo::runtime
