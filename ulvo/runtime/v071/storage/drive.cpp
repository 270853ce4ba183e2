/*
 * Keeps values in a memory table by logic, scope and key, and puts a checked drive in front of it.
 * The free functions at the end check the scope and pass on to Drive, which checks again and calls
 * the MemoryDisk. While a journal is active, the disk records a key before changing it.
 */
#include "ulvo/runtime/v071/storage/drive.h"

namespace ulvo::runtime::v071 {

namespace {
bool valid_scope(int64_t scope) {
    return scope == kPersistent || scope == kTransient;
}
} // namespace

// Returns a copy, so the result stays valid when the table changes; a lookup error passes through
// unchanged.
tl::expected<Buffer, Error> MemoryDisk::get(const Bytes32& logic, int64_t scope,
                                            const Bytes32& key) const {
    return table.get(logic, scope, key).map([](std::span<const uint8_t> v) {
        return Buffer(v.begin(), v.end());
    });
}

void MemoryDisk::set(const Bytes32& logic, int64_t scope, const Bytes32& key,
                     std::span<const uint8_t> value) {
    // Must come before the write, while the table still shows the state to go back to.
    if (journal_.active()) {
        journal_.record(table, scope, logic, key);
    }
    // Indexing creates the logic's area on its first write, so make need not have run.
    DiskScope::Entries* entries = table.data[logic].internal(scope);
    if (entries != nullptr) {
        entries->set(key, value);
    }
}

tl::expected<void, Error> MemoryDisk::del(const Bytes32& logic, int64_t scope, const Bytes32& key) {
    auto area = table.data.find(logic);
    if (area == table.data.end()) {
        return tl::unexpected(Error(ErrExternalScopeNotFound));
    }
    if (DiskScope::Entries* entries = area->second.internal(scope)) {
        // Deleting an absent key changes nothing, so it is not recorded and still succeeds.
        if (journal_.active() && entries->contains(key)) {
            journal_.record(table, scope, logic, key);
        }
        entries->erase(key);
    }
    return {};
}

tl::expected<void, Error> MemoryDisk::make(const Bytes32& logic) {
    // Refusing here keeps an existing area and its contents as they are.
    if (table.data.contains(logic)) {
        return tl::unexpected(Error("scope already exists"));
    }
    table.data.emplace(logic, DiskScope{});
    return {};
}

tl::expected<Buffer, Error> Drive::Read(int64_t scope, const Bytes32& logic,
                                        const Bytes32& key) const {
    if (!valid_scope(scope)) {
        return tl::unexpected(Error(ErrInternalScopeInvalid));
    }
    return disk_->get(logic, scope, key);
}

tl::expected<void, Error> Drive::Write(int64_t scope, const Bytes32& logic, const Bytes32& key,
                                       std::optional<std::span<const uint8_t>> value) {
    if (!valid_scope(scope)) {
        return tl::unexpected(Error(ErrInternalScopeInvalid));
    }
    // Only an absent value is refused here; an empty span would pass. InternalSlot::set rejects
    // empty values earlier.
    if (!value) {
        return tl::unexpected(Error(ErrStorageValueCannotNil));
    }
    disk_->set(logic, scope, key, *value);
    return {};
}

// Returns the size of the removed value: 40 for a held value of 40 bytes, then 0 on a second
// delete. A failed lookup counts as nothing to delete, not as an error.
tl::expected<uint64_t, Error> Drive::Delete(int64_t scope, const Bytes32& logic,
                                            const Bytes32& key) {
    auto held = disk_->table.get(logic, scope, key);
    if (!held) {
        return 0;
    }
    // held is a view of the stored bytes, so its size is taken before del removes them.
    const uint64_t size = held->size();
    if (auto r = disk_->del(logic, scope, key); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    return size;
}

tl::expected<Buffer, Error> readStorage(const Drive* storage, int64_t scope, const Bytes32& logic,
                                        const Bytes32& key) {
    // An accessor may have no drive, so null is reported as an error before anything else is
    // checked.
    if (storage == nullptr) {
        return tl::unexpected(Error(ErrStorageMissing));
    }
    if (!valid_scope(scope)) {
        return tl::unexpected(Error("invalid scope"));
    }
    return storage->Read(scope, logic, key);
}

// Takes a reference, unlike readStorage, so the caller has to rule out a null drive first, as
// InternalSlot::save does.
tl::expected<void, Error> writeStorage(Drive& storage, int64_t scope,
                                       std::optional<std::span<const uint8_t>> value,
                                       const Bytes32& logic, const Bytes32& key) {
    if (!valid_scope(scope)) {
        return tl::unexpected(Error("invalid scope"));
    }
    return storage.Write(scope, logic, key, value);
}

tl::expected<uint64_t, Error> deleteStorage(Drive& storage, int64_t scope, const Bytes32& logic,
                                            const Bytes32& key) {
    if (!valid_scope(scope)) {
        return tl::unexpected(Error("invalid scope"));
    }
    return storage.Delete(scope, logic, key);
}

} // namespace ulvo::runtime::v071
