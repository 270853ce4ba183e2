#pragma once

// The entry a map lookup found last, for lookups that ask for one key turn after turn (a
// routine calling the same element). Only for node maps whose entries are never removed: an
// entry keeps its place when others are added. A copy or move of the memo, like the map it
// belongs to, starts with nothing found.

namespace ulvo::runtime {

template <class Map> class LastFound {
public:
    using Key = typename Map::key_type;
    using Mapped = typename Map::mapped_type;

    LastFound() = default;
    LastFound(const LastFound&) {}
    LastFound(LastFound&& o) noexcept { o.last_ = nullptr; }
    LastFound& operator=(const LastFound&) {
        last_ = nullptr;
        return *this;
    }
    LastFound& operator=(LastFound&& o) noexcept {
        last_ = o.last_ = nullptr;
        return *this;
    }

    // The entry found last when it is key's, else null: a caller may take it inline and leave
    // `find` out of line.
    const Mapped* last(const Key& key) const {
        return last_ != nullptr && key_ == key ? last_ : nullptr;
    }
    // The entry of key in map, or null.
    const Mapped* find(const Map& map, const Key& key) {
        if (last_ != nullptr && key_ == key) {
            return last_;
        }
        auto it = map.find(key);
        if (it == map.end()) {
            return nullptr;
        }
        key_ = key;
        last_ = &it->second;
        return last_;
    }

private:
    Key key_{};
    const Mapped* last_ = nullptr;
};

} // namespace ulvo::runtime
