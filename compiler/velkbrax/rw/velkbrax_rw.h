#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/velkbrax/error.h"
#include "compiler/velkbrax/source.h"
#include "support/files.h"

namespace velkbrax {

struct VelkBrax;

using SourceFiles = std::vector<SourceFile>;

/// The one door to a project's files: reads and writes texts by path, resolves paths
/// against a current folder and finds the source files of a module or package.
class VelkbraxRW {
public:
    virtual ~VelkbraxRW() = default;

    virtual tl::expected<std::string, VelkbraxError>
    read_velk_brax(const std::filesystem::path& path) const = 0;
    virtual tl::expected<std::string, VelkbraxError>
    absolute_path(const std::filesystem::path& path) const = 0;
    /// The (file name, text) pairs of the sources that declare `name`, ordered by name.
    virtual tl::expected<SourceFiles, VelkbraxError>
    source_files(const VelkBrax& manifest, std::string_view name, bool package) const = 0;
    /// Writes the text given in pieces.
    virtual tl::expected<void, VelkbraxError> write_pieces(const std::filesystem::path& path,
                                                           const velk::support::TextPieces& text,
                                                           bool overwrite) = 0;
    tl::expected<void, VelkbraxError> write(const std::filesystem::path& path,
                                            std::string_view text, bool overwrite) {
        return write_pieces(
            path, [&](const velk::support::TextSink& put) { put(text); }, overwrite);
    }
    virtual tl::expected<void, VelkbraxError>
    set_current_dir(const std::filesystem::path& path) = 0;
    virtual std::optional<std::string> current_dir() const = 0;
    virtual void reset_current_dir() = 0;
};

} // namespace velkbrax
