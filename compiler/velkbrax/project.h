#pragma once

// A project's packages, read and parsed before the compile: the back end looks each read up
// here where it once made it, and so meets each failure where it always did.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/velkbrax/error.h"
#include "compiler/velkbrax/source.h"
#include "compiler/velkbrax/velkbrax.h"

namespace velkbrax {

using SharedFiles = std::shared_ptr<const std::vector<VelkFile>>;

/// Where an import is read from: a path starting with "." as written, any other below the
/// standard packages folder. Nothing when the path would leave that folder.
std::optional<std::string> import_location(std::string_view import_path,
                                           std::string_view std_packages);

class Project {
public:
    using ManifestRead = tl::expected<VelkBrax, VelkbraxError>;
    using FilesRead = tl::expected<SharedFiles, VelkbraxError>;

    /// Reads every package the root files import, and the packages they import, each
    /// manifest and each package's sources once. Nothing fails here: a read that fails is
    /// kept as its error. The store's current folder is as it was on return.
    static Project load(VelkbraxRW& store, const VelkBrax& root,
                        const std::vector<VelkFile>& root_files, std::string std_packages,
                        SourceParser parse = parse_source);

    const std::string& std_packages() const { return std_packages_; }

    /// Whether the store could make `folder` its current folder.
    tl::expected<void, VelkbraxError> enter(const std::string& folder) const;

    /// The manifest read at `location` with `from` the current folder.
    ManifestRead imported(const std::string& from, const std::string& location) const;

    /// The manifest read at a package's folder.
    ManifestRead package(const std::string& folder) const;

    /// The sources of a manifest, parsed.
    FilesRead files(const VelkBrax& manifest) const;

private:
    std::string std_packages_;
    std::map<std::string, VelkbraxError> unentered_;
    std::map<std::pair<std::string, std::string>, ManifestRead> imported_;
    std::map<std::string, ManifestRead> packages_;
    std::map<std::string, FilesRead> files_;
};

} // namespace velkbrax
