#pragma once

// Where a lab session keeps its environment snapshots. Operations complete before they
// return; the lab awaits one at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace velklab {

struct StorageError {
    enum class Kind : std::uint8_t { NotFound, Serialization, Backend };
    Kind kind;
    std::string message;

    /// "not found: {}", "serialization error: {}" or "storage backend error: {}".
    std::string to_string() const;
    bool operator==(const StorageError&) const = default;
};

struct SnapshotInfo {
    std::string id;
    std::string environment;
    std::uint64_t size_bytes = 0;
    std::uint64_t created_at = 0;
    bool operator==(const SnapshotInfo&) const = default;
};

using Payload = std::vector<std::uint8_t>;

class LabStorage {
public:
    virtual ~LabStorage() = default;
    virtual tl::expected<void, StorageError> save(std::string_view environment,
                                                  const Payload& payload) = 0;
    /// The newest snapshot's payload, or none.
    virtual tl::expected<std::optional<Payload>, StorageError>
    load(std::string_view environment) = 0;
    /// Newest first.
    virtual tl::expected<std::vector<SnapshotInfo>, StorageError>
    list_snapshots(std::string_view environment) = 0;
    virtual tl::expected<std::optional<Payload>, StorageError>
    load_snapshot(std::string_view environment, std::string_view id) = 0;
    virtual tl::expected<void, StorageError> clear(std::string_view environment) = 0;
    virtual std::unique_ptr<LabStorage> box_clone() const = 0;
    /// Where a listed snapshot lies, for messages; the id itself unless a store knows better.
    virtual std::string describe(std::string_view, std::string_view id) const {
        return std::string(id);
    }
};

/// Stores nothing: used when persistence is off.
class NoOpStorage : public LabStorage {
public:
    tl::expected<void, StorageError> save(std::string_view, const Payload&) override { return {}; }
    tl::expected<std::optional<Payload>, StorageError> load(std::string_view) override {
        return std::nullopt;
    }
    tl::expected<std::vector<SnapshotInfo>, StorageError>
    list_snapshots(std::string_view) override {
        return std::vector<SnapshotInfo>{};
    }
    tl::expected<std::optional<Payload>, StorageError> load_snapshot(std::string_view,
                                                                     std::string_view) override {
        return std::nullopt;
    }
    tl::expected<void, StorageError> clear(std::string_view) override { return {}; }
    std::unique_ptr<LabStorage> box_clone() const override {
        return std::make_unique<NoOpStorage>();
    }
};

} // namespace velklab
