#include "velklab/src/file_storage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "support/files.h"
#include "support/home_folder.h"
#include "support/unicode.h"

namespace velklab {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "VLAB";
constexpr std::string_view kVersion = "0.9.4";
constexpr std::string_view kExtension = ".snap";

StorageError backend(std::string message) {
    return StorageError{StorageError::Kind::Backend, std::move(message)};
}

StorageError serialization(std::string message) {
    return StorageError{StorageError::Kind::Serialization, std::move(message)};
}

StorageError os_error(int err) {
    return backend(std::generic_category().message(err));
}

// One plain path component, so the folder stays under the base folder.
tl::expected<fs::path, StorageError> env_folder(const fs::path& base,
                                                std::string_view environment) {
    if (environment.empty() || environment == "." || environment == ".." ||
        environment.find('/') != std::string_view::npos ||
        environment.find('\0') != std::string_view::npos) {
        return tl::unexpected(backend(
            fmt::format("invalid environment name {}", velk::support::debug_str(environment))));
    }
    return base / fs::path(std::string(environment));
}

bool is_leap(std::uint64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr std::uint64_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

std::uint64_t month_length(std::uint64_t year, std::size_t month) {
    return month == 1 && is_leap(year) ? 29 : kMonthDays[month];
}

std::int64_t system_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string too_large(std::uint64_t size, std::uint64_t max_bytes) {
    return fmt::format("invalid snapshot: {} bytes exceed the limit of {} bytes", size, max_bytes);
}

// The whole file; one above the bound is refused before anything is read.
tl::expected<Payload, StorageError> read_file(const fs::path& path, std::uint64_t max_bytes) {
    // A FIFO or device named like a snapshot is refused without waiting on it.
    auto file = velk::support::open_regular_file(path);
    if (!file) {
        return tl::unexpected(backend(std::move(file.error())));
    }
    struct stat st {};
    if (::fstat(file->get(), &st) != 0) {
        return tl::unexpected(os_error(errno));
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > max_bytes) {
        return tl::unexpected(serialization(too_large(size, max_bytes)));
    }
    Payload bytes;
    try {
        bytes.reserve(static_cast<std::size_t>(size));
        // Read in chunks, so a file that grows while it is read is still held to the bound.
        std::vector<std::uint8_t> chunk(std::size_t{1} << 16);
        for (;;) {
            const ssize_t n = ::read(file->get(), chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return tl::unexpected(os_error(errno));
            }
            if (n == 0) {
                break;
            }
            const auto got = static_cast<std::size_t>(n);
            if (bytes.size() + got > max_bytes) {
                return tl::unexpected(serialization(too_large(bytes.size() + got, max_bytes)));
            }
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
        }
    } catch (const std::bad_alloc&) {
        return tl::unexpected(
            backend(fmt::format("not enough memory to read a snapshot of {} bytes", size)));
    }
    return bytes;
}

// The length of the header in front of the payload.
tl::expected<std::size_t, StorageError> header_length(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 5 || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
        return tl::unexpected(serialization("invalid snapshot: bad magic"));
    }
    const std::size_t n = bytes[4];
    if (bytes.size() < 5 + n) {
        return tl::unexpected(serialization("invalid snapshot: truncated version"));
    }
    return 5 + n;
}

// An id as `snapshot_id` writes it: the year's digits (at least four), month, day, "T",
// hour, minute and second.
bool is_snapshot_id(std::string_view id) {
    const auto digits = [](std::string_view text) {
        return !text.empty() &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const auto t = id.find('T');
    return t != std::string_view::npos && t >= 8 && id.size() - t == 7 && digits(id.substr(0, t)) &&
           digits(id.substr(t + 1));
}

// A temporary name of a save: ".", the id, ".", the random part (six letters and digits
// of earlier saves, twelve hex digits now), ".tmp".
bool is_temp_name(std::string_view name) {
    constexpr std::string_view kSuffix = ".tmp";
    if (!name.starts_with('.') || !name.ends_with(kSuffix)) {
        return false;
    }
    name = name.substr(1, name.size() - 1 - kSuffix.size());
    const auto dot = name.find('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    const std::string_view random = name.substr(dot + 1);
    return is_snapshot_id(name.substr(0, dot)) && (random.size() == 6 || random.size() == 12) &&
           std::all_of(random.begin(), random.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the folder's oldest snapshots beyond the newest `keep`, the file just saved always
// kept. Only regular files named by an id count; every other entry, ".snap" or not, is left
// alone. Best effort: what cannot be read or removed stays.
void prune_snapshots(const fs::path& folder, const fs::path& saved, std::size_t keep) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return;
    }
    std::vector<fs::path> own;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            return;
        }
        const std::string name = it->path().filename().native();
        if (!name.ends_with(kExtension) ||
            !is_snapshot_id(std::string_view(name).substr(0, name.size() - kExtension.size()))) {
            continue;
        }
        std::error_code kind;
        if (it->symlink_status(kind).type() == fs::file_type::regular && !kind) {
            own.push_back(it->path());
        }
    }
    if (own.size() <= keep) {
        return;
    }
    std::sort(own.begin(), own.end(), [](const fs::path& a, const fs::path& b) { return b < a; });
    for (std::size_t i = keep; i < own.size(); ++i) {
        if (own[i] != saved) {
            fs::remove(own[i], ec);
        }
    }
}

// The folder's advisory lock, held while it lives. Its wait is bounded: a peer stopped in the
// middle of a save must not hang this one, which then goes on unordered but still whole.
class FolderLock {
public:
    explicit FolderLock(const fs::path& folder)
        : dir_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        for (int tries = 0; dir_.valid() && tries < 500; ++tries) {
            if (::flock(dir_.get(), LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    bool held() const { return held_; }

private:
    velk::support::FileDescriptor dir_;
    bool held_ = false;
};

void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Whether the path's metadata can be read (it exists and is reachable).
bool has_metadata(const fs::path& path) {
    std::error_code ec;
    (void)fs::status(path, ec);
    return !ec;
}

bool starts_char(std::string_view text, std::size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

// An unsigned decimal with an optional leading plus.
std::optional<std::uint64_t> parse_plus_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

} // namespace

FileStorage::FileStorage(fs::path base_dir, Clock clock, std::uint64_t max_file_bytes)
    : base_dir_(std::move(base_dir)), clock_(clock ? std::move(clock) : Clock(system_seconds)),
      max_file_bytes_(max_file_bytes) {}

tl::expected<std::optional<Payload>, StorageError>
FileStorage::read_payload(const fs::path& path) const {
    auto bytes = read_file(path, max_file_bytes_);
    if (!bytes) {
        return tl::unexpected(bytes.error());
    }
    auto header = header_length(*bytes);
    if (!header) {
        return tl::unexpected(header.error());
    }
    // In place: a large payload is not held twice.
    bytes->erase(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(*header));
    return std::optional<Payload>(std::move(*bytes));
}

tl::expected<void, StorageError> FileStorage::save(std::string_view environment,
                                                   const Payload& payload) {
    auto folder = env_folder(base_dir_, environment);
    if (!folder) {
        return tl::unexpected(folder.error());
    }
    std::string header(kMagic);
    header.push_back(static_cast<char>(kVersion.size()));
    header.append(kVersion);
    // Never write a file that could not be read back.
    if (const std::uint64_t size = header.size() + payload.size(); size > max_file_bytes_) {
        return tl::unexpected(serialization(too_large(size, max_file_bytes_)));
    }
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) {
        return tl::unexpected(backend(ec.message()));
    }
    // Under the lock the ids and the renames follow one order, so of two saves in one second
    // the later one is the file that stays.
    const FolderLock lock(*folder);
    const std::int64_t now = clock_();
    const std::string id = snapshot_id(now < 0 ? 0 : static_cast<std::uint64_t>(now));
    // Temporary files of saves that died, killed in their sync say. Only under the lock:
    // every save takes it, so no writer that does not lock its temporary file (as earlier
    // versions did not) is among them.
    if (lock.held()) {
        velk::support::remove_stale_temp_files(*folder, is_temp_name);
    }
    // A name of its own for each save; it does not end in ".snap", so a torn write is never
    // listed.
    auto temp = velk::support::TempFile::create(*folder, "." + id + ".", ".tmp");
    if (!temp) {
        return tl::unexpected(os_error(temp.error()));
    }
    ::fchmod(temp->fd(), 0644);
    const fs::path target = *folder / (id + std::string(kExtension));
    int err = velk::support::write_all(temp->fd(), header);
    if (err == 0) {
        err = velk::support::write_all(
            temp->fd(),
            std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    }
    if (err == 0) {
        err = temp->commit(target);
    }
    if (err != 0) {
        return tl::unexpected(os_error(err));
    }
    sync_folder(*folder);
    // Under the lock, so that no other save counts the same files.
    if (lock.held()) {
        prune_snapshots(*folder, target, kKeptSnapshots);
    }
    return {};
}

tl::expected<std::optional<Payload>, StorageError> FileStorage::load(std::string_view environment) {
    auto files = list_snap_files(base_dir_, environment);
    if (!files) {
        return tl::unexpected(files.error());
    }
    if (files->empty()) {
        return std::nullopt;
    }
    return read_payload(files->front());
}

tl::expected<std::vector<SnapshotInfo>, StorageError>
FileStorage::list_snapshots(std::string_view environment) {
    auto files = list_snap_files(base_dir_, environment);
    if (!files) {
        return tl::unexpected(files.error());
    }
    std::vector<SnapshotInfo> out;
    out.reserve(files->size());
    for (const auto& path : *files) {
        const std::string name = path.filename().native();
        SnapshotInfo info;
        info.id = velk::support::to_utf8_lossy(
            std::string_view(name).substr(0, name.size() - kExtension.size()));
        info.environment = std::string(environment);
        std::error_code ec;
        auto size = fs::file_size(path, ec);
        info.size_bytes = ec ? 0 : static_cast<std::uint64_t>(size);
        info.created_at = snapshot_created_at(info.id);
        out.push_back(std::move(info));
    }
    return out;
}

tl::expected<std::optional<Payload>, StorageError>
FileStorage::load_snapshot(std::string_view environment, std::string_view id) {
    auto folder = env_folder(base_dir_, environment);
    if (!folder) {
        return tl::unexpected(folder.error());
    }
    const fs::path file = *folder / (std::string(id) + std::string(kExtension));
    if (!has_metadata(file)) {
        return std::nullopt;
    }
    return read_payload(file);
}

tl::expected<void, StorageError> FileStorage::clear(std::string_view environment) {
    auto folder = env_folder(base_dir_, environment);
    if (!folder) {
        return tl::unexpected(folder.error());
    }
    if (!has_metadata(*folder)) {
        return {};
    }
    std::error_code ec;
    fs::remove_all(*folder, ec);
    if (ec) {
        return tl::unexpected(backend(ec.message()));
    }
    return {};
}

std::unique_ptr<LabStorage> FileStorage::box_clone() const {
    return std::make_unique<FileStorage>(base_dir_, clock_, max_file_bytes_);
}

std::string FileStorage::describe(std::string_view environment, std::string_view id) const {
    auto folder = env_folder(base_dir_, environment);
    if (!folder) {
        return std::string(id);
    }
    return (*folder / (std::string(id) + std::string(kExtension))).string();
}

std::optional<fs::path> default_path() {
    auto home = velk::support::home_folder();
    if (!home) {
        return std::nullopt;
    }
    return *home / ".velk" / "lab" / "environment";
}

tl::expected<std::vector<fs::path>, StorageError> list_snap_files(const fs::path& base_dir,
                                                                  std::string_view environment) {
    auto folder = env_folder(base_dir, environment);
    if (!folder) {
        return tl::unexpected(folder.error());
    }
    if (!has_metadata(*folder)) {
        return std::vector<fs::path>{};
    }
    std::error_code ec;
    fs::directory_iterator it(*folder, ec);
    if (ec) {
        return tl::unexpected(backend(ec.message()));
    }
    std::vector<fs::path> out;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            break;
        }
        const fs::path& path = it->path();
        if (path.extension().native() == kExtension) {
            out.push_back(path);
        }
    }
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return b < a; });
    return out;
}

tl::expected<std::pair<std::string, Payload>, StorageError>
decode_snapshot(std::span<const std::uint8_t> bytes) {
    auto header = header_length(bytes);
    if (!header) {
        return tl::unexpected(header.error());
    }
    std::string version = velk::support::to_utf8_lossy(
        std::string_view(reinterpret_cast<const char*>(bytes.data()) + 5, *header - 5));
    return std::pair{std::move(version), Payload(bytes.begin() + *header, bytes.end())};
}

std::string format_snapshot_id(std::string_view id) {
    if (id.size() != 15) {
        return std::string(id);
    }
    for (std::size_t i : {4, 6, 8, 9, 11, 13}) {
        if (!starts_char(id, i)) {
            return std::string(id);
        }
    }
    return fmt::format("{}-{}-{} {}:{}:{}", id.substr(0, 4), id.substr(4, 2), id.substr(6, 2),
                       id.substr(9, 2), id.substr(11, 2), id.substr(13, 2));
}

std::string snapshot_id(std::uint64_t seconds) {
    std::uint64_t days = seconds / 86400;
    const std::uint64_t rest = seconds % 86400;
    std::uint64_t year = 1970;
    while (days >= (is_leap(year) ? 366u : 365u)) {
        days -= is_leap(year) ? 366 : 365;
        ++year;
    }
    std::size_t month = 0;
    while (month < 11 && days >= month_length(year, month)) {
        days -= month_length(year, month);
        ++month;
    }
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}", year, month + 1, days + 1, rest / 3600,
                       rest % 3600 / 60, rest % 60);
}

std::uint64_t snapshot_created_at(std::string_view id) {
    if (id.size() != 15 || id[8] != 'T') {
        return 0;
    }
    for (std::size_t i : {4, 6, 9, 11, 13}) {
        if (!starts_char(id, i)) {
            return 0;
        }
    }
    auto field = [&](std::size_t at, std::size_t len, std::uint64_t fallback) {
        return parse_plus_unsigned(id.substr(at, len)).value_or(fallback);
    };
    const std::uint64_t year = field(0, 4, 1970);
    const std::uint64_t month = field(4, 2, 0);
    const std::uint64_t day = field(6, 2, 0);
    std::uint64_t days = 0;
    for (std::uint64_t y = 1970; y < year; ++y) {
        days += is_leap(y) ? 366 : 365;
    }
    const std::uint64_t months = std::min<std::uint64_t>(month == 0 ? 0 : month - 1, 12);
    for (std::size_t m = 0; m < months; ++m) {
        days += month_length(year, m);
    }
    days += day == 0 ? 0 : day - 1;
    return days * 86400 + field(9, 2, 0) * 3600 + field(11, 2, 0) * 60 + field(13, 2, 0);
}

} // namespace velklab
