#pragma once

// A machine's decoded elements by pointer, kept for its life: a pointer below kIndexed finds
// its element through an index by pointer, any other through the map, out of line. Entries are
// never removed and keep their places, so that a pointer to one stays good.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ulvo::runtime {

template <class Element> class ElementIndex {
public:
    // The pointers below this reach their elements through the index.
    static constexpr uint64_t kIndexed = 4096;

    ElementIndex() = default;
    // The index points into this map's nodes.
    ElementIndex(const ElementIndex&) = delete;
    ElementIndex& operator=(const ElementIndex&) = delete;

    // The cached element at ptr, or null.
    const Element* find(uint64_t ptr) const {
        if (ptr < indexed_size_) [[likely]] {
            return indexed_[ptr];
        }
        return ptr < kIndexed ? nullptr : find_wide(ptr);
    }
    // A decoded element into the cache; an element already kept at ptr stays.
    const Element& keep(uint64_t ptr, Element e) {
        const Element& kept = elements_.emplace(ptr, std::move(e)).first->second;
        if (ptr < kIndexed) {
            if (ptr >= indexed_size_) {
                indexed_.resize(ptr + 1);
                indexed_size_ = ptr + 1;
            }
            indexed_[ptr] = &kept;
        }
        return kept;
    }
    std::size_t size() const { return elements_.size(); }

private:
    [[gnu::noinline]] const Element* find_wide(uint64_t ptr) const {
        auto it = elements_.find(ptr);
        return it != elements_.end() ? &it->second : nullptr;
    }

    std::unordered_map<uint64_t, Element> elements_;
    // The index's size, a plain field, so that a find loads one word to check it.
    uint64_t indexed_size_ = 0;
    // Every kept element of a pointer below kIndexed, by pointer; null where none is.
    std::vector<const Element*> indexed_;
};

} // namespace ulvo::runtime
