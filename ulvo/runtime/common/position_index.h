#pragma once

// An open-addressed index from a hash to positions in a vector the caller keeps: it holds only
// the positions, and the caller tells whether the item at a position is the one looked for.
// Emptying it keeps its room, so an index filled and emptied again and again allocates nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ulvo::runtime {

class PositionIndex {
public:
    static constexpr uint32_t kNone = ~uint32_t{0};

    // The position whose item `is(position)` accepts among those added under `hash`.
    template <class Is> uint32_t find(std::size_t hash, Is&& is) const {
        if (count_ == 0) {
            return kNone;
        }
        for (std::size_t s = home(hash);; s = next(s)) {
            const uint32_t at = slots_[s];
            if (at == 0) {
                return kNone;
            }
            if (is(at - 1)) {
                return at - 1;
            }
        }
    }
    // Adds a position not yet in the index; `hash_of(position)` gives the hash of any position
    // already added, for when the index grows.
    template <class HashOf> void add(std::size_t hash, uint32_t position, HashOf&& hash_of) {
        if ((count_ + 1) * 4 > slots_.size() * 3) {
            grow(hash_of);
        }
        put(hash, position);
        ++count_;
    }
    // Adds position size(), for an index whose positions are 0 .. size() - 1: when the index
    // grows they go back in their order, so `hash_of` reads the caller's items in order.
    template <class HashOf> void add_next(std::size_t hash, HashOf&& hash_of) {
        if ((count_ + 1) * 4 > slots_.size() * 3) {
            slots_.assign(slots_.empty() ? 8 : slots_.size() * 2, 0);
            for (uint32_t i = 0; i < count_; ++i) {
                put(hash_of(i), i);
            }
        }
        put(hash, static_cast<uint32_t>(count_));
        ++count_;
    }
    // Removes the position added under `hash`; `hash_of` as for `add`.
    template <class HashOf> void erase(std::size_t hash, uint32_t position, HashOf&& hash_of) {
        std::size_t gap = slot_of(hash, position);
        slots_[gap] = 0;
        --count_;
        // The slots after the gap move back into it unless their home lies in between.
        for (std::size_t s = next(gap); slots_[s] != 0; s = next(s)) {
            const std::size_t want = home(hash_of(slots_[s] - 1));
            const bool stays = gap < s ? (want > gap && want <= s) : (want > gap || want <= s);
            if (!stays) {
                slots_[gap] = slots_[s];
                slots_[s] = 0;
                gap = s;
            }
        }
    }
    // The item added under `hash` at `from` now lies at `to`.
    void move(std::size_t hash, uint32_t from, uint32_t to) {
        slots_[slot_of(hash, from)] = to + 1;
    }
    // Removes every position; the room stays, unless it is far more than the items it held.
    void clear() {
        if (slots_.size() > 64 && slots_.size() > count_ * 16) {
            slots_.assign(64, 0);
        } else if (count_ != 0) {
            std::fill(slots_.begin(), slots_.end(), 0);
        }
        count_ = 0;
    }
    std::size_t size() const { return count_; }

private:
    std::size_t home(std::size_t hash) const { return hash & (slots_.size() - 1); }
    std::size_t next(std::size_t s) const { return (s + 1) & (slots_.size() - 1); }
    std::size_t slot_of(std::size_t hash, uint32_t position) const {
        std::size_t s = home(hash);
        while (slots_[s] != position + 1) {
            s = next(s);
        }
        return s;
    }
    void put(std::size_t hash, uint32_t position) {
        std::size_t s = home(hash);
        while (slots_[s] != 0) {
            s = next(s);
        }
        slots_[s] = position + 1;
    }
    template <class HashOf> void grow(HashOf& hash_of) {
        const std::vector<uint32_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 8 : old.size() * 2, 0);
        for (const uint32_t at : old) {
            if (at != 0) {
                put(hash_of(at - 1), at - 1);
            }
        }
    }

    std::vector<uint32_t> slots_; // a position plus one; 0 is an empty slot
    std::size_t count_ = 0;
};

} // namespace ulvo::runtime
