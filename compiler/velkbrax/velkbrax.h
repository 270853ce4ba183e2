#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/velkbrax/error.h"
#include "compiler/velkbrax/formats.h"
#include "compiler/velkbrax/source.h"
#include "compiler/velkbrax/toml_value.h"

namespace velkbrax {

class VelkbraxRW;

struct VelkbraxVelk {
    std::string version;
    friend bool operator==(const VelkbraxVelk&, const VelkbraxVelk&) = default;
};

struct VelkbraxPackageTargets {
    std::optional<std::vector<std::string>> supported;
    std::optional<std::vector<std::string>> unsupported;
    friend bool operator==(const VelkbraxPackageTargets&, const VelkbraxPackageTargets&) = default;
};

struct VelkbraxPackage {
    std::string name;
    std::string version;
    std::vector<std::string> license;
    std::string repository;
    std::vector<std::string> authors;
    std::optional<VelkbraxPackageTargets> targets;
    friend bool operator==(const VelkbraxPackage&, const VelkbraxPackage&) = default;
};

struct VelkbraxModule {
    std::string name;
    std::string version;
    std::vector<std::string> license;
    std::string repository;
    std::vector<std::string> authors;
    friend bool operator==(const VelkbraxModule&, const VelkbraxModule&) = default;
};

struct VelkbraxTargetTamsk {
    ManifestFormat format = ManifestFormat::YAML;
    std::string output;
    friend bool operator==(const VelkbraxTargetTamsk&, const VelkbraxTargetTamsk&) = default;
};

struct VelkbraxTargetUlvo {
    BinFormat format = BinFormat::BIN;
    std::optional<std::string> version;
    friend bool operator==(const VelkbraxTargetUlvo&, const VelkbraxTargetUlvo&) = default;
};

struct VelkbraxTarget {
    std::string os;
    std::string arch;
    VelkbraxTargetTamsk tamsk;
    VelkbraxTargetUlvo ulvo;
    friend bool operator==(const VelkbraxTarget&, const VelkbraxTarget&) = default;
};

struct VelkbraxLabRenderConfig {
    bool big_int_as_hex = false;
    bool bytes_as_hex = false;
    friend bool operator==(const VelkbraxLabRenderConfig&,
                           const VelkbraxLabRenderConfig&) = default;
};

struct VelkbraxLabConfig {
    std::string env;
    std::optional<std::string> auth;
    std::optional<std::string> storage;
    std::optional<std::string> storage_path;
    friend bool operator==(const VelkbraxLabConfig&, const VelkbraxLabConfig&) = default;
};

struct VelkbraxLab {
    VelkbraxLabRenderConfig render;
    // Keyed by name; the order of entries carries no meaning.
    std::map<std::string, VelkbraxLabConfig> config;
    std::optional<std::map<std::string, std::vector<std::string>>> scripts;
    friend bool operator==(const VelkbraxLab&, const VelkbraxLab&) = default;
};

/// The project manifest "velk.brax".
struct VelkBrax {
    /// Path of the manifest file; never part of the TOML text.
    std::string file_path;
    VelkbraxVelk velk;
    std::optional<VelkbraxPackage> package;
    std::optional<VelkbraxModule> module;
    std::optional<VelkbraxTarget> target;
    std::optional<TomlValue::Table> dependencies;
    std::optional<VelkbraxLab> lab;
    std::optional<std::map<std::string, std::string>> scripts;

    friend bool operator==(const VelkBrax&, const VelkBrax&) = default;

    /// The manifest of a new module (`package` clear) or package, with its defaults.
    static tl::expected<VelkBrax, VelkbraxError> new_(std::string_view name, bool package);

    /// Reads and checks the manifest of a project folder through a store.
    static tl::expected<VelkBrax, VelkbraxError> read(const VelkbraxRW& store,
                                                      const std::filesystem::path& folder);

    /// Reads a manifest from TOML text, without the checks of `read`.
    static tl::expected<VelkBrax, VelkbraxError> try_from(std::string_view text);

    /// Writes the manifest at `file_path` through the store, then makes `file_path` absolute.
    tl::expected<void, VelkbraxError> write(VelkbraxRW& store, bool overwrite);

    /// Sets the engine version of [target.ulvo]; a manifest without a target is left alone.
    void set_ulvo_version(std::string_view version);

    /// The project's folder: `velk_brax_path` of `file_path`.
    std::string folder() const;

    /// Finds the project's source files through the store and parses each.
    tl::expected<std::vector<VelkFile>, VelkbraxError>
    velk_files(const VelkbraxRW& store, SourceParser parse = parse_source) const;

    /// The name and package flag under which sources are looked for: the module's name
    /// (flag clear) when present, else the package's (flag set).
    tl::expected<std::pair<std::string, bool>, VelkbraxError> source_name() const;
};

/// The folder of a path given for a project: trailing "velk.brax" names and forward
/// slashes removed, "." when nothing is left.
std::string velk_brax_path(std::string_view path);

/// Whether the text may name a module or package: an ASCII letter or underscore, then
/// ASCII letters, digits and underscores.
bool is_valid_module(std::string_view name);

/// The TOML text of a manifest, laid out in the fixed form of "velk.brax".
std::string to_toml(const VelkBrax& manifest);

/// Where an imported package is found.
struct PackageType {
    enum class Kind { Local, External, Standard };
    Kind kind = Kind::Local;
    std::string location;

    std::filesystem::path to_path_buf() const { return std::filesystem::path(location); }
    std::string debug() const;
    friend bool operator==(const PackageType&, const PackageType&) = default;
};

/// One package that a module imports.
struct Package {
    std::string name;
    PackageType path;

    std::string debug() const;
    friend bool operator==(const Package&, const Package&) = default;
};

} // namespace velkbrax
