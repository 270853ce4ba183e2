#pragma once

// Memory disks and the drives that put one disk under one identifier, as read-only
// (`Observable`) or writable (`Mutable`) storage. A disk can journal its changes so that a
// failed call can be undone.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/disk_journal.h"
#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::v083 {

using zorn::Buffer;

// Bytes written and the length of the value replaced (0 for a new key).
struct WriteCounts {
    uint64_t written = 0;
    uint64_t previous = 0;
};

class MemoryDisk {
public:
    // Changed directly, the table is not counted in `changes`.
    DiskTable table;

    // ErrExternalScopeNotFound without a region, ErrStorageKeyNotFound without an entry.
    // A view of the value, held until the disk's next change.
    tl::expected<std::span<const uint8_t>, Error> get(int64_t scope, const Bytes32& root,
                                                      const Bytes32& key) const;
    // The length stored under the key, if any.
    std::optional<std::size_t> length(int64_t scope, const Bytes32& root, const Bytes32& key) const;
    // Makes the region when missing; a new key is charged its 32 bytes.
    WriteCounts set(int64_t scope, const Bytes32& root, const Bytes32& key,
                    std::span<const uint8_t> value);
    // The removed length plus 32.
    tl::expected<uint64_t, Error> del(int64_t scope, const Bytes32& root, const Bytes32& key);
    // "scope already exists" when the region is there.
    tl::expected<void, Error> make(const Bytes32& root);

    // From here on every change is recorded until `EndJournal`, which keeps the changes or
    // puts back what they replaced.
    void BeginJournal() { journal_.begin(); }
    void EndJournal(bool keep) {
        ++changes_.n;
        journal_.end(table, keep);
    }
    bool journaling() const { return journal_.active(); }

    // A count that every change made through the disk moves on: what was read at one count
    // is still stored while the count is the same.
    uint64_t changes() const { return changes_.n; }

    tl::expected<zorn::Zornizer, zorn::Error> Zornize() const { return table.Zornize(); }
    tl::expected<void, zorn::Error> Dezornize(zorn::Dezornizer& d) {
        ++changes_.n;
        return table.Dezornize(d);
    }
    std::string String() const { return table.String(); }

private:
    // A disk assigned over another counts past both disks' counts.
    struct ChangeCount {
        uint64_t n = 0;
        ChangeCount() = default;
        ChangeCount(const ChangeCount&) = default;
        ChangeCount& operator=(const ChangeCount& o) {
            n = std::max(n, o.n) + 1;
            return *this;
        }
    };

    DiskJournal journal_;
    ChangeCount changes_;
};

class Observable {
public:
    virtual ~Observable() = default;
    virtual const Bytes32& Identifier() const = 0;
    // A view of the stored value, held until the storage's next change.
    virtual tl::expected<std::span<const uint8_t>, Error>
    ReadPersistentStorage(const Bytes32& root, const Bytes32& key) const = 0;
    virtual tl::expected<std::span<const uint8_t>, Error>
    ReadTransientStorage(const Bytes32& root, const Bytes32& key) const = 0;
    // The stored length under the key, without reading or metering it.
    virtual std::optional<std::size_t> StoredLength(int64_t scope, const Bytes32& root,
                                                    const Bytes32& key) const = 0;
};

class Mutable : public Observable {
public:
    // An absent value fails with ErrStorageValueCannotNil.
    virtual tl::expected<WriteCounts, Error>
    WritePersistentStorage(const Bytes32& root, const Bytes32& key,
                           std::optional<std::span<const uint8_t>> value) = 0;
    virtual tl::expected<void, Error>
    WriteTransientStorage(const Bytes32& root, const Bytes32& key,
                          std::optional<std::span<const uint8_t>> value) = 0;
    // Deleting what is not there frees 0 bytes and succeeds.
    virtual tl::expected<uint64_t, Error> DeletePersistentStorage(const Bytes32& root,
                                                                  const Bytes32& key) = 0;
    virtual tl::expected<uint64_t, Error> DeleteTransientStorage(const Bytes32& root,
                                                                 const Bytes32& key) = 0;
    virtual void BeginJournal() = 0;
    virtual void EndJournal(bool keep) = 0;
};

class Drive final : public Mutable {
public:
    // A zero identifier stops with "cannot create drive with zero identifier".
    Drive(const Bytes32& identifier, std::shared_ptr<MemoryDisk> disk);

    const Bytes32& Identifier() const override { return id_; }
    tl::expected<std::span<const uint8_t>, Error>
    ReadPersistentStorage(const Bytes32& root, const Bytes32& key) const override;
    tl::expected<std::span<const uint8_t>, Error>
    ReadTransientStorage(const Bytes32& root, const Bytes32& key) const override;
    std::optional<std::size_t> StoredLength(int64_t scope, const Bytes32& root,
                                            const Bytes32& key) const override;
    tl::expected<WriteCounts, Error>
    WritePersistentStorage(const Bytes32& root, const Bytes32& key,
                           std::optional<std::span<const uint8_t>> value) override;
    tl::expected<void, Error>
    WriteTransientStorage(const Bytes32& root, const Bytes32& key,
                          std::optional<std::span<const uint8_t>> value) override;
    tl::expected<uint64_t, Error> DeletePersistentStorage(const Bytes32& root,
                                                          const Bytes32& key) override;
    tl::expected<uint64_t, Error> DeleteTransientStorage(const Bytes32& root,
                                                         const Bytes32& key) override;
    void BeginJournal() override { disk_->BeginJournal(); }
    void EndJournal(bool keep) override { disk_->EndJournal(keep); }

    const std::shared_ptr<MemoryDisk>& disk() const { return disk_; }

private:
    tl::expected<std::span<const uint8_t>, Error> readStorage(int64_t scope, const Bytes32& root,
                                                              const Bytes32& key) const;
    tl::expected<WriteCounts, Error> writeStorage(int64_t scope, const Bytes32& root,
                                                  const Bytes32& key,
                                                  std::optional<std::span<const uint8_t>> value);
    tl::expected<uint64_t, Error> deleteStorage(int64_t scope, const Bytes32& root,
                                                const Bytes32& key);

    Bytes32 id_;
    std::shared_ptr<MemoryDisk> disk_;
};

} // namespace ulvo::runtime::v083
