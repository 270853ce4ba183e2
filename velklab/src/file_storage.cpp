#include "velklab/src/file_storage.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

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

tl::expected<Payload, StorageError> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return tl::unexpected(os_error(errno));
    }
    Payload bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return tl::unexpected(os_error(errno));
    }
    return bytes;
}

tl::expected<std::optional<Payload>, StorageError> read_payload(const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes) {
        return tl::unexpected(bytes.error());
    }
    auto decoded = decode_snapshot(*bytes);
    if (!decoded) {
        return tl::unexpected(decoded.error());
    }
    return std::optional<Payload>(std::move(decoded->second));
}

// Writes all bytes to a fresh file, syncs and closes it.
tl::expected<void, StorageError> write_synced(const fs::path& path, std::string_view header,
                                              const Payload& payload) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return tl::unexpected(os_error(errno));
    }
    auto put = [fd](const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            ssize_t w = ::write(fd, p, n);
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return 0;
    };
    int err = put(reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
    if (err == 0) {
        err = put(payload.data(), payload.size());
    }
    if (err == 0 && ::fsync(fd) != 0) {
        err = errno;
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err != 0) {
        return tl::unexpected(os_error(err));
    }
    return {};
}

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
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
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

FileStorage::FileStorage(fs::path base_dir, Clock clock)
    : base_dir_(std::move(base_dir)), clock_(clock ? std::move(clock) : Clock(system_seconds)) {}

tl::expected<void, StorageError> FileStorage::save(std::string_view environment,
                                                   const Payload& payload) {
    auto folder = env_folder(base_dir_, environment);
    if (!folder) {
        return tl::unexpected(folder.error());
    }
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) {
        return tl::unexpected(backend(ec.message()));
    }
    const std::int64_t now = clock_();
    const std::string id = snapshot_id(now < 0 ? 0 : static_cast<std::uint64_t>(now));
    std::string header(kMagic);
    header.push_back(static_cast<char>(kVersion.size()));
    header.append(kVersion);
    // The temporary name does not end in ".snap", so a torn write is never listed.
    const fs::path temp = *folder / ("." + id + ".tmp");
    const fs::path target = *folder / (id + std::string(kExtension));
    if (auto written = write_synced(temp, header, payload); !written) {
        fs::remove(temp, ec);
        return written;
    }
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return tl::unexpected(backend(ec.message()));
    }
    sync_folder(*folder);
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
    return std::make_unique<FileStorage>(base_dir_, clock_);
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
    if (bytes.size() < 5 || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
        return tl::unexpected(serialization("invalid snapshot: bad magic"));
    }
    const std::size_t n = bytes[4];
    if (bytes.size() < 5 + n) {
        return tl::unexpected(serialization("invalid snapshot: truncated version"));
    }
    std::string version = velk::support::to_utf8_lossy(
        std::string_view(reinterpret_cast<const char*>(bytes.data()) + 5, n));
    return std::pair{std::move(version), Payload(bytes.begin() + 5 + n, bytes.end())};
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
        return parse_unsigned(id.substr(at, len)).value_or(fallback);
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
