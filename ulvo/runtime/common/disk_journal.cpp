#include "ulvo/runtime/common/disk_journal.h"

namespace ulvo::runtime {

void DiskJournal::record(const DiskTable& table, int64_t scope, const Bytes32& root,
                         const Bytes32& key) {
    Undo u{scope, root, key, std::nullopt, false};
    auto region = table.data.find(root);
    if (region == table.data.end()) {
        u.new_region = true;
    } else if (const DiskScope::Entries* entries = region->second.internal(scope)) {
        u.previous = held(*entries, key);
    }
    undo_.push_back(std::move(u));
}

void DiskJournal::end(DiskTable& table, bool keep) {
    if (!keep) {
        for (auto u = undo_.rbegin(); u != undo_.rend(); ++u) {
            if (u->new_region) {
                table.data.erase(u->root);
                continue;
            }
            auto region = table.data.find(u->root);
            DiskScope::Entries* entries =
                region == table.data.end() ? nullptr : region->second.internal(u->scope);
            if (entries != nullptr) {
                put_back(*entries, *u);
            }
        }
    }
    undo_.clear();
    active_ = false;
}

} // namespace ulvo::runtime
