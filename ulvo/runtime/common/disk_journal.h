#pragma once

// What the writes and deletes of one call replace in a disk table, so that a failed call can
// put the table back as it was.

#include <cstdint>
#include <optional>
#include <vector>

#include "ulvo/runtime/common/disk.h"

namespace ulvo::runtime {

class DiskJournal {
public:
    // Starts recording; what an earlier journal held is dropped.
    void begin() {
        active_ = true;
        undo_.clear();
    }
    bool active() const { return active_; }
    // Called before a write or delete of the key: remembers whether the region existed and
    // what the key held.
    void record(const DiskTable& table, int64_t scope, const Bytes32& root, const Bytes32& key);
    // Keeps the changes, or puts back what they replaced, newest first; then stops.
    void end(DiskTable& table, bool keep);

    // The same for the entries of one owner kept as a plain map from keys to bytes.
    template <class Entries> void record(const Entries& entries, const Bytes32& key) {
        undo_.push_back(Undo{0, {}, key, held(entries, key), false});
    }
    template <class Entries> void end(Entries& entries, bool keep) {
        if (!keep) {
            for (auto u = undo_.rbegin(); u != undo_.rend(); ++u) {
                put_back(entries, *u);
            }
        }
        undo_.clear();
        active_ = false;
    }

private:
    struct Undo {
        int64_t scope;
        Bytes32 root;
        Bytes32 key;
        std::optional<std::vector<uint8_t>> previous; // absent: the key was not there
        bool new_region;
    };

    static std::optional<std::vector<uint8_t>> held(const DiskEntries& entries,
                                                    const Bytes32& key) {
        if (auto v = entries.find(key)) {
            return std::vector<uint8_t>(v->begin(), v->end());
        }
        return std::nullopt;
    }
    template <class Entries>
    static std::optional<std::vector<uint8_t>> held(const Entries& entries, const Bytes32& key) {
        if (auto it = entries.find(key); it != entries.end()) {
            return it->second;
        }
        return std::nullopt;
    }
    static void put_back(DiskEntries& entries, Undo& u) {
        if (u.previous) {
            entries.set(u.key, *u.previous);
        } else {
            entries.erase(u.key);
        }
    }
    template <class Entries> static void put_back(Entries& entries, Undo& u) {
        if (u.previous) {
            entries[u.key] = std::move(*u.previous);
        } else {
            entries.erase(u.key);
        }
    }

    bool active_ = false;
    std::vector<Undo> undo_;
};

} // namespace ulvo::runtime
