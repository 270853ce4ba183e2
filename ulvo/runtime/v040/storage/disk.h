#pragma once

// Memory disks, which hold raw bytes under (external scope, internal scope, key), and drives,
// which are one identity's view of a disk with a root scope of its own.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/disk_journal.h"
#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/v040/datatypes/datatypes.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::v040::storage {

using SlotID = uint8_t;
// 0 persistent, 1 transient; every other value is invalid.
using InternalScope = int64_t;
using ExternalScope = Bytes32;

using runtime::ErrExternalScopeNotFound;
using runtime::ErrInternalScopeInvalid;
using runtime::ErrStorageKeyNotFound;
using runtime::ErrStorageValueCannotNil;

class MemoryDisk {
public:
    DiskTable data;

    // ErrExternalScopeNotFound, ErrStorageKeyNotFound (also for an internal scope other than
    // 0 and 1), or a view of the stored bytes, held until the disk changes.
    Result<std::span<const uint8_t>> get(const ExternalScope& scope, InternalScope iscope,
                                         const Bytes32& key) const;
    bool has(const ExternalScope& scope) const { return data.data.region(scope) != nullptr; }
    // "scope already exists" when it does; else the scope with two empty internal scopes.
    Result<void> make(const ExternalScope& scope);
    Result<void> set(const ExternalScope& scope, InternalScope iscope, const Bytes32& key,
                     std::span<const uint8_t> value);
    // Removing a key that is not there is no error.
    Result<void> del(const ExternalScope& scope, InternalScope iscope, const Bytes32& key);

    // Scopes in ascending order, each with its persistent entries; transient ones are never
    // written. No scope at all is the single null byte.
    tl::expected<zorn::Zornizer, zorn::Error> Zornize() const { return data.Zornize(); }
    tl::expected<void, zorn::Error> Dezornize(zorn::Dezornizer& d) { return data.Dezornize(d); }
    Result<zorn::Buffer> Bytes() const;
    std::string String() const { return data.String(); }

    // Records the changes of one call, then keeps them or puts back what they replaced.
    void BeginJournal() { journal_.begin(); }
    void EndJournal(bool keep) { journal_.end(data, keep); }

private:
    DiskJournal journal_;
};

// Absent data: an empty disk. Present data (an empty string too) is decoded.
Result<std::shared_ptr<MemoryDisk>> NewMemoryDisk(std::optional<std::span<const uint8_t>> data);

class Drive {
public:
    // Makes the root scope on the disk when it is missing.
    Drive(std::shared_ptr<MemoryDisk> disk, const Bytes32& name, const ExternalScope& root);

    const Bytes32& Identifier() const { return name_; }
    const ExternalScope& Root() const { return root_; }
    bool HasExternalScope(const ExternalScope& scope) const { return disk_->has(scope); }
    const std::shared_ptr<MemoryDisk>& disk() const { return disk_; }

    // ErrInternalScopeInvalid outside 0 and 1.
    Result<std::span<const uint8_t>> ReadInternalStorage(InternalScope iscope,
                                                         const Bytes32& key) const;
    // Another logic's persistent data.
    Result<std::span<const uint8_t>> ReadExternalStorage(const ExternalScope& scope,
                                                         const Bytes32& key) const;
    // ErrInternalScopeInvalid outside 0 and 1, ErrStorageValueCannotNil for an absent value.
    Result<void> WriteInternalStorage(InternalScope iscope, const Bytes32& key,
                                      std::optional<std::span<const uint8_t>> value);
    // The length of the value removed; nothing there (or an invalid scope) frees 0 without
    // error.
    Result<uint64_t> DeleteInternalStorage(InternalScope iscope, const Bytes32& key);

private:
    std::shared_ptr<MemoryDisk> disk_;
    Bytes32 name_;
    ExternalScope root_;
};

std::shared_ptr<Drive> NewDrive(std::shared_ptr<MemoryDisk> disk, const Bytes32& name,
                                const ExternalScope& root);

} // namespace ulvo::runtime::v040::storage
