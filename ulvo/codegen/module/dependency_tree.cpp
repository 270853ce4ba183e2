// Imports of a module and the tree of a project's packages.

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen {

namespace {

constexpr std::string_view kSuffix = "/velk.brax";

std::string strip_manifest(std::string path) {
    while (path.ends_with(kSuffix)) {
        path.resize(path.size() - kSuffix.size());
    }
    return path;
}

std::string strip_dot_slash(std::string_view path) {
    while (path.starts_with("./")) {
        path.remove_prefix(2);
    }
    return std::string(path);
}

} // namespace

std::shared_ptr<DependencyTree> DependencyTree::new_(const velkbrax::VelkBrax& manifest) {
    auto node = std::make_shared<DependencyTree>();
    node->package = manifest;
    return node;
}

std::vector<std::shared_ptr<DependencyTree>> DependencyTree::traverse() const {
    std::vector<std::shared_ptr<DependencyTree>> out;
    for (const auto& child : children) {
        auto sub = child->traverse();
        out.insert(out.end(), sub.begin(), sub.end());
    }
    auto self = std::make_shared<DependencyTree>();
    self->package = package;
    self->children = children;
    self->parent = parent;
    out.push_back(std::move(self));
    return out;
}

tl::expected<void, UlvoError> Module::add_import(const std::string& import_path,
                                                 const std::optional<std::string>& alias,
                                                 const velkbrax::Project& project,
                                                 const DeclareModule& declare) {
    auto log = velk::log::logger("ulvo_codegen::module");
    log->debug("Importing {}\"{}\"", alias ? *alias + " " : std::string(), import_path);
    const std::string key = alias ? *alias : import_path;
    if (context.imported_packages.import_by_name(key)) {
        return tl::unexpected(UlvoError::DuplicateImport(fmt::format("'{}'", key)));
    }
    auto location = velkbrax::import_location(import_path, project.std_packages());
    if (!location) {
        return tl::unexpected(UlvoError::ImportError(
            fmt::format("import path {} leaves the standard packages folder", import_path)));
    }
    // Imports are read from the importing module's folder.
    auto manifest =
        project.imported(context.manifest ? context.manifest->folder() : std::string(), *location);
    if (!manifest) {
        log->error("Error reading imported velk.brax file: {}", manifest.error().to_string());
        return tl::unexpected(UlvoError::ImportError(manifest.error().to_string()));
    }
    const std::string folder = manifest->folder();
    auto files = project.files(*manifest);
    if (!files) {
        return tl::unexpected(UlvoError::ImportError(files.error().to_string()));
    }
    auto package = declare(std::move(*files), *manifest, true);
    if (!package) {
        return tl::unexpected(UlvoError::ImportError(package.error().message()));
    }
    std::vector<Class> classes;
    for (const auto& [_, c] : package->context.classes.all()) {
        classes.push_back(c);
    }
    context.imported_packages.add_package(
        import_path, alias, velkbrax::PackageType{velkbrax::PackageType::Kind::Local, folder},
        package->context.constants, std::move(classes), package->context.functions);
    return {};
}

namespace {

tl::expected<void, UlvoError> inner_build(const velkbrax::Project& project, const Module& module,
                                          const std::shared_ptr<DependencyTree>& node,
                                          std::set<std::string>& visited,
                                          const DeclareModule& declare) {
    auto log = velk::log::logger("ulvo_codegen::module::dependency_tree");
    const auto packages = module.context.imported_packages.packages();
    if (log->should_log(spdlog::level::trace)) {
        std::string list;
        for (const auto& p : packages) {
            list += list.empty() ? "" : ", ";
            list += p.debug();
        }
        log->trace("building dependency tree for {}: {}, packages [{}]",
                   module.context.manifest && module.context.manifest->package ? "package"
                                                                               : "module",
                   module.name, list);
    }
    for (const auto& p : packages) {
        if (p.path.kind != velkbrax::PackageType::Kind::Local) {
            return tl::unexpected(UlvoError::ImportError(
                fmt::format("dependency type not implemented: {}", p.path.debug())));
        }
        auto manifest = project.package(p.path.location);
        if (!manifest) {
            return tl::unexpected(UlvoError::ImportError(manifest.error().to_string()));
        }
        if (visited.contains(manifest->file_path) ||
            visited.contains(strip_dot_slash(manifest->file_path))) {
            std::string own =
                module.context.manifest
                    ? velkbrax::velk_brax_path(strip_manifest(module.context.manifest->file_path))
                    : std::string();
            std::string theirs = velkbrax::velk_brax_path(manifest->file_path);
            return tl::unexpected(UlvoError::ImportError(
                fmt::format("cyclic dependency: {} depends on {}/, that in turns depends on {}",
                            theirs, own, theirs)));
        }
        auto files = project.files(*manifest);
        if (!files) {
            return tl::unexpected(UlvoError::ImportError(files.error().to_string()));
        }
        if (auto moved = project.enter(p.path.location); !moved) {
            return tl::unexpected(UlvoError::ImportError(moved.error().to_string()));
        }
        auto package = declare(std::move(*files), *manifest, false);
        if (!package) {
            return tl::unexpected(package.error().to_ulvo_error());
        }
        if (!module.context.manifest) {
            return tl::unexpected(
                UlvoError::CompilerError(fmt::format("missing velk.brax in {}", module.name)));
        }
        if (auto back = project.enter(strip_manifest(module.context.manifest->file_path)); !back) {
            return tl::unexpected(UlvoError::ImportError(back.error().to_string()));
        }
        auto child = DependencyTree::new_(*manifest);
        child->parent = node;
        node->children.push_back(child);
        visited.insert(manifest->file_path);
        auto sub = inner_build(project, *package, child, visited, declare);
        visited.erase(manifest->file_path);
        if (!sub) {
            return sub;
        }
    }
    return {};
}

} // namespace

tl::expected<void, UlvoError> Module::build_dependency_tree(const velkbrax::Project& project,
                                                            const DeclareModule& declare) {
    if (!context.manifest) {
        return tl::unexpected(
            UlvoError::CompilerError(fmt::format("no velk.brax in module {}", name)));
    }
    if (context.imported_packages.list.empty()) {
        return {};
    }
    auto root = DependencyTree::new_(*context.manifest);
    std::set<std::string> visited;
    const std::string key = strip_manifest(context.manifest->file_path) + std::string(kSuffix);
    visited.insert(key);
    if (auto built = inner_build(project, *this, root, visited, declare); !built) {
        return built;
    }
    dependency_tree = root;
    return {};
}

std::vector<std::shared_ptr<DependencyTree>> Module::traverse() const {
    if (!dependency_tree) {
        return {};
    }
    return dependency_tree->traverse();
}

void Module::check_unused_dependencies(const std::vector<velkbrax::Package>& dependencies) const {
    auto log = velk::log::logger("ulvo_codegen::module");
    for (const auto& d : dependencies) {
        if (!context.imported_packages.import_by_name(d.name)) {
            log->warn("dependency {} listed in velk.brax, but never imported", d.name);
        }
    }
}

} // namespace ulvo::codegen
