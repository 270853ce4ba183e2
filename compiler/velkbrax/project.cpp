/*
 * Walks a project's import graph depth first from the root module's parsed files and records the
 * outcome of each read in the maps of a Project. Project::load runs the walk through a Loader that
 * writes straight into those maps; the lookups afterwards consult only them and never the store.
 * The walk moves the store's current folder as it goes, and load puts it back at the end. Keys are
 * exact text, so a lookup must spell folder and location as the walk did.
 */
#include "compiler/velkbrax/project.h"

#include <filesystem>
#include <set>

#include "compiler/velkbrax/rw/velkbrax_rw.h"

namespace velkbrax {

namespace {

namespace ast = velk::ast;

// A standard import names a folder below the standard packages location: no absolute path
// and no ".." step may take it outside.
bool stays_inside(std::string_view import_path) {
    std::filesystem::path p{std::string(import_path)};
    // The second test also catches a leading slash on platforms where such a path does not count
    // as absolute without a drive.
    if (p.is_absolute() || import_path.starts_with('/')) {
        return false;
    }
    for (const auto& part : p) {
        // Whole components are compared, so "a..b" passes while "a/../b" is refused, even though
        // it would end up inside.
        if (part == "..") {
            return false;
        }
    }
    return true;
}

// The imported paths of a body, in the order the compile meets them.
void imports_of(const ast::StmtList& body, std::vector<std::string>& out) {
    for (const auto& statement : body) {
        if (const auto* group = statement.node.get<ast::StmtKind::SyntaxGroup>()) {
            // Groups nest to any depth, and recursing on the spot keeps source order. Repeated
            // paths are kept here and skipped later in visit.
            imports_of(group->statements, out);
        } else if (const auto* imports = statement.node.get<ast::StmtKind::Imports>()) {
            for (const auto& item : imports->body) {
                if (const auto* p = item.node.get<ast::StmtKind::ImportedPackage>()) {
                    out.push_back(p->name);
                }
            }
        }
    }
}

VelkbraxError not_loaded(const std::string& location) {
    return VelkbraxError::ReadError{location, "not loaded"};
}

} // namespace

std::optional<std::string> import_location(std::string_view import_path,
                                           std::string_view std_packages) {
    if (!import_path.empty() && import_path[0] == '.') {
        return std::string(import_path);
    }
    if (!stays_inside(import_path)) {
        return std::nullopt;
    }
    // The parts are joined with no separator, so std_packages has to end with its own: "std/" and
    // "token" give "std/token".
    std::string location(std_packages);
    location += import_path;
    return location;
}

// Works on references to the maps of the project being loaded, so it must not outlive that
// project. Only visited is its own.
struct Loader {
    VelkbraxRW& store;
    SourceParser parse;
    Project& project;
    std::map<std::pair<std::string, std::string>, Project::ManifestRead>& imported;
    std::map<std::string, Project::ManifestRead>& packages;
    std::map<std::string, Project::FilesRead>& files;
    std::map<std::string, VelkbraxError>& unentered;
    std::set<std::string> visited;

    bool enter(const std::string& folder) {
        if (auto moved = store.set_current_dir(folder); !moved) {
            unentered.insert_or_assign(folder, std::move(moved.error()));
            return false;
        }
        // A later success clears an earlier failure, so the map reflects the latest attempt for
        // each folder.
        unentered.erase(folder);
        return true;
    }

    const Project::FilesRead& files_of(const VelkBrax& manifest) {
        auto it = files.find(manifest.file_path);
        if (it == files.end()) {
            auto read = manifest.velk_files(store, parse);
            Project::FilesRead shared =
                read ? Project::FilesRead(
                           std::make_shared<const std::vector<VelkFile>>(std::move(*read)))
                     : tl::unexpected(std::move(read.error()));
            // Failures are cached too, so a manifest's sources are not read again. Map nodes do
            // not move on insertion, which keeps the returned reference valid while the recursion
            // adds more entries.
            it = files.emplace(manifest.file_path, std::move(shared)).first;
        }
        return it->second;
    }

    // The imports of the module in `folder` whose sources are `sources`, and theirs in turn.
    void visit(const std::string& folder, const std::vector<VelkFile>& sources) {
        // Marking the folder before following its imports is what ends a cycle: if A imports B and
        // B imports A, the second visit to A returns at once.
        if (!visited.insert(folder).second || !enter(folder)) {
            return;
        }
        std::vector<std::string> paths;
        for (const auto& file : sources) {
            imports_of(file.body, paths);
        }
        for (const auto& path : paths) {
            auto location = import_location(path, project.std_packages());
            // The importing folder is part of the key because the same relative path names
            // different packages from different folders.
            if (!location || imported.contains({folder, *location})) {
                continue;
            }
            // Reads are relative to the importing module's folder.
            if (!enter(folder)) {
                return;
            }
            auto manifest = VelkBrax::read(store, *location);
            const auto& kept =
                imported.emplace(std::pair{folder, *location}, std::move(manifest)).first->second;
            if (!kept) {
                continue;
            }
            const std::string package_folder = kept->folder();
            const auto& read = files_of(*kept);
            if (!packages.contains(package_folder)) {
                // Read again by folder, since Project::package looks manifests up that way. Its
                // sources are loaded before the move below, which gives the manifest away.
                auto again = VelkBrax::read(store, package_folder);
                if (again) {
                    (void)files_of(*again);
                }
                packages.emplace(package_folder, std::move(again));
            }
            if (read) {
                // The recursion leaves the store in some other folder, which is why the loop
                // enters its own folder again before the next read.
                visit(package_folder, **read);
            }
        }
    }
};

Project Project::load(VelkbraxRW& store, const VelkBrax& root,
                      const std::vector<VelkFile>& root_files, std::string std_packages,
                      SourceParser parse) {
    Project project;
    // Has to be set before the walk, because visit takes the standard location from the project.
    project.std_packages_ = std::move(std_packages);
    const auto saved = store.current_dir();
    Loader loader{store,
                  parse,
                  project,
                  project.imported_,
                  project.packages_,
                  project.files_,
                  project.unentered_,
                  {}};
    // root_files only starts the walk and is not stored, so files() knows the root manifest only
    // if an import led back to it.
    loader.visit(root.folder(), root_files);
    if (saved) {
        (void)store.set_current_dir(*saved);
    } else {
        store.reset_current_dir();
    }
    return project;
}

tl::expected<void, VelkbraxError> Project::enter(const std::string& folder) const {
    // Only recorded failures are reported; a folder the walk never tried counts as a success.
    if (auto it = unentered_.find(folder); it != unentered_.end()) {
        return tl::unexpected(it->second);
    }
    return {};
}

Project::ManifestRead Project::imported(const std::string& from,
                                        const std::string& location) const {
    if (auto it = imported_.find({from, location}); it != imported_.end()) {
        return it->second;
    }
    // Reached for a pair the walk did not record, such as an import whose location was refused.
    return tl::unexpected(not_loaded(location));
}

Project::ManifestRead Project::package(const std::string& folder) const {
    if (auto it = packages_.find(folder); it != packages_.end()) {
        return it->second;
    }
    return tl::unexpected(not_loaded(folder));
}

Project::FilesRead Project::files(const VelkBrax& manifest) const {
    if (auto it = files_.find(manifest.file_path); it != files_.end()) {
        // The copy shares the parsed files through the pointer and does not duplicate them.
        return it->second;
    }
    return tl::unexpected(not_loaded(manifest.file_path));
}

} // namespace velkbrax
