#pragma once

#include <filesystem>
#include <optional>

#include "compiler/velkbrax/rw/velkbrax_rw.h"

namespace velkbrax {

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
