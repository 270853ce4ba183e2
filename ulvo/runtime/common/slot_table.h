#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// A table of values by one-byte slot, for the few slots a call's arguments set, mostly in
// order: a flat vector sorted by slot. Clearing keeps the room for the next call.

namespace ulvo::runtime {

template <class Value> class SlotTable {
public:
    using Entry = std::pair<uint8_t, Value>;

    // The value of the slot, or null if it was never set.
    const Value* find(uint8_t slot) const noexcept {
        auto it = at(slot);
        return it != entries_.end() && it->first == slot ? &it->second : nullptr;
    }

    void set(uint8_t slot, Value value) {
        if (entries_.empty() || entries_.back().first < slot) [[likely]] {
            entries_.emplace_back(slot, std::move(value));
            return;
        }
        auto it = entries_.begin() + (at(slot) - entries_.cbegin());
        if (it != entries_.end() && it->first == slot) {
            it->second = std::move(value);
        } else {
            entries_.emplace(it, slot, std::move(value));
        }
    }

    // The slots that were set, in slot order.
    const std::vector<Entry>& entries() const noexcept { return entries_; }
    std::size_t size() const noexcept { return entries_.size(); }
    void clear() noexcept { entries_.clear(); }

private:
    typename std::vector<Entry>::const_iterator at(uint8_t slot) const noexcept {
        return std::lower_bound(entries_.begin(), entries_.end(), slot,
                                [](const Entry& e, uint8_t s) { return e.first < s; });
    }

    std::vector<Entry> entries_;
};

} // namespace ulvo::runtime
