// Imports of a module and the tree of a project's packages.

#include <filesystem>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "ulvo/codegen/driver/driver.h"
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

// A standard import names a folder below the standard packages location: no absolute path
// and no ".." step may take it outside.
bool stays_inside(std::string_view import_path) {
    std::filesystem::path p{std::string(import_path)};
    if (p.is_absolute() || import_path.starts_with('/')) {
        return false;
    }
    for (const auto& part : p) {
        if (part == "..") {
            return false;
        }
    }
    return true;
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
                                                 velkbrax::VelkbraxRW& store,
                                                 const std::string& std_packages,
                                                 const UlvoCodegen& codegen) {
    auto log = velk::log::logger("ulvo_codegen::module");
    log->debug("Importing {}\"{}\"", alias ? *alias + " " : std::string(), import_path);
    const std::string key = alias ? *alias : import_path;
    if (context.imported_packages.import_by_name(key)) {
        return tl::unexpected(UlvoError::DuplicateImport(fmt::format("'{}'", key)));
    }
    std::string location;
    if (!import_path.empty() && import_path[0] == '.') {
        location = import_path;
    } else {
        if (!stays_inside(import_path)) {
            return tl::unexpected(UlvoError::ImportError(
                fmt::format("import path {} leaves the standard packages folder", import_path)));
        }
        location = std_packages + import_path;
    }
    auto manifest = velkbrax::VelkBrax::read(store, location);
    if (!manifest) {
        log->error("Error reading imported velk.brax file: {}", manifest.error().to_string());
        return tl::unexpected(UlvoError::ImportError(manifest.error().to_string()));
    }
    const std::string folder = manifest->folder();
    auto files = manifest->velk_files(store, codegen.parse);
    if (!files) {
        return tl::unexpected(UlvoError::ImportError(files.error().to_string()));
    }
    auto package =
        codegen.module(std::make_shared<const std::vector<velk::ast::VelkFile>>(std::move(*files)),
                       store, true, *manifest, nullptr, std_packages);
    if (!package) {
        return tl::unexpected(UlvoError::ImportError(package.error().message()));
    }
    if (context.manifest) {
        if (auto back = store.set_current_dir(context.manifest->folder()); !back) {
            return tl::unexpected(UlvoError::InvalidModule(back.error().to_string()));
        }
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

tl::expected<void, UlvoError> inner_build(velkbrax::VelkbraxRW& store, const Module& module,
                                          const std::shared_ptr<DependencyTree>& node,
                                          std::set<std::string>& visited,
                                          const std::string& std_packages,
                                          const UlvoCodegen& codegen) {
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
        auto manifest = velkbrax::VelkBrax::read(store, p.path.location);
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
        auto files = manifest->velk_files(store, codegen.parse);
        if (!files) {
            return tl::unexpected(UlvoError::ImportError(files.error().to_string()));
        }
        if (auto moved = store.set_current_dir(p.path.location); !moved) {
            return tl::unexpected(UlvoError::ImportError(moved.error().to_string()));
        }
        auto package = codegen.module(
            std::make_shared<const std::vector<velk::ast::VelkFile>>(std::move(*files)), store,
            false, *manifest, nullptr, std_packages);
        if (!package) {
            return tl::unexpected(package.error().to_ulvo_error());
        }
        if (!module.context.manifest) {
            return tl::unexpected(
                UlvoError::CompilerError(fmt::format("missing velk.brax in {}", module.name)));
        }
        if (auto back = store.set_current_dir(strip_manifest(module.context.manifest->file_path));
            !back) {
            return tl::unexpected(UlvoError::ImportError(back.error().to_string()));
        }
        auto child = DependencyTree::new_(*manifest);
        child->parent = node;
        node->children.push_back(child);
        visited.insert(manifest->file_path);
        auto sub = inner_build(store, *package, child, visited, std_packages, codegen);
        visited.erase(manifest->file_path);
        if (!sub) {
            return sub;
        }
    }
    return {};
}

} // namespace

tl::expected<void, UlvoError> Module::build_dependency_tree(velkbrax::VelkbraxRW& store,
                                                            const std::string& std_packages,
                                                            const UlvoCodegen& codegen) {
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
    if (auto built = inner_build(store, *this, root, visited, std_packages, codegen); !built) {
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
