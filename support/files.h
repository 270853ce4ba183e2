#pragma once

// Files opened and written safely: reads only of regular files, and temporary files that are
// renamed over their target, with a sweep for those that writers left behind.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

#include <tl/expected.hpp>

namespace velk::support {

/// The calls through which the writers here take a file's text to the disk: the system's, or
/// in their place a test's, which may fail any of them.
class DiskCalls {
public:
    virtual ~DiskCalls() = default;
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual int fsync(int fd);
    /// Starts the write-back of a stretch without waiting for it.
    virtual int start_write_back(int fd, off_t from, off_t bytes);
};

/// Puts `calls` in the place of the calls in use until it goes out of scope; not owned.
class UseDiskCalls {
public:
    explicit UseDiskCalls(DiskCalls& calls);
    ~UseDiskCalls();
    UseDiskCalls(const UseDiskCalls&) = delete;
    UseDiskCalls& operator=(const UseDiskCalls&) = delete;

private:
    DiskCalls* before_;
};

/// A file descriptor, closed when it goes out of scope.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    /// Closes now: 0, or the errno of a failed close (a delayed write error shows there).
    int close();

private:
    int fd_ = -1;
};

/// Opens an existing file for reading only when it is a regular file. The open never waits
/// on a FIFO or a device; a folder is refused with the text of EISDIR, any other kind that
/// is not a regular file with "not a regular file", a failed open with the system's text.
tl::expected<FileDescriptor, std::string> open_regular_file(const std::filesystem::path& path);

/// Succeeds when nothing is at the path (following links; a missing folder on the way counts
/// as nothing) or a regular file is; otherwise the error of `open_regular_file`. For a path
/// handed to a library that opens it by name.
tl::expected<void, std::string> regular_or_absent(const std::filesystem::path& path);

/// All of `text` to the descriptor: 0, or the errno of the failed write.
int write_all(int fd, std::string_view text);

/// Takes a text piece by piece, in order.
using TextSink = std::function<void(std::string_view)>;
/// A text given piece by piece to the sink, so that it is never held whole.
using TextPieces = std::function<void(const TextSink&)>;

/// Every piece of `text` to the descriptor: 0, or the errno of the first failed write, after
/// which the pieces left are passed over.
int write_all(int fd, const TextPieces& text);

/// A temporary file open for writing, beside the file it is to replace. It holds an exclusive
/// advisory lock (flock) on the file from its creation until it is renamed or removed: a
/// temporary file nobody holds locked is one whose writer has died, which
/// `remove_stale_temp_files` may take away.
class TempFile {
public:
    /// Creates `folder / (prefix + 12 random hex digits + suffix)` exclusively with the mode
    /// (less the umask) and locks it; 0 or the errno.
    static tl::expected<TempFile, int> create(const std::filesystem::path& folder,
                                              std::string_view prefix, std::string_view suffix,
                                              int mode = 0666);

    TempFile(TempFile&&) = default;
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    /// Removes the file unless it was committed.
    ~TempFile();

    int fd() const { return file_.get(); }
    const std::filesystem::path& path() const { return path_; }
    /// Writes the pieces in order, as `write_all` does, handing what is written to the disk a
    /// stretch at a time, so that the sync of `commit` waits for the last stretch only. 0 or
    /// the errno of the first failed write or sync, after which nothing more is written.
    int write(const TextPieces& text);
    /// Hands what is written to the disk without waiting for it, once there is a sixteenth of
    /// a stretch of it: for a writer that waits for the rest of its text, so that `commit` has
    /// little left to sync and the wait holds up nobody.
    void hand_written();
    /// Syncs, renames the file over `target` (the name itself, never a file a link there
    /// names), closes it and syncs the folder, so that the new name outlives a power loss; 0
    /// or the errno. Where the sync fails, the file is removed and the target left as it was.
    int commit(const std::filesystem::path& target);

private:
    TempFile(FileDescriptor file, std::filesystem::path path)
        : file_(std::move(file)), path_(std::move(path)) {}
    // Starts the write-back of what is written and not yet handed on, once there is at least
    // `at_least` of it, without waiting.
    void hand_on(std::size_t at_least);

    FileDescriptor file_;
    std::filesystem::path path_;
    // How far the text is written and handed to the disk, and the first error.
    std::size_t written_ = 0;
    std::size_t handed_ = 0;
    int err_ = 0;
};

/// Removes the regular files in `folder` whose names `own` accepts and which no writer holds
/// locked (see `TempFile`). Best effort: what cannot be read or removed is left.
void remove_stale_temp_files(const std::filesystem::path& folder,
                             const std::function<bool(std::string_view)>& own);

} // namespace velk::support
