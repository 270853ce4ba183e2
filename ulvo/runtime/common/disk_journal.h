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

private:
    struct Undo {
        int64_t scope;
        Bytes32 root;
        Bytes32 key;
        std::optional<std::vector<uint8_t>> previous; // absent: the key was not there
        bool new_region;
    };
    bool active_ = false;
    std::vector<Undo> undo_;
};

} // namespace ulvo::runtime
