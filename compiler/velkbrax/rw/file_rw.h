#pragma once

#include <filesystem>
#include <optional>

#include "compiler/velkbrax/rw/velkbrax_rw.h"
#include "support/files.h"

namespace velkbrax {

/// A file being replaced as `VelkbraxFileRW::write_pieces` replaces one, in steps: the text
/// goes to a temporary file beside the name, which may be written on one thread while the
/// text is made on another, and nothing shows at the name until `commit`. Dropped before,
/// it takes its temporary file with it.
class FileReplacement {
public:
    /// Writes the pieces, as `TempFile::write` does; the first error is kept for `commit`.
    void write(const velk::support::TextPieces& text);
    /// While the pieces are written, as `TempFile::hand_written` does.
    void hand_written() { file_.hand_written(); }
    /// Renames the written file over the name, or the error of a write or of the rename.
    tl::expected<void, VelkbraxError> commit();

private:
    friend class VelkbraxFileRW;
    FileReplacement(velk::support::TempFile file, std::filesystem::path target,
                    std::filesystem::path shown)
        : file_(std::move(file)), target_(std::move(target)), shown_(std::move(shown)) {}

    velk::support::TempFile file_;
    std::filesystem::path target_;
    std::filesystem::path shown_; // the name as the caller gave it, for its errors
    int err_ = 0;
};

/// The project store on the file system. Relative paths resolve against its own folder when
/// it has one, else against the process's working folder, which it never changes.
class VelkbraxFileRW final : public VelkbraxRW {
public:
    VelkbraxFileRW() = default;

    tl::expected<std::string, VelkbraxError>
    read_velk_brax(const std::filesystem::path& path) const override;
    tl::expected<std::string, VelkbraxError>
    absolute_path(const std::filesystem::path& path) const override;
    tl::expected<SourceFiles, VelkbraxError>
    source_files(const VelkBrax& manifest, std::string_view name, bool package) const override;
    /// Without `overwrite` the file is created exclusively, so an existing file is never
    /// replaced; with it, the text goes to a temporary file beside the name that is renamed
    /// over the name itself, so a link there is replaced and what it names is left alone.
    tl::expected<void, VelkbraxError> write_pieces(const std::filesystem::path& path,
                                                   const velk::support::TextPieces& text,
                                                   bool overwrite) override;
    /// The first step of `write_pieces` with `overwrite`: the temporary file, made ready.
    tl::expected<FileReplacement, VelkbraxError>
    replacement(const std::filesystem::path& path) const;
    tl::expected<void, VelkbraxError> set_current_dir(const std::filesystem::path& path) override;
    std::optional<std::string> current_dir() const override;
    void reset_current_dir() override { dir_.reset(); }

private:
    std::filesystem::path resolve(const std::filesystem::path& path) const;
    tl::expected<std::filesystem::path, VelkbraxError>
    canonical_path(const std::filesystem::path& path) const;

    std::optional<std::filesystem::path> dir_;
};

/// Reads a whole regular file as UTF-8 text. Folders, FIFOs and devices are refused
/// without blocking; the error is the platform's message or ours for non-UTF-8 text.
tl::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

} // namespace velkbrax
