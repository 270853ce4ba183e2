#pragma once

// The write buffer of a storage slot: one entry per key in the order the keys were first
// touched, each holding a value or marking the key deleted. The entry found last is checked
// first; a few entries are scanned, more are found through a hashed index.
// Emptying the buffer keeps its entries' room, so a slot read and written on every turn of a
// loop allocates nothing once it has held its values.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/position_index.h"

namespace ulvo::runtime {

struct NoSlotExtra {};

template <class Extra = NoSlotExtra> class SlotBuffer {
public:
    struct Entry {
        Bytes32 key;
        bool present = false; // false: the key is marked deleted
        std::vector<uint8_t> bytes;
        Extra extra{};

        std::span<const uint8_t> value() const { return bytes; }
        void put(std::span<const uint8_t> v) {
            present = true;
            bytes.assign(v.begin(), v.end());
        }
        void remove() {
            present = false;
            bytes.clear();
        }
    };

    Entry* find(const Bytes32& key) {
        if (last_ < size_ && same_key(entries_[last_].key, key)) {
            return &entries_[last_];
        }
        uint32_t at = PositionIndex::kNone;
        if (size_ <= kScanned) {
            for (uint32_t i = 0; i < size_; ++i) {
                if (same_key(entries_[i].key, key)) {
                    at = i;
                    break;
                }
            }
        } else {
            at = index_.find(key_mix(key),
                             [&](uint32_t i) { return same_key(entries_[i].key, key); });
        }
        if (at == PositionIndex::kNone) {
            return nullptr;
        }
        last_ = at;
        return &entries_[at];
    }
    const Entry* find(const Bytes32& key) const { return const_cast<SlotBuffer*>(this)->find(key); }
    // The key's entry, made (marked deleted) when the key was not there.
    Entry& touch(const Bytes32& key) {
        if (Entry* e = find(key)) {
            return *e;
        }
        return add(key);
    }
    // A new entry (marked deleted) for a key not there.
    Entry& add(const Bytes32& key) {
        if (size_ == entries_.size()) {
            entries_.emplace_back();
        }
        Entry& e = entries_[size_];
        e.key = key;
        e.remove();
        e.extra = Extra{};
        last_ = static_cast<uint32_t>(size_);
        ++size_;
        if (size_ > kScanned) {
            // Past the scanned few, every entry is indexed, the ones before it first.
            const auto hash_of = [&](uint32_t i) { return key_mix(entries_[i].key); };
            while (index_.size() < size_) {
                index_.add_next(hash_of(static_cast<uint32_t>(index_.size())), hash_of);
            }
        }
        return e;
    }
    void clear() {
        size_ = 0;
        index_.clear();
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The entries in first-touch order.
    const Entry* begin() const { return entries_.data(); }
    const Entry* end() const { return entries_.data() + size_; }

private:
    static constexpr std::size_t kScanned = 4; // entries found without the index

    std::vector<Entry> entries_; // the first size_ are in use; the rest keep their room
    std::size_t size_ = 0;
    PositionIndex index_; // empty, or of all entries when there are more than kScanned
    mutable uint32_t last_ = PositionIndex::kNone; // the entry found or made last, while in use
};

} // namespace ulvo::runtime
