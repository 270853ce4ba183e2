#pragma once

// Memory disks and the drives that bind one disk to its owner. A drive reads, writes and
// deletes by scope (0 persistent, 1 transient) in the area of the logic it is given; the
// owner's identifier takes no part in it. A disk can journal the changes of one call.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/disk_journal.h"
#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/common/meter.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::v071 {

using runtime::Bytes32;
using zorn::Buffer;

inline constexpr int64_t kPersistent = 0, kTransient = 1;

class MemoryDisk {
public:
    DiskTable table;

    // ErrExternalScopeNotFound without the logic's area, ErrStorageKeyNotFound without the key.
    tl::expected<Buffer, Error> get(const Bytes32& logic, int64_t scope, const Bytes32& key) const;
    // Makes the logic's area when missing.
    void set(const Bytes32& logic, int64_t scope, const Bytes32& key,
             std::span<const uint8_t> value);
    // ErrExternalScopeNotFound without the logic's area; a missing key is no error.
    tl::expected<void, Error> del(const Bytes32& logic, int64_t scope, const Bytes32& key);
    bool has(const Bytes32& logic) const { return table.data.contains(logic); }
    // "scope already exists" when the area is there.
    tl::expected<void, Error> make(const Bytes32& logic);

    // Records every change until `EndJournal`, which keeps them or puts back what they
    // replaced.
    void BeginJournal() { journal_.begin(); }
    void EndJournal(bool keep) { journal_.end(table, keep); }

    tl::expected<zorn::Zornizer, zorn::Error> Zornize() const { return table.Zornize(); }
    tl::expected<void, zorn::Error> Dezornize(zorn::Dezornizer& d) { return table.Dezornize(d); }
    std::string String() const { return table.String(); }

private:
    DiskJournal journal_;
};

class Drive {
public:
    Drive(const Bytes32& name, std::shared_ptr<MemoryDisk> disk)
        : name_(name), disk_(std::move(disk)) {}

    const Bytes32& Identifier() const { return name_; }
    // Any scope but 0 and 1 fails with ErrInternalScopeInvalid.
    tl::expected<Buffer, Error> Read(int64_t scope, const Bytes32& logic, const Bytes32& key) const;
    // Also ErrStorageValueCannotNil for an absent value.
    tl::expected<void, Error> Write(int64_t scope, const Bytes32& logic, const Bytes32& key,
                                    std::optional<std::span<const uint8_t>> value);
    // The size of the removed value; what cannot be read is removed at size 0, no error.
    tl::expected<uint64_t, Error> Delete(int64_t scope, const Bytes32& logic, const Bytes32& key);

    tl::expected<Buffer, Error> ReadPersistentStorage(const Bytes32& logic,
                                                      const Bytes32& key) const {
        return Read(kPersistent, logic, key);
    }
    tl::expected<Buffer, Error> ReadTransientStorage(const Bytes32& logic,
                                                     const Bytes32& key) const {
        return Read(kTransient, logic, key);
    }
    Bytes32 Root() const { return {}; }

    const std::shared_ptr<MemoryDisk>& disk() const { return disk_; }

private:
    Bytes32 name_;
    std::shared_ptr<MemoryDisk> disk_;
};

// The slots' routes to a drive: "missing storage" without one, "invalid scope" for a scope
// other than 0 and 1.
tl::expected<Buffer, Error> readStorage(const Drive* storage, int64_t scope, const Bytes32& logic,
                                        const Bytes32& key);
tl::expected<void, Error> writeStorage(Drive& storage, int64_t scope,
                                       std::optional<std::span<const uint8_t>> value,
                                       const Bytes32& logic, const Bytes32& key);
tl::expected<uint64_t, Error> deleteStorage(Drive& storage, int64_t scope, const Bytes32& logic,
                                            const Bytes32& key);

} // namespace ulvo::runtime::v071
