/*
 * Stores raw bytes in memory and gives each drive a view of them bound to one root scope. A drive
 * writes and deletes only under its own root; under other scopes it reads persistent data alone.
 * Drives check the internal scope number before they pass a request on; the disk then finds the
 * external scope, records the key when a journal is active, and only after that changes the
 * entries.
 */
#include "ulvo/runtime/v040/storage/disk.h"

#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v040::storage {

Result<std::span<const uint8_t>> MemoryDisk::get(const ExternalScope& scope, InternalScope iscope,
                                                 const Bytes32& key) const {
    return data.get(scope, iscope, key);
}

Result<void> MemoryDisk::make(const ExternalScope& scope) {
    // try_emplace leaves a scope that is already there as it was, so making it twice never wipes
    // its entries.
    if (!data.data.try_emplace(scope).second) {
        return tl::unexpected(Error(std::string("scope already exists")));
    }
    return {};
}

Result<void> MemoryDisk::set(const ExternalScope& scope, InternalScope iscope, const Bytes32& key,
                             std::span<const uint8_t> value) {
    DiskScope* s = data.data.region(scope);
    if (s == nullptr) {
        return tl::unexpected(Error(ErrExternalScopeNotFound));
    }
    if (DiskScope::Entries* entries = s->internal(iscope)) {
        // Has to come before the set: the journal is given only the key, and must find the value
        // about to be replaced still in place.
        if (journal_.active()) {
            journal_.record(data, iscope, scope, key);
        }
        entries->set(key, value);
    }
    return {};
}

Result<void> MemoryDisk::del(const ExternalScope& scope, InternalScope iscope, const Bytes32& key) {
    DiskScope* s = data.data.region(scope);
    if (s == nullptr) {
        return tl::unexpected(Error(ErrExternalScopeNotFound));
    }
    if (DiskScope::Entries* entries = s->internal(iscope)) {
        // Erasing a missing key changes nothing, so there is nothing to put back and no record is
        // made.
        if (journal_.active() && entries->contains(key)) {
            journal_.record(data, iscope, scope, key);
        }
        entries->erase(key);
    }
    return {};
}

Result<zorn::Buffer> MemoryDisk::Bytes() const {
    auto z = Zornize();
    if (!z) {
        return pass(z.error());
    }
    return z->Bytes();
}

Result<std::shared_ptr<MemoryDisk>> NewMemoryDisk(std::optional<std::span<const uint8_t>> data) {
    auto disk = std::make_shared<MemoryDisk>();
    if (!data) {
        return disk;
    }
    auto d = zorn::NewDezornizer(*data);
    if (!d) {
        return pass(d.error());
    }
    if (auto r = disk->Dezornize(*d); !r) {
        return pass(r.error());
    }
    return disk;
}

Drive::Drive(std::shared_ptr<MemoryDisk> disk, const Bytes32& name, const ExternalScope& root)
    : disk_(std::move(disk)), name_(name), root_(root) {
    // The check rules out the one error make gives, that the scope exists, so its result can be
    // dropped.
    if (!disk_->has(root_)) {
        (void)disk_->make(root_);
    }
}

std::shared_ptr<Drive> NewDrive(std::shared_ptr<MemoryDisk> disk, const Bytes32& name,
                                const ExternalScope& root) {
    return std::make_shared<Drive>(std::move(disk), name, root);
}

namespace {
// The cast turns negative numbers into huge ones, so one comparison leaves just 0 and 1: -1
// becomes 2^64 - 1 and is refused.
bool valid(InternalScope s) {
    return static_cast<uint64_t>(s) <= 1;
}
} // namespace

Result<std::span<const uint8_t>> Drive::ReadInternalStorage(InternalScope iscope,
                                                            const Bytes32& key) const {
    if (!valid(iscope)) {
        return tl::unexpected(Error(ErrInternalScopeInvalid));
    }
    return disk_->get(root_, iscope, key);
}

Result<std::span<const uint8_t>> Drive::ReadExternalStorage(const ExternalScope& scope,
                                                            const Bytes32& key) const {
    // Internal scope 0 is fixed here, so another scope's transient data cannot be reached through
    // a drive.
    return disk_->get(scope, 0, key);
}

Result<void> Drive::WriteInternalStorage(InternalScope iscope, const Bytes32& key,
                                         std::optional<std::span<const uint8_t>> value) {
    if (!valid(iscope)) {
        return tl::unexpected(Error(ErrInternalScopeInvalid));
    }
    if (!value) {
        return tl::unexpected(Error(ErrStorageValueCannotNil));
    }
    return disk_->set(root_, iscope, key, *value);
}

Result<uint64_t> Drive::DeleteInternalStorage(InternalScope iscope, const Bytes32& key) {
    auto old =
        valid(iscope)
            ? disk_->get(root_, iscope, key)
            : Result<std::span<const uint8_t>>(tl::unexpected(Error(ErrInternalScopeInvalid)));
    if (!old) {
        return uint64_t{0};
    }
    // Read before the delete, because the view in old holds only until the disk changes.
    const uint64_t size = old->size();
    if (auto r = disk_->del(root_, iscope, key); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    return size;
}

} // namespace ulvo::runtime::v040::storage
