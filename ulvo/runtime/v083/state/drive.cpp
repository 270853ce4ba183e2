/*
 * Keeps key-value storage in memory, split by root into regions and within a region by scope, 0
 * for persistent and 1 for transient entries. The public storage methods of Drive pick the scope
 * and mostly pass through private helpers that check arguments or translate errors, then land in
 * MemoryDisk, which holds the table. A set or a successful del hands the old state to the journal,
 * if one is open, before it touches the table, and moves the change count on. Drives built over
 * the same shared disk see each other's writes.
 */
#include "ulvo/runtime/v083/state/drive.h"

#include "support/fatal.h"

namespace ulvo::runtime::v083 {

tl::expected<std::span<const uint8_t>, Error> MemoryDisk::get(int64_t scope, const Bytes32& root,
                                                              const Bytes32& key) const {
    return table.get(root, scope, key);
}

std::optional<std::size_t> MemoryDisk::length(int64_t scope, const Bytes32& root,
                                              const Bytes32& key) const {
    // Region, scope and key are looked up in turn, and the first one missing gives nullopt. A
    // value stored with length 0 gives 0 instead, so callers can tell the two apart.
    const DiskScope* region = table.data.region(root);
    if (region == nullptr) {
        return std::nullopt;
    }
    const DiskScope::Entries* entries = region->internal(scope);
    if (entries == nullptr) {
        return std::nullopt;
    }
    auto value = entries->find(key);
    if (!value) {
        return std::nullopt;
    }
    return value->size();
}

WriteCounts MemoryDisk::set(int64_t scope, const Bytes32& root, const Bytes32& key,
                            std::span<const uint8_t> value) {
    ++changes_.n;
    if (journal_.active()) {
        // Recorded before made() and set() run, while the table still shows what a rollback has to
        // restore.
        journal_.record(table, scope, root, key);
    }
    DiskScope::Entries& entries = *table.data.made(root).internal(scope);
    const DiskEntries::Stored stored = entries.set(key, value);
    // A 5-byte value under a new key gives {37, 0}; replacing it with 3 bytes then gives {3, 5}.
    return stored.fresh ? WriteCounts{value.size() + 32, 0}
                        : WriteCounts{value.size(), stored.previous};
}

tl::expected<uint64_t, Error> MemoryDisk::del(int64_t scope, const Bytes32& root,
                                              const Bytes32& key) {
    // Counted before the lookups, so a delete that finds nothing also moves the count. That costs
    // a reader a fresh lookup at most.
    ++changes_.n;
    DiskScope* region = table.data.region(root);
    if (region == nullptr) {
        return tl::unexpected(Error(ErrExternalScopeNotFound));
    }
    DiskScope::Entries* entries = region->internal(scope);
    if (entries == nullptr || !entries->contains(key)) {
        return tl::unexpected(Error(ErrStorageKeyNotFound));
    }
    if (journal_.active()) {
        journal_.record(table, scope, root, key);
    }
    // The contains() check above guarantees a result to dereference. Removing a 5-byte value gives
    // 37, the same number its first write reported.
    return *entries->erase(key) + 32;
}

tl::expected<void, Error> MemoryDisk::make(const Bytes32& root) {
    if (table.data.contains(root)) {
        return tl::unexpected(Error("scope already exists"));
    }
    ++changes_.n;
    table.data.emplace(root, DiskScope{});
    return {};
}

Drive::Drive(const Bytes32& identifier, std::shared_ptr<MemoryDisk> disk)
    : id_(identifier), disk_(std::move(disk)) {
    if (id_ == Bytes32{}) {
        velk::support::fatal("cannot create drive with zero identifier");
    }
}

tl::expected<std::span<const uint8_t>, Error> Drive::readStorage(int64_t scope, const Bytes32& root,
                                                                 const Bytes32& key) const {
    if (scope != 0 && scope != 1) {
        return tl::unexpected(Error(ErrInternalScopeInvalid));
    }
    return disk_->get(scope, root, key);
}

tl::expected<WriteCounts, Error>
Drive::writeStorage(int64_t scope, const Bytes32& root, const Bytes32& key,
                    std::optional<std::span<const uint8_t>> value) {
    if (scope != 0 && scope != 1) {
        return tl::unexpected(Error(ErrInternalScopeInvalid));
    }
    // Only an absent value is refused. An empty span goes on to the disk as a value of length 0,
    // which counts 32 bytes under a new key.
    if (!value) {
        return tl::unexpected(Error(ErrStorageValueCannotNil));
    }
    return disk_->set(scope, root, key, *value);
}

tl::expected<uint64_t, Error> Drive::deleteStorage(int64_t scope, const Bytes32& root,
                                                   const Bytes32& key) {
    auto freed = disk_->del(scope, root, key);
    if (!freed) {
        // A missing region and a missing key both mean there is nothing left to delete, so the two
        // errors become a success with 0 bytes; other errors pass through.
        if (freed.error().is(ErrStorageKeyNotFound) || freed.error().is(ErrExternalScopeNotFound)) {
            return 0;
        }
        return tl::unexpected(std::move(freed.error()));
    }
    // Only persistent bytes are reported as freed: a removed 5-byte value gives 37 in scope 0 and
    // 0 in scope 1.
    return scope == 0 ? *freed : 0;
}

tl::expected<std::span<const uint8_t>, Error>
Drive::ReadPersistentStorage(const Bytes32& root, const Bytes32& key) const {
    return readStorage(0, root, key);
}

tl::expected<std::span<const uint8_t>, Error>
Drive::ReadTransientStorage(const Bytes32& root, const Bytes32& key) const {
    return readStorage(1, root, key);
}

std::optional<std::size_t> Drive::StoredLength(int64_t scope, const Bytes32& root,
                                               const Bytes32& key) const {
    return disk_->length(scope, root, key);
}

tl::expected<WriteCounts, Error>
Drive::WritePersistentStorage(const Bytes32& root, const Bytes32& key,
                              std::optional<std::span<const uint8_t>> value) {
    return writeStorage(0, root, key, value);
}

tl::expected<void, Error>
Drive::WriteTransientStorage(const Bytes32& root, const Bytes32& key,
                             std::optional<std::span<const uint8_t>> value) {
    // The byte counts are dropped here, so transient writes report only success or failure.
    auto r = writeStorage(1, root, key, value);
    if (!r) {
        return tl::unexpected(std::move(r.error()));
    }
    return {};
}

tl::expected<uint64_t, Error> Drive::DeletePersistentStorage(const Bytes32& root,
                                                             const Bytes32& key) {
    return deleteStorage(0, root, key);
}

tl::expected<uint64_t, Error> Drive::DeleteTransientStorage(const Bytes32& root,
                                                            const Bytes32& key) {
    return deleteStorage(1, root, key);
}

} // namespace ulvo::runtime::v083
