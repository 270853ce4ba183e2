#pragma once

// The table behind a memory disk: 32-byte scopes (logics or regions), each with a persistent
// and a transient map from 32-byte keys to bytes, with its zorn and text forms. Each engine
// adds its own get, set, del and make.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "support/words.h"
#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/common/position_index.h"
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

// Whether two keys are the same, compared eight bytes at a time, in registers.
inline bool same_key(const Bytes32& a, const Bytes32& b) {
    using velk::support::words::load;
    const uint8_t* x = a.data();
    const uint8_t* y = b.data();
    return ((load(x) ^ load(y)) | (load(x + 8) ^ load(y + 8)) | (load(x + 16) ^ load(y + 16)) |
            (load(x + 24) ^ load(y + 24))) == 0;
}

// Copies n bytes that may overlap, as memmove does; a value of up to 16 bytes (a word, most
// stored values) is moved in registers, without a library call.
inline void copy_bytes(uint8_t* to, const uint8_t* from, std::size_t n) {
    using velk::support::words::load;
    using velk::support::words::load4;
    if (n >= 8 && n <= 16) {
        const uint64_t head = load(from);
        const uint64_t tail = load(from + n - 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        const uint32_t head = load4(from);
        const uint32_t tail = load4(from + n - 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0 && n < 4) {
        const uint8_t first = from[0];
        const uint8_t middle = from[n / 2];
        const uint8_t last = from[n - 1];
        to[0] = first;
        to[n / 2] = middle;
        to[n - 1] = last;
    } else if (n > 16) {
        std::memmove(to, from, n);
    }
}

struct Bytes32Equal {
    bool operator()(const Bytes32& a, const Bytes32& b) const noexcept { return same_key(a, b); }
};

struct Bytes32Hash {
    std::size_t operator()(const Bytes32& b) const noexcept {
        std::size_t h;
        std::memcpy(&h, b.data() + 24, sizeof h); // keys are digests; their tail is spread well
        return h ^ (h >> 29);
    }
};

// A hash for tables that take its low bits: every byte of the key's tail counts, also for keys
// that are small numbers.
inline std::size_t key_mix(const Bytes32& b) {
    uint64_t h;
    std::memcpy(&h, b.data() + 24, sizeof h);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    return h ^ (h >> 33);
}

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

// A map from 32-byte keys to bytes: the values in one byte buffer, an index of (key, offset,
// length) kept as a vector sorted by key, the entries as read or last merged, and the keys added
// since in the order added, merged in once they outnumber the rest. Every entry is found through
// one hashed index over both vectors, the entry found last checked first: a key read and then
// written is found once. A disk read in key order is one pass that copies its
// bytes. A value no longer than the one it replaces is written in its place, a longer one at the
// end of the buffer; the buffer is compacted once most of it is dead. Views of values hold until
// the next change.
class DiskEntries {
public:
    using Value = std::span<const uint8_t>;

    // The value under the key, if any.
    std::optional<Value> find(const Bytes32& key) const;
    bool contains(const Bytes32& key) const { return locate(key) != nullptr; }

    struct Stored {
        bool fresh = false;       // the key was not there
        std::size_t previous = 0; // the length it held
    };
    // Stores a copy of the value under the key; the value may be a view of these entries.
    Stored set(const Bytes32& key, Value value);
    // The length the key held, if it was there.
    std::optional<std::size_t> erase(const Bytes32& key);

    std::size_t size() const { return main_.size() + added_.size(); }
    bool empty() const { return size() == 0; }

    // Each entry in ascending key order, as `f(key, value)`.
    template <class F> void for_each(F&& f) const {
        if (added_.empty()) {
            for (const Entry& e : main_) {
                f(e.key, view(e));
            }
            return;
        }
        const std::vector<const Entry*> added = added_in_order();
        auto a = main_.begin();
        auto b = added.begin();
        while (a != main_.end() || b != added.end()) {
            const Entry& e =
                (b == added.end() || (a != main_.end() && key_before(a->key, (*b)->key))) ? *a++
                                                                                          : **b++;
            f(e.key, view(e));
        }
    }

    // Reading: `clear`, then `read` for each entry as it comes, then `end_read`. A run already
    // ascending is taken as it is, anything else is sorted, and of a repeated key the later
    // entry stays.
    void clear();
    // Room for the entries of an encoding of the size.
    void reserve(std::size_t encoded);
    void read(const Bytes32& key, Value value) { read(key.data(), value); }
    // As above, the key the 32 bytes at `key`.
    void read(const uint8_t* key, Value value) {
        const std::size_t offset = bytes_.size();
        if (!value.empty()) {
            bytes_.insert(bytes_.end(), value.begin(), value.end());
        }
        main_.emplace_back(key, offset, value.size());
    }
    void end_read();

    bool operator==(const DiskEntries& other) const;

private:
    struct Entry {
        // Built in place from the key's bytes: a whole entry copied in takes a string move.
        Entry() = default;
        Entry(const uint8_t* k, std::size_t o, std::size_t l) : offset(o), length(l) {
            std::memcpy(key.data(), k, key.size());
        }
        Entry(const Bytes32& k, std::size_t o, std::size_t l) : Entry(k.data(), o, l) {}

        Bytes32 key;
        std::size_t offset;
        std::size_t length;
    };

    Value view(const Entry& e) const { return {bytes_.data() + e.offset, e.length}; }
    const Entry* locate(const Bytes32& key) const {
        // Keys are unique, so the entry at the last place is the key's whenever its key is.
        if (last_ < size() && same_key(at(last_).key, key)) {
            return &at(last_);
        }
        return look_up(key);
    }
    // Through the index, the place kept as the last.
    const Entry* look_up(const Bytes32& key) const;
    Entry* locate(const Bytes32& key) {
        return const_cast<Entry*>(std::as_const(*this).locate(key));
    }
    // Where a copy of the value now starts in the buffer.
    std::size_t append(Value value);
    void merge();
    void compact();
    std::vector<const Entry*> added_in_order() const;
    // An entry's place in the index: in main_, or after it in added_.
    const Entry& at(uint32_t place) const {
        return place < main_.size() ? main_[place] : added_[place - main_.size()];
    }
    void reindex();

    std::vector<uint8_t> bytes_;
    std::size_t dead_ = 0; // bytes no entry points at
    std::vector<Entry> main_;
    std::vector<Entry> added_;
    PositionIndex index_;
    mutable uint32_t last_ = PositionIndex::kNone; // the place found last, if it still holds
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

// The scopes of a table by their 32-byte name. Every way a scope leaves the table (erase,
// clear, assignment) goes through here, so the scope found last can be kept: the reads and
// writes of one scope in turn find it without a hash lookup.
class DiskRegions {
public:
    using Map = std::unordered_map<Bytes32, DiskScope, Bytes32Hash, Bytes32Equal>;
    using value_type = Map::value_type;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    DiskRegions() = default;
    // A copy or a moved table keeps nothing found in the other one.
    DiskRegions(const DiskRegions& o) : map_(o.map_) {}
    DiskRegions(DiskRegions&& o) noexcept : map_(std::move(o.map_)) { o.last_ = nullptr; }
    DiskRegions& operator=(const DiskRegions& o) {
        map_ = o.map_;
        last_ = nullptr;
        return *this;
    }
    DiskRegions& operator=(DiskRegions&& o) noexcept {
        map_ = std::move(o.map_);
        last_ = nullptr;
        o.last_ = nullptr;
        return *this;
    }

    // The scope of the name, or null; the one found last is checked first.
    const DiskScope* region(const Bytes32& root) const {
        if (last_ != nullptr && same_key(last_->first, root)) {
            return &last_->second;
        }
        return look_up(root);
    }
    DiskScope* region(const Bytes32& root) {
        return const_cast<DiskScope*>(std::as_const(*this).region(root));
    }
    // The scope of the name, made empty when missing.
    DiskScope& made(const Bytes32& root) {
        if (DiskScope* r = region(root)) {
            return *r;
        }
        value_type& e = *map_.emplace(root, DiskScope{}).first;
        last_ = &e;
        return e.second;
    }

    iterator begin() { return map_.begin(); }
    iterator end() { return map_.end(); }
    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }
    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }

    iterator find(const Bytes32& root) { return map_.find(root); }
    const_iterator find(const Bytes32& root) const { return map_.find(root); }
    bool contains(const Bytes32& root) const { return map_.contains(root); }
    DiskScope& at(const Bytes32& root) { return map_.at(root); }
    const DiskScope& at(const Bytes32& root) const { return map_.at(root); }
    DiskScope& operator[](const Bytes32& root) { return map_[root]; }
    template <class... A> std::pair<iterator, bool> emplace(A&&... a) {
        return map_.emplace(std::forward<A>(a)...);
    }
    template <class... A> std::pair<iterator, bool> try_emplace(const Bytes32& root, A&&... a) {
        return map_.try_emplace(root, std::forward<A>(a)...);
    }

    std::size_t erase(const Bytes32& root) {
        last_ = nullptr;
        return map_.erase(root);
    }
    void clear() {
        last_ = nullptr;
        map_.clear();
    }

    bool operator==(const DiskRegions& other) const { return map_ == other.map_; }

private:
    const DiskScope* look_up(const Bytes32& root) const;

    // Nodes of the map stay where they are until erased, whatever it inserts.
    Map map_;
    mutable value_type* last_ = nullptr;
};

class DiskTable {
public:
    DiskRegions data;

    // A view of the value under the key, held until the next change: ErrExternalScopeNotFound
    // without the area, ErrStorageKeyNotFound without the key (or for a scope other than 0
    // and 1).
    tl::expected<std::span<const uint8_t>, Error> get(const Bytes32& area, int64_t scope,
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

// The form a table's Zornize writes, as one element measured once and then written straight,
// the held bytes copied: Null without scopes (or without a table), else a Pack.
class DiskZornForm {
public:
    explicit DiskZornForm(const DiskTable* table);

    zorn::WireType wire() const {
        return scopes_.empty() ? zorn::WireType::Null : zorn::WireType::Pack;
    }
    // The element's data bytes.
    std::size_t size() const { return scopes_.empty() ? 0 : all_.total(); }
    // Writes the data at room for `size()` bytes and gives their end.
    uint8_t* write(uint8_t* out) const;

private:
    // The scopes in ascending order, the Pack of each one's persistent entries, and the Pack
    // of them all.
    std::vector<const std::pair<const Bytes32, DiskScope>*> scopes_;
    std::vector<zorn::detail::PackSize> entries_;
    zorn::detail::PackSize all_;
};

} // namespace ulvo::runtime
