#pragma once

// What the writes and deletes of one call replace in a disk table, so that a failed call can
// put the table back as it was. Each key is recorded once, before its first change: what it
// held then is all a put-back needs. The key found last is checked first. The held bytes share
// one buffer and the records one vector, both kept from call to call, so recording allocates
// only while they grow.

#include <cstdint>
#include <span>
#include <vector>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/position_index.h"

namespace ulvo::runtime {

class DiskJournal {
public:
    // Starts recording; what an earlier journal held is dropped.
    void begin() {
        active_ = true;
        undo_.clear();
        held_.clear();
        index_.clear();
    }
    bool active() const { return active_; }
    // Called before a write or delete of the key: remembers whether the region existed and
    // what the key held, unless the key was recorded already.
    void record(const DiskTable& table, int64_t scope, const Bytes32& root, const Bytes32& key) {
        if (Undo* u = add(scope, root, key)) {
            hold_stored(table, *u);
        }
    }
    // Keeps the changes, or puts back what they replaced, newest first; then stops.
    void end(DiskTable& table, bool keep);

    // The same for the entries of one owner kept as a plain map from keys to bytes.
    template <class Entries> void record(const Entries& entries, const Bytes32& key) {
        const auto it = entries.find(key);
        record(key, it == entries.end() ? nullptr : &it->second);
    }
    // As above, given what the key holds there (null: nothing), as the owner found it.
    void record(const Bytes32& key, const std::vector<uint8_t>* held) {
        if (Undo* u = add(0, Bytes32{}, key); u != nullptr && held != nullptr) {
            hold(*u, *held);
        }
    }
    template <class Entries> void end(Entries& entries, bool keep) {
        if (!keep) {
            for (auto u = undo_.rbegin(); u != undo_.rend(); ++u) {
                if (u->had) {
                    const auto v = previous(*u);
                    entries[u->key].assign(v.begin(), v.end());
                } else {
                    entries.erase(u->key);
                }
            }
        }
        stop();
    }

private:
    struct Undo {
        int64_t scope;
        Bytes32 root;
        Bytes32 key;
        bool had = false; // false: the key was not there
        bool new_region = false;
        std::size_t offset = 0; // of what it held, in held_
        std::size_t length = 0;
    };

    // A record of the key, or null when it has one already.
    Undo* add(int64_t scope, const Bytes32& root, const Bytes32& key) {
        if (last_ < undo_.size() && same(undo_[last_], scope, root, key)) {
            return nullptr;
        }
        return look_up(scope, root, key);
    }
    static bool same(const Undo& u, int64_t scope, const Bytes32& root, const Bytes32& key) {
        return same_key(u.key, key) && u.scope == scope && same_key(u.root, root);
    }
    // As `add`, through the index; the record found or made is kept as the last.
    Undo* look_up(int64_t scope, const Bytes32& root, const Bytes32& key);
    // Holds whether the record's region exists and what its key holds in the table.
    void hold_stored(const DiskTable& table, Undo& u);
    void hold(Undo& u, std::span<const uint8_t> v) {
        u.had = true;
        u.offset = held_.size();
        u.length = v.size();
        held_.insert(held_.end(), v.begin(), v.end());
    }
    std::span<const uint8_t> previous(const Undo& u) const {
        return {held_.data() + u.offset, u.length};
    }
    void stop() {
        undo_.clear();
        held_.clear();
        index_.clear();
        active_ = false;
    }

    bool active_ = false;
    std::vector<Undo> undo_; // in the order the keys were first changed
    std::vector<uint8_t> held_;
    PositionIndex index_;                  // of undo_, by key
    uint32_t last_ = PositionIndex::kNone; // the record found or made last, while in undo_
};

} // namespace ulvo::runtime
