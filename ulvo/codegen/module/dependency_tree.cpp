// Imports of a module and the graph of a project's packages.

#include <map>
#include <set>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "ulvo/codegen/module/module.h"

namespace ulvo::codegen {

namespace {

// The leading slash is part of the suffix, so "a/b/velk.brax" strips to "a/b" with no slash left
// over, and a bare "velk.brax" stays as it is.
constexpr std::string_view kSuffix = "/velk.brax";

std::string strip_manifest(std::string path) {
    // A loop, so that a manifest name appended more than once goes away entirely:
    // "a/velk.brax/velk.brax" gives "a".
    while (path.ends_with(kSuffix)) {
        path.resize(path.size() - kSuffix.size());
    }
    return path;
}

// Strips repeated prefixes too: "././a" gives "a". A path starting with "../" is left alone.
std::string strip_dot_slash(std::string_view path) {
    while (path.starts_with("./")) {
        path.remove_prefix(2);
    }
    return std::string(path);
}

} // namespace

// Goes depth first from node 0, the root, and lists a package after its imports. The flag marks a
// package met again. If 0 imports 1 and 2, and 1 imports 2, the result is {2, false}, {1, false},
// {2, true}, {0, false}. With no nodes there is no root to start from and the result is empty.
std::vector<DependencyGraph::Visit> DependencyGraph::traverse() const {
    std::vector<Visit> out;
    if (nodes.empty()) {
        return out;
    }
    std::vector<bool> reached(nodes.size());
    // The walk recurses once per package of an import chain, as the build did.
    auto walk = [&](auto& self, std::size_t at) -> void {
        // Set before the imports are followed, so that a node met again further down is reported
        // as a repeat and not walked a second time.
        reached[at] = true;
        for (const std::size_t next : nodes[at].imports) {
            if (reached[next]) {
                out.push_back(Visit{next, true});
            } else {
                self(self, next);
            }
        }
        out.push_back(Visit{at, false});
    };
    walk(walk, 0);
    return out;
}

// Resolves the path to a manifest, reads the package's files, declares the package if no earlier
// import did, and only then enters it among the imported packages. A failure at an earlier step
// leaves the package unentered.
tl::expected<void, UlvoError> Module::add_import(const std::string& import_path,
                                                 const std::optional<std::string>& alias,
                                                 const velkbrax::Project& project,
                                                 const DeclareModule& declare) {
    auto log = velk::log::logger("ulvo_codegen::module");
    log->debug("Importing {}\"{}\"", alias ? *alias + " " : std::string(), import_path);
    // Duplicates are judged by the name the import goes under, not by the package. The same path
    // under two different aliases passes; the same path twice without an alias is refused.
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
    // A package that several lines import is declared at the first; the later ones meet its
    // outcome again.
    auto declared = declared_imports_.find(manifest->file_path);
    if (declared == declared_imports_.end()) {
        auto package = declare(std::move(*files), *manifest, true);
        if (!package) {
            // Failures are remembered as well, by message only, so a later import of the same
            // manifest reports the same text without declaring the package again.
            declared_imports_.emplace(manifest->file_path,
                                      tl::unexpected(package.error().message()));
            return tl::unexpected(UlvoError::ImportError(package.error().message()));
        }
        declared_imports_.emplace(manifest->file_path, tl::expected<void, std::string>{});
    } else if (!declared->second) {
        return tl::unexpected(UlvoError::ImportError(declared->second.error()));
    }
    // The package is entered with its resolved folder, not the path as written. inner_build reads
    // this folder back as the package's location.
    context.imported_packages.add_package(
        import_path, alias, velkbrax::PackageType{velkbrax::PackageType::Kind::Local, folder});
    take_in_functions(folder);
    return {};
}

namespace {

// The graph as it is built: the nodes by manifest path, and the manifest paths of the chain of
// imports followed to the module at hand, whose packages may not be imported again.
struct GraphBuild {
    const velkbrax::Project& project;
    const DeclareModule& declare;
    DependencyGraph graph;
    std::map<std::string, std::size_t> nodes;
    std::set<std::string> chain;
};

// Adds the packages of `module` to node `at`, which must already exist, and recurses into those
// not seen before. New nodes are numbered in the order they are found.
tl::expected<void, UlvoError> inner_build(GraphBuild& build, const Module& module, std::size_t at) {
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
    const velkbrax::Project& project = build.project;
    for (const auto& p : packages) {
        if (p.path.kind != velkbrax::PackageType::Kind::Local) {
            return tl::unexpected(UlvoError::ImportError(
                fmt::format("dependency type not implemented: {}", p.path.debug())));
        }
        auto manifest = project.package(p.path.location);
        if (!manifest) {
            return tl::unexpected(UlvoError::ImportError(manifest.error().to_string()));
        }
        // This test must come before the lookup in `build.nodes`. A package on the current chain
        // already has its node there, and looking there first would link it as an ordinary shared
        // import and let the cycle through. The path is tried without "./" too, since the two
        // spellings would otherwise count as different packages.
        if (build.chain.contains(manifest->file_path) ||
            build.chain.contains(strip_dot_slash(manifest->file_path))) {
            std::string own =
                module.context.manifest
                    ? velkbrax::velk_brax_path(strip_manifest(module.context.manifest->file_path))
                    : std::string();
            std::string theirs = velkbrax::velk_brax_path(manifest->file_path);
            return tl::unexpected(UlvoError::ImportError(
                fmt::format("cyclic dependency: {} depends on {}/, that in turns depends on {}",
                            theirs, own, theirs)));
        }
        // A package reached before has had its imports followed.
        if (auto known = build.nodes.find(manifest->file_path); known != build.nodes.end()) {
            // The edge is still needed: each importer lists the shared package, which is how
            // traverse() comes to report repeats.
            build.graph.nodes[at].imports.push_back(known->second);
            continue;
        }
        auto files = project.files(*manifest);
        if (!files) {
            return tl::unexpected(UlvoError::ImportError(files.error().to_string()));
        }
        if (auto moved = project.enter(p.path.location); !moved) {
            return tl::unexpected(UlvoError::ImportError(moved.error().to_string()));
        }
        auto package = build.declare(std::move(*files), *manifest, false);
        if (!package) {
            return tl::unexpected(package.error().to_ulvo_error());
        }
        if (!module.context.manifest) {
            return tl::unexpected(
                UlvoError::CompilerError(fmt::format("missing velk.brax in {}", module.name)));
        }
        // The project was moved to the package's folder for declaring it. It goes back to this
        // module's folder so that the rest of the loop runs from where it began.
        if (auto back = project.enter(strip_manifest(module.context.manifest->file_path)); !back) {
            return tl::unexpected(UlvoError::ImportError(back.error().to_string()));
        }
        // Taken before the push, so it is the index of the node added next. Nodes are referred to
        // by index because growing the vector can move them, which would break a held reference.
        const std::size_t node = build.graph.nodes.size();
        build.graph.nodes.push_back(DependencyGraph::Node{*manifest, {}});
        build.graph.nodes[at].imports.push_back(node);
        build.nodes.emplace(manifest->file_path, node);
        build.chain.insert(manifest->file_path);
        auto sub = inner_build(build, *package, node);
        // Erased whether or not the recursion succeeded, so the chain holds only the path being
        // followed. If A imports B and C and both import D, D has left the chain when C reaches it
        // and is found as a known node, not as a cycle.
        build.chain.erase(manifest->file_path);
        if (!sub) {
            return sub;
        }
    }
    return {};
}

} // namespace

// A module without imports succeeds and leaves `dependency_graph` as it was.
tl::expected<void, UlvoError> Module::build_dependency_graph(const velkbrax::Project& project,
                                                             const DeclareModule& declare) {
    if (!context.manifest) {
        return tl::unexpected(
            UlvoError::CompilerError(fmt::format("no velk.brax in module {}", name)));
    }
    if (context.imported_packages.list.empty()) {
        return {};
    }
    GraphBuild build{project, declare, {}, {}, {}};
    build.graph.nodes.push_back(DependencyGraph::Node{*context.manifest, {}});
    // Stripping and then adding the suffix gives one form for both spellings of the root: "a" and
    // "a/velk.brax" are both entered as "a/velk.brax".
    build.chain.insert(strip_manifest(context.manifest->file_path) + std::string(kSuffix));
    if (auto built = inner_build(build, *this, 0); !built) {
        return built;
    }
    // Assigned only after the whole walk has succeeded, so a failed build never leaves a partial
    // graph behind.
    dependency_graph = std::make_shared<const DependencyGraph>(std::move(build.graph));
    return {};
}

std::vector<DependencyGraph::Visit> Module::traverse() const {
    if (!dependency_graph) {
        return {};
    }
    return dependency_graph->traverse();
}

} // namespace ulvo::codegen
