/*
 * Reads and writes a project's texts on the file system and picks out the .velk files that declare
 * a given name. Relative paths are first joined to dir_, which set_current_dir fills with a
 * canonical path. Reads end in read_text_file, whose UTF-8 check lets the declaration search skip
 * its own. An overwriting write goes through replacement, write and commit, so the target changes
 * at the final rename; a plain write creates the target exclusively and removes it again on
 * failure.
 */
#include "compiler/velkbrax/rw/file_rw.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include "compiler/velkbrax/rw/declaration.h"
#include "compiler/velkbrax/utf8.h"
#include "compiler/velkbrax/velkbrax.h"
#include "support/files.h"

namespace velkbrax {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int err) {
    return std::strerror(err);
}

// The temporary name of a write of the file: the prefix, 12 hex digits, ".tmp".
bool is_temp_name(std::string_view name, std::string_view prefix) {
    constexpr std::string_view kSuffix = ".tmp";
    // For a target "velk.brax" the prefix ".velk.brax." has 11 characters, so a match has 11 + 12
    // + 4 = 27. The size test comes first so that prefix and suffix cannot overlap and the substr
    // below stays in range.
    if (name.size() != prefix.size() + 12 + kSuffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(kSuffix)) {
        return false;
    }
    const std::string_view random = name.substr(prefix.size(), 12);
    // Upper-case A to F do not count, so a file with such a name is left alone.
    return std::all_of(random.begin(), random.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The temporary file beside the name that a replacement writes, with the mode of the file it
// replaces: readers see the old text or the new one, never a part of it, and a link at the
// name is replaced, not followed, so no write lands outside the name's folder.
tl::expected<velk::support::TempFile, int> replacing_file(const fs::path& target) {
    struct stat st {};
    // lstat looks at the name itself: a link there is not regular, so the mode of the file it
    // points to is not copied. A missing name counts as not regular too.
    const bool regular = ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const fs::path folder = target.parent_path();
    const std::string prefix = "." + target.filename().native() + ".";
    // What earlier writes of this name left when they died, killed in their sync say.
    velk::support::remove_stale_temp_files(
        folder, [&](std::string_view name) { return is_temp_name(name, prefix); });
    // The prefix is the one is_temp_name was given above, so a later write of the same name
    // recognises what this one may leave.
    auto temp = velk::support::TempFile::create(folder, prefix, ".tmp");
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644. Unlike a mode passed to open, fchmod is not cut by the umask.
    if (temp && regular) {
        ::fchmod(temp->fd(), st.st_mode & 07777);
    }
    return temp;
}

} // namespace

tl::expected<std::string, std::string> read_text_file(const fs::path& path) {
    auto file = velk::support::open_regular_file(path);
    if (!file) {
        return tl::unexpected(std::move(file.error()));
    }
    struct stat st {};
    if (::fstat(file->get(), &st) != 0) {
        return tl::unexpected(errno_text(errno));
    }
    std::string text;
    // The size is just a hint that saves reallocations. The loop below reads until end of file, so
    // a file that grows or shrinks meanwhile is still handled.
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(file->get(), buf, sizeof buf);
        if (n < 0) {
            // A signal came before a byte was read, so asking again loses nothing.
            if (errno == EINTR) {
                continue;
            }
            return tl::unexpected(errno_text(errno));
        }
        // Zero means end of file; a short read does not, and the loop goes on after one.
        if (n == 0) {
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    // Checked on the whole text, not per chunk, because a character may straddle two reads, with
    // its first byte at offset 65535 and its next at 65536.
    if (!is_valid_utf8(text)) {
        return tl::unexpected(std::string("stream did not contain valid UTF-8"));
    }
    return text;
}

fs::path VelkbraxFileRW::resolve(const fs::path& path) const {
    // With dir_ "/w", "a/velk.brax" becomes "/w/a/velk.brax". Without dir_ the path stays relative
    // and the system resolves it against the process's folder. The join is purely textual: links
    // and ".." are left as they are.
    if (!dir_ || path.is_absolute()) {
        return path;
    }
    return *dir_ / path;
}

tl::expected<FileReplacement, VelkbraxError>
VelkbraxFileRW::replacement(const fs::path& path) const {
    const fs::path resolved = resolve(path);
    auto temp = replacing_file(resolved);
    if (!temp) {
        return tl::unexpected(VelkbraxError::WriteError{path_text(path), errno_text(temp.error())});
    }
    // The resolved target is fixed here, so a later set_current_dir does not move where commit
    // renames to.
    return FileReplacement(std::move(*temp), resolved, path);
}

void FileReplacement::write(const velk::support::TextPieces& text) {
    // The write runs even after an earlier failure; just the storing depends on err_. If the first
    // call gives ENOSPC and the next EIO, commit reports ENOSPC.
    if (const int err = file_.write(text); err_ == 0) {
        err_ = err;
    }
}

tl::expected<void, VelkbraxError> FileReplacement::commit() {
    int err = err_;
    // After a failed write the rename is skipped, so the file at the name stays as it was.
    if (err == 0) {
        err = file_.commit(target_);
    }
    if (err != 0) {
        return tl::unexpected(VelkbraxError::WriteError{path_text(shown_), errno_text(err)});
    }
    return {};
}

tl::expected<void, VelkbraxError> VelkbraxFileRW::set_current_dir(const fs::path& path) {
    spdlog::debug("Setting reader directory to {}", path_text(path));
    std::error_code ec;
    // A relative path is taken from the current dir_, so "sub" after "/w" leads to "/w/sub".
    // canonical needs the path to exist; on an error dir_ keeps its old value.
    fs::path canonical = fs::canonical(resolve(path), ec);
    if (ec) {
        return tl::unexpected(VelkbraxError::ReadError{path_text(path), ec.message()});
    }
    dir_ = std::move(canonical);
    return {};
}

std::optional<std::string> VelkbraxFileRW::current_dir() const {
    if (!dir_) {
        return std::nullopt;
    }
    return path_text(*dir_);
}

// Follows links and fails for a name that does not exist, so absolute_path can answer for a new
// file once it has been written, not before. The error carries the path as the caller gave it.
tl::expected<fs::path, VelkbraxError> VelkbraxFileRW::canonical_path(const fs::path& path) const {
    const fs::path resolved = resolve(path);
    spdlog::debug("Generating absolute path for file {}", path_text(resolved));
    std::error_code ec;
    fs::path canonical = fs::canonical(resolved, ec);
    if (ec) {
        return tl::unexpected(VelkbraxError::ReadError{path_text(path), ec.message()});
    }
    spdlog::debug("Absolute path {}", path_text(canonical));
    return canonical;
}

tl::expected<std::string, VelkbraxError> VelkbraxFileRW::absolute_path(const fs::path& path) const {
    auto canonical = canonical_path(path);
    if (!canonical) {
        return tl::unexpected(std::move(canonical.error()));
    }
    return path_text(*canonical);
}

tl::expected<std::string, VelkbraxError>
VelkbraxFileRW::read_velk_brax(const fs::path& path) const {
    auto canonical = canonical_path(path);
    if (!canonical) {
        return tl::unexpected(std::move(canonical.error()));
    }
    const std::string absolute = path_text(*canonical);
    spdlog::debug("Reading file: {}", absolute);
    // Read through the canonical path itself, not its lossy text form.
    auto text = read_text_file(*canonical);
    if (!text) {
        return tl::unexpected(VelkbraxError::ReadError{absolute, text.error()});
    }
    return std::move(*text);
}

tl::expected<void, VelkbraxError>
VelkbraxFileRW::write_pieces(const fs::path& path, const velk::support::TextPieces& text,
                             bool overwrite) {
    if (overwrite) {
        auto file = replacement(path);
        if (!file) {
            return tl::unexpected(std::move(file.error()));
        }
        // An error here is not lost: commit returns it.
        file->write(text);
        return file->commit();
    }
    const fs::path resolved = resolve(path);
    // Exclusive creation: the existence test and the creation are one step.
    velk::support::FileDescriptor file(
        ::open(resolved.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    // O_EXCL also gives EEXIST for a symbolic link at the name, even a dangling one, so nothing is
    // written through it.
    if (file.get() < 0) {
        // Saved at once, since building the error texts may change errno.
        const int err = errno;
        if (err == EEXIST) {
            return tl::unexpected(VelkbraxError::FileExists{path_text(path)});
        }
        return tl::unexpected(VelkbraxError::WriteError{path_text(path), errno_text(err)});
    }
    int err = velk::support::write_all(file.get(), text);
    // The file is closed even after a failed write, and a close can itself report a delayed write
    // error. The earlier error wins.
    if (const int closed = file.close(); closed != 0 && err == 0) {
        err = closed;
    }
    if (err != 0) {
        // Leave no partial file behind: it would refuse the next attempt.
        ::unlink(resolved.c_str());
        return tl::unexpected(VelkbraxError::WriteError{path_text(path), errno_text(err)});
    }
    return {};
}

tl::expected<SourceFiles, VelkbraxError>
VelkbraxFileRW::source_files(const VelkBrax& manifest, std::string_view name, bool package) const {
    const std::string folder_text = velk_brax_path(manifest.file_path);
    const fs::path folder = resolve(fs::path(folder_text));
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return tl::unexpected(VelkbraxError::ReadError{folder_text, ec.message()});
    }
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        std::string entry = it->path().filename().native();
        // The size test guards the subtraction: for a shorter name it would wrap around and
        // compare would throw. For "main.velk", 9 characters, the comparison starts at 4.
        if (entry.size() >= 5 && entry.compare(entry.size() - 5, 5, ".velk") == 0) {
            names.push_back(std::move(entry));
        }
    }
    // Directory order is unspecified; sorting by bytes makes the result repeatable.
    std::sort(names.begin(), names.end());
    // One object serves the whole loop, so its pattern is compiled once. For a module, "velk asset
    // NAME" counts as well as "velk NAME".
    const Declaration declaration(
        package ? Declaration::Form::Package : Declaration::Form::ModuleOrAsset, name);
    SourceFiles files;
    for (const std::string& entry : names) {
        const fs::path file = folder / entry;
        auto text = read_text_file(file);
        if (!text) {
            // One unreadable .velk entry fails the whole call, even if it would not have declared
            // the name.
            return tl::unexpected(VelkbraxError::ReadError{path_text(file), text.error()});
        }
        // read_text_file has checked the text is valid UTF-8.
        if (declaration.found_in(*text, true)) {
            // The lossy name goes into the result alone; the file was opened by its raw name. The
            // text can be moved because the search was its last use.
            files.push_back(SourceFile{to_utf8_lossy(entry), std::move(*text)});
        }
    }
    return files;
}

} // namespace velkbrax
