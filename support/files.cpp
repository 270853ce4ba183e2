#include "support/files.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/digest.h"
#include "support/hex.h"

namespace velk::support {

namespace fs = std::filesystem;

namespace {

DiskCalls system_calls;
DiskCalls* calls_in_use = &system_calls;

DiskCalls& disk() {
    return *calls_in_use;
}

std::string errno_text(int err) {
    return std::strerror(err);
}

// Why a file of this kind is not read.
tl::expected<void, std::string> regular_kind(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
        return tl::unexpected(errno_text(EISDIR));
    }
    if (!S_ISREG(st.st_mode)) {
        return tl::unexpected(std::string("not a regular file"));
    }
    return {};
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name still names the open file.
bool names_file(const fs::path& path, int fd) {
    struct stat by_name {};
    struct stat by_fd {};
    return ::lstat(path.c_str(), &by_name) == 0 && ::fstat(fd, &by_fd) == 0 &&
           same_file(by_name, by_fd);
}

} // namespace

ssize_t DiskCalls::write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}

int DiskCalls::fsync(int fd) {
    return ::fsync(fd);
}

int DiskCalls::start_write_back(int fd, off_t from, off_t bytes) {
    return ::sync_file_range(fd, from, bytes, SYNC_FILE_RANGE_WRITE);
}

UseDiskCalls::UseDiskCalls(DiskCalls& calls) : before_(std::exchange(calls_in_use, &calls)) {}

UseDiskCalls::~UseDiskCalls() {
    calls_in_use = before_;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    close();
}

int FileDescriptor::close() {
    if (fd_ < 0) {
        return 0;
    }
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? 0 : errno;
}

tl::expected<FileDescriptor, std::string> open_regular_file(const fs::path& path) {
    // The kind first, so that no FIFO or device is ever opened; then the open file's own
    // kind, as the name may have changed in between.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return tl::unexpected(errno_text(errno));
    }
    if (auto kind = regular_kind(st); !kind) {
        return tl::unexpected(std::move(kind.error()));
    }
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        return tl::unexpected(errno_text(errno));
    }
    if (::fstat(file.get(), &st) != 0) {
        return tl::unexpected(errno_text(errno));
    }
    if (auto kind = regular_kind(st); !kind) {
        return tl::unexpected(std::move(kind.error()));
    }
    return file;
}

tl::expected<void, std::string> regular_or_absent(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return {};
        }
        return tl::unexpected(errno_text(errno));
    }
    return regular_kind(st);
}

int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = disk().write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int write_all(int fd, const TextPieces& text) {
    int err = 0;
    text([&](std::string_view piece) {
        if (err == 0) {
            err = write_all(fd, piece);
        }
    });
    return err;
}

// The writer's lock: taken right after the exclusive creation and held until the file is
// renamed or removed. A sweep removes a file only while it holds that lock itself and the name
// still names that file, so it can take only a file whose writer is gone, or one that was just
// created and not yet locked; such a writer sees its name gone or taken and picks another.
tl::expected<TempFile, int> TempFile::create(const fs::path& folder, std::string_view prefix,
                                             std::string_view suffix, int mode) {
    const fs::path base = folder.empty() ? fs::path(".") : folder;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint8_t random[6];
        random_bytes(random);
        std::string name(prefix);
        name += to_hex(random);
        name += suffix;
        fs::path path = base / name;
        FileDescriptor file(
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)));
        if (!file.valid()) {
            if (errno == EEXIST) {
                continue;
            }
            return tl::unexpected(errno);
        }
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 &&
            (errno == EWOULDBLOCK || errno == EINTR)) {
            // A sweep holds it and removes it.
            continue;
        }
        // Where the file system has no locks, no sweep can take the file either.
        if (!names_file(path, file.get())) {
            continue;
        }
        return TempFile(std::move(file), std::move(path));
    }
    return tl::unexpected(EEXIST);
}

namespace {

// Large enough that the disk takes few requests, small enough that the last one is short.
constexpr std::size_t kStretch = std::size_t{256} << 10;

} // namespace

int TempFile::write(const TextPieces& text) {
    text([&](std::string_view piece) {
        if (err_ != 0) {
            return;
        }
        err_ = write_all(file_.get(), piece);
        written_ += piece.size();
        hand_on(kStretch);
    });
    return err_;
}

void TempFile::hand_written() {
    hand_on(kStretch / 16);
}

void TempFile::hand_on(std::size_t at_least) {
    if (err_ != 0 || written_ - handed_ < at_least) {
        return;
    }
    // Nothing here waits for the disk: a lost write back shows at the sync of `commit`.
    if (disk().start_write_back(file_.get(), static_cast<off_t>(handed_),
                                static_cast<off_t>(written_ - handed_)) != 0) {
        err_ = errno;
    }
    handed_ = written_;
}

TempFile::~TempFile() {
    if (file_.valid()) {
        ::unlink(path_.c_str());
    }
}

int TempFile::commit(const fs::path& target) {
    int err = 0;
    if (disk().fsync(file_.get()) != 0) {
        err = errno;
    }
    // Renamed while still locked, so no sweep can take it in between.
    if (err == 0 && ::rename(path_.c_str(), target.c_str()) != 0) {
        err = errno;
    }
    if (err != 0) {
        ::unlink(path_.c_str());
        file_.close();
        return err;
    }
    err = file_.close();
    // The rename is durable only once the folder that holds the name is synced.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid() || disk().fsync(dir.get()) != 0) {
        return err != 0 ? err : errno;
    }
    return err;
}

void remove_stale_temp_files(const fs::path& folder,
                             const std::function<bool(std::string_view)>& own) {
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    if (ec) {
        return;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            return;
        }
        const fs::path& path = it->path();
        // Only regular files are opened: no FIFO, device or link.
        if (!own(path.filename().native()) || !it->is_regular_file(ec) || it->is_symlink(ec)) {
            continue;
        }
        FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            continue; // a live writer holds it
        }
        if (names_file(path, file.get())) {
            ::unlink(path.c_str());
        }
    }
}

} // namespace velk::support
