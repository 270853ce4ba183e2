#pragma once

// Snapshots kept as files: a folder per environment under a base folder, a file per save
// named by the UTC second of the save.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velklab/storage/lab_storage.h"

namespace velklab {

class FileStorage final : public LabStorage {
public:
    /// Whole seconds since 1970-01-01 00:00:00 UTC; negative counts as 0.
    using Clock = std::function<std::int64_t()>;

    /// The largest snapshot file read or written: a lab environment stays far below it, and a
    /// file above it is refused before anything is read, so it cannot exhaust memory.
    static constexpr std::uint64_t kMaxFileBytes = std::uint64_t{256} << 20;

    /// How many of an environment's snapshot files a save leaves, its own among them: enough
    /// that behind a run of damaged newest files the restore still finds a whole older one.
    static constexpr std::size_t kKeptSnapshots = 10;

    explicit FileStorage(std::filesystem::path base_dir, Clock clock = {},
                         std::uint64_t max_file_bytes = kMaxFileBytes);

    const std::filesystem::path& base_dir() const { return base_dir_; }

    /// Writes a temporary file of its own in the folder, syncs it and renames it over the id's
    /// file, holding the folder's lock so that concurrent saves land in the order they took it;
    /// then removes the oldest snapshots beyond `kKeptSnapshots`.
    tl::expected<void, StorageError> save(std::string_view environment,
                                          const Payload& payload) override;
    /// Reads only the newest file.
    tl::expected<std::optional<Payload>, StorageError> load(std::string_view environment) override;
    tl::expected<std::vector<SnapshotInfo>, StorageError>
    list_snapshots(std::string_view environment) override;
    tl::expected<std::optional<Payload>, StorageError> load_snapshot(std::string_view environment,
                                                                     std::string_view id) override;
    /// Removes the environment's folder with everything in it.
    tl::expected<void, StorageError> clear(std::string_view environment) override;
    std::unique_ptr<LabStorage> box_clone() const override;
    /// The snapshot's file.
    std::string describe(std::string_view environment, std::string_view id) const override;

private:
    tl::expected<std::optional<Payload>, StorageError>
    read_payload(const std::filesystem::path& path) const;

    std::filesystem::path base_dir_;
    Clock clock_;
    std::uint64_t max_file_bytes_;
};

/// Home folder / ".velk" / "lab" / "environment"; none without a home folder.
std::optional<std::filesystem::path> default_path();

/// The environment's "*.snap" paths, newest (greatest name) first; a missing folder gives none.
tl::expected<std::vector<std::filesystem::path>, StorageError>
list_snap_files(const std::filesystem::path& base_dir, std::string_view environment);

/// (version text, payload) of a snapshot file's bytes.
tl::expected<std::pair<std::string, Payload>, StorageError>
decode_snapshot(std::span<const std::uint8_t> bytes);

/// 20240131T235959 as 2024-01-31 23:59:59; any other id unchanged.
std::string format_snapshot_id(std::string_view id);

/// YYYYMMDDTHHMMSS of the UTC time, by walking years and months from 1970.
std::string snapshot_id(std::uint64_t seconds);

/// The Unix time a timestamp id stands for, fields unchecked; 0 for any other id.
std::uint64_t snapshot_created_at(std::string_view id);

} // namespace velklab
