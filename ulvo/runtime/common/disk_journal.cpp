/*
 * Makes one undo record per changed key, fills it with what the table held, and on failure walks
 * the records backwards to restore the table. Recording has to precede the write, since it reads
 * the table's current state. Ending clears the records either way.
 */
#include "ulvo/runtime/common/disk_journal.h"

namespace ulvo::runtime {

DiskJournal::Undo* DiskJournal::look_up(int64_t scope, const Bytes32& root, const Bytes32& key) {
    const std::size_t hash = key_mix(key);
    // The hash covers the key alone, so equal keys under another scope or root are told apart
    // here.
    const uint32_t at =
        index_.find(hash, [&](uint32_t i) { return same(undo_[i], scope, root, key); });
    if (at != PositionIndex::kNone) {
        last_ = at;
        return nullptr;
    }
    last_ = static_cast<uint32_t>(undo_.size());
    index_.add(hash, last_, [&](uint32_t i) { return key_mix(undo_[i].key); });
    undo_.push_back(Undo{scope, root, key});
    // Valid only until the next push_back, which may move the records.
    return &undo_.back();
}

void DiskJournal::hold_stored(const DiskTable& table, Undo& u) {
    const DiskScope* region = table.data.region(u.root);
    if (region == nullptr) {
        u.new_region = true;
    } else if (const DiskScope::Entries* entries = region->internal(u.scope)) {
        if (auto v = entries->find(u.key)) {
            hold(u, *v);
        }
    }
}

void DiskJournal::end(DiskTable& table, bool keep) {
    if (!keep) {
        for (auto u = undo_.rbegin(); u != undo_.rend(); ++u) {
            // If A's write creates the region and B's follows, B is erased first, then A's record
            // drops the whole region.
            if (u->new_region) {
                table.data.erase(u->root);
                continue;
            }
            DiskScope* region = table.data.region(u->root);
            DiskScope::Entries* entries = region == nullptr ? nullptr : region->internal(u->scope);
            if (entries == nullptr) {
                continue;
            }
            if (u->had) {
                entries->set(u->key, previous(*u));
            } else {
                entries->erase(u->key);
            }
        }
    }
    stop();
}

} // namespace ulvo::runtime
