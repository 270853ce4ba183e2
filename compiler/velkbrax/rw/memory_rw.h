#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>

#include "compiler/velkbrax/rw/velkbrax_rw.h"

namespace velkbrax {

/// A project store that keeps its files as texts in memory, keyed by path text.
class VelkbraxMemoryRW final : public VelkbraxRW {
public:
    VelkbraxMemoryRW() = default;

    /// Stores the text under `memory_path` of the path, replacing any earlier text.
    void add(const std::filesystem::path& path, std::string text);

    tl::expected<std::string, VelkbraxError>
    read_velk_brax(const std::filesystem::path& path) const override;
    tl::expected<std::string, VelkbraxError>
    absolute_path(const std::filesystem::path& path) const override;
    tl::expected<SourceFiles, VelkbraxError>
    source_files(const VelkBrax& manifest, std::string_view name, bool package) const override;
    /// Stores under the path's text exactly as given (no `memory_path`).
    tl::expected<void, VelkbraxError> write_pieces(const std::filesystem::path& path,
                                                   const velk::support::TextPieces& text,
                                                   bool overwrite) override;
    tl::expected<void, VelkbraxError> set_current_dir(const std::filesystem::path& path) override;
    std::optional<std::string> current_dir() const override;
    void reset_current_dir() override { dir_.clear(); }

    const std::unordered_map<std::string, std::string>& files() const { return files_; }

private:
    std::string dir_;
    std::unordered_map<std::string, std::string> files_;
};

/// The key of a path: unchanged when absolute or starting with "./" or "../", else "./" first.
std::string memory_path(const std::filesystem::path& path);

} // namespace velkbrax
