#pragma once

// A disk for tests whose calls of one kind fail with EIO, as a disk that lost a write back
// reports it.

#include <cerrno>

#include <sys/stat.h>

#include "support/files.h"

namespace velk::support::testing {

class FailingDisk : public DiskCalls {
public:
    enum class Call { Write, WriteBack, FileSync, FolderSync };
    /// The calls of the kind fail from the `after`-th on.
    explicit FailingDisk(Call failing, int after = 0) : failing_(failing), after_(after) {}

    ssize_t write(int fd, const void* data, std::size_t size) override {
        return fails(Call::Write) ? -1 : DiskCalls::write(fd, data, size);
    }
    int fsync(int fd) override {
        struct stat st {};
        const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        return fails(folder ? Call::FolderSync : Call::FileSync) ? -1 : DiskCalls::fsync(fd);
    }
    int start_write_back(int fd, off_t from, off_t bytes) override {
        return fails(Call::WriteBack) ? -1 : DiskCalls::start_write_back(fd, from, bytes);
    }
    /// The calls of a kind made so far.
    int seen(Call call) const { return seen_[static_cast<int>(call)]; }

private:
    bool fails(Call call) {
        if (call != failing_ || seen_[static_cast<int>(call)]++ < after_) {
            return false;
        }
        errno = EIO;
        return true;
    }

    Call failing_;
    int after_;
    int seen_[4] = {};
};

} // namespace velk::support::testing
