#pragma once

// The table behind a memory disk: 32-byte scopes (logics or regions), each with a persistent
// and a transient map from 32-byte keys to bytes, with its zorn and text forms. Each engine
// adds its own get, set, del and make.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/zorn/dezornizer.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime {

// The named errors of disks and drives, recognised by identity.
inline constexpr ErrorId ErrExternalScopeNotFound{"external scope not found"};
inline constexpr ErrorId ErrInternalScopeInvalid{"invalid internal scope"};
inline constexpr ErrorId ErrStorageKeyNotFound{"storage key not found"};
inline constexpr ErrorId ErrStorageValueCannotNil{"storage value cannot be nil"};
inline constexpr ErrorId ErrStorageMissing{"missing storage"};

// Whether a slot's failed read means nothing is stored: the key is missing, or the disk holds no
// area for the logic yet (a fresh actor or logic disk).
bool IsNothingStored(const Exception& e);

using Bytes32 = std::array<uint8_t, 32>;

struct Bytes32Hash {
    std::size_t operator()(const Bytes32& b) const noexcept {
        std::size_t h;
        std::memcpy(&h, b.data() + 24, sizeof h); // keys are digests; their tail is spread well
        return h ^ (h >> 29);
    }
};

// The first eight bytes of a key as a big-endian number: ordered as the bytes are.
inline uint64_t key_leading(const Bytes32& key) {
    uint64_t v;
    std::memcpy(&v, key.data(), sizeof v);
    if constexpr (std::endian::native == std::endian::little) {
        v = __builtin_bswap64(v);
    }
    return v;
}

// Ascending byte order, as `<` on the keys, by the leading bytes and by the rest only where
// those are the same.
inline bool key_before(const Bytes32& a, const Bytes32& b) {
    const uint64_t x = key_leading(a);
    const uint64_t y = key_leading(b);
    if (x != y) {
        return x < y;
    }
    return std::memcmp(a.data() + 8, b.data() + 8, a.size() - 8) < 0;
}

// A map from 32-byte keys to bytes kept as a vector sorted by key, the entries as read or last
// merged, and the keys added since in the order added, found through a hash index and merged
// in once they outnumber the rest. A disk read in key order is one pass with no table nodes; a
// lookup is a binary search and a hash probe. Iterators and references hold until the next
// insertion or erasure.
class DiskEntries {
public:
    using value_type = std::pair<Bytes32, std::vector<uint8_t>>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    iterator find(const Bytes32& key);
    const_iterator find(const Bytes32& key) const;
    // The one past-the-end position: what `find` returns for a missing key.
    iterator end() { return main_.end(); }
    const_iterator end() const { return main_.end(); }
    bool contains(const Bytes32& key) const { return find(key) != end(); }

    // The entry of the key, made empty when missing; whether it was made.
    std::pair<iterator, bool> try_emplace(const Bytes32& key);
    std::vector<uint8_t>& operator[](const Bytes32& key) { return try_emplace(key).first->second; }
    void erase(iterator it);
    void erase(const Bytes32& key);

    std::size_t size() const { return main_.size() + added_.size(); }
    bool empty() const { return size() == 0; }

    // Each entry in ascending key order.
    template <class F> void for_each(F&& f) const {
        if (added_.empty()) {
            for (const value_type& e : main_) {
                f(e);
            }
            return;
        }
        const std::vector<const value_type*> added = added_in_order();
        auto a = main_.begin();
        auto b = added.begin();
        while (a != main_.end() || b != added.end()) {
            if (b == added.end() || (a != main_.end() && key_before(a->first, (*b)->first))) {
                f(*a++);
            } else {
                f(**b++);
            }
        }
    }

    // Read from a sequence of entries: a run already ascending is taken as it is, anything else
    // is sorted, and of a repeated key the later entry stays.
    void assign(std::vector<value_type> entries);

    bool operator==(const DiskEntries& other) const;

private:
    void merge();
    std::vector<const value_type*> added_in_order() const;

    std::vector<value_type> main_;
    std::vector<value_type> added_;
    std::unordered_map<Bytes32, std::size_t, Bytes32Hash> added_at_;
};

struct DiskScope {
    using Entries = DiskEntries;
    Entries persistent; // internal scope 0
    Entries transient;  // internal scope 1

    // Scope 0 or 1; anything else has none.
    Entries* internal(int64_t scope) {
        return scope == 0 ? &persistent : (scope == 1 ? &transient : nullptr);
    }
    const Entries* internal(int64_t scope) const {
        return scope == 0 ? &persistent : (scope == 1 ? &transient : nullptr);
    }

    bool operator==(const DiskScope&) const = default;
};

class DiskTable {
public:
    std::unordered_map<Bytes32, DiskScope, Bytes32Hash> data;

    // The value under the key: ErrExternalScopeNotFound without the area,
    // ErrStorageKeyNotFound without the key (or for a scope other than 0 and 1).
    tl::expected<std::vector<uint8_t>, Error> get(const Bytes32& area, int64_t scope,
                                                  const Bytes32& key) const;

    // For each scope in ascending byte order: the scope as a word, then a pack of its
    // persistent entries in ascending key order, key word then value word. The transient
    // entries are never written.
    tl::expected<zorn::Zornizer, zorn::Error> Zornize() const;
    // The form above; Null fails with "cannot decode null object into storage.MemoryDisk".
    // The table is replaced; what was read before an error stays.
    tl::expected<void, zorn::Error> Dezornize(zorn::Dezornizer& d);

    // "[%#x]:" per scope, "\tpersistent", "\t\t[%#x]: %v" per entry, "\ttransient" and its
    // entries, every line ending in a line feed, scopes in the table's own order, entries
    // ascending.
    std::string String() const;

    bool operator==(const DiskTable&) const = default;
};

} // namespace ulvo::runtime
