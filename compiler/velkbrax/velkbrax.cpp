/*
 * Creates, loads, checks and saves the manifest, and parses the sources it names. File access goes
 * through the VelkbraxRW store passed in, while the TOML work is left to read_toml and to_toml.
 * Failures come back as VelkbraxError values. The file_path member ties the steps together: new_
 * sets a relative one, read and write replace it with the store's absolute path, and folder()
 * derives the directory from it.
 */
#include "compiler/velkbrax/velkbrax.h"

#include <fmt/format.h>

#include "compiler/velkbrax/rw/velkbrax_rw.h"
#include "compiler/velkbrax/toml_reader.h"
#include "compiler/velkbrax/utf8.h"

namespace velkbrax {

tl::expected<VelkBrax, VelkbraxError> VelkBrax::new_(std::string_view name, bool package) {
    if (!is_valid_module(name)) {
        return tl::unexpected(VelkbraxError::InvalidModule{std::string(name)});
    }
    VelkBrax m;
    m.file_path = path_text(std::filesystem::path(".") / "velk.brax");
    m.velk.version = "0.9.4";
    // A package gets neither target, lab nor scripts, and returns before module is set, because
    // read() rejects a manifest that has both sections. Its two target lists are present but
    // empty, so to_toml prints them as [] under [package.targets].
    if (package) {
        m.package = VelkbraxPackage{
            std::string(name),
            "0.0.1",
            {},
            "",
            {},
            VelkbraxPackageTargets{std::vector<std::string>{}, std::vector<std::string>{}}};
        return m;
    }
    m.module = VelkbraxModule{std::string(name), "0.0.1", {}, "", {}};
    std::string output(name);
    // Lowering ASCII letters is enough, as is_valid_module has let no others through: MyToken
    // gives the output name mytoken.
    for (char& c : output) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    m.target = VelkbraxTarget{"TAMSK", "ULVO", VelkbraxTargetTamsk{ManifestFormat::YAML, output},
                              VelkbraxTargetUlvo{BinFormat::ASM, std::nullopt}};
    VelkbraxLab lab;
    lab.render = VelkbraxLabRenderConfig{true, false};
    lab.config.emplace("default",
                       VelkbraxLabConfig{"main", std::nullopt, std::nullopt, std::nullopt});
    lab.scripts = std::map<std::string, std::vector<std::string>>{
        {"test-toggle", {"engines", "users", "logics"}}};
    m.lab = std::move(lab);
    m.scripts =
        std::map<std::string, std::string>{{"test-script", "velk compile .; pwd; uname -a"}};
    return m;
}

void VelkBrax::set_ulvo_version(std::string_view version) {
    // A manifest without a target, such as a new package, is left unchanged and the caller is not
    // told.
    if (target) {
        target->ulvo.version = std::string(version);
    }
}

std::string VelkBrax::folder() const {
    return velk_brax_path(file_path);
}

// Strips the file name and then the slashes before it: proj//velk.brax becomes proj// and then
// proj. A bare velk.brax leaves nothing, which is returned as the current directory.
std::string velk_brax_path(std::string_view path) {
    constexpr std::string_view kFile = "velk.brax";
    while (path.size() >= kFile.size() && path.substr(path.size() - kFile.size()) == kFile) {
        path.remove_suffix(kFile.size());
    }
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path.empty() ? std::string(".") : std::string(path);
}

bool is_valid_module(std::string_view name) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (name.empty() || !(letter(name[0]) || name[0] == '_')) {
        return false;
    }
    for (char c : name.substr(1)) {
        if (!(letter(c) || digit(c) || c == '_')) {
            return false;
        }
    }
    return true;
}

std::string PackageType::debug() const {
    // Indexed by the numeric value of kind, so the names must stay in the order of the
    // enumerators.
    constexpr const char* kNames[] = {"Local", "External", "Standard"};
    return fmt::format("{}({})", kNames[static_cast<int>(kind)], debug_quote(location));
}

std::string Package::debug() const {
    return fmt::format("Package {{ name: {}, path: {} }}", debug_quote(name), path.debug());
}

// The reader's error is flattened to its rendered text here. Having both or neither of [module]
// and [package] is not checked at this point; read() does that.
tl::expected<VelkBrax, VelkbraxError> VelkBrax::try_from(std::string_view text) {
    auto read = read_toml(text);
    if (!read) {
        return tl::unexpected(VelkbraxError::FormatError{read.error().render()});
    }
    return std::move(*read);
}

tl::expected<VelkBrax, VelkbraxError> VelkBrax::read(const VelkbraxRW& store,
                                                     const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "velk.brax";
    auto text = store.read_velk_brax(file);
    if (!text) {
        // The error carries the folder, not the full file path.
        return tl::unexpected(
            VelkbraxError::ReadError{path_text(folder), text.error().to_string()});
    }
    auto manifest = try_from(*text);
    if (!manifest) {
        return manifest;
    }
    if (manifest->module && manifest->package) {
        return tl::unexpected(VelkbraxError::InvalidModule{
            "velk.brax file can't have both [module] and [package] sections"});
    }
    if (!manifest->module && !manifest->package) {
        return tl::unexpected(VelkbraxError::MissingModule{});
    }
    auto absolute = store.absolute_path(file);
    if (!absolute) {
        return tl::unexpected(std::move(absolute.error()));
    }
    manifest->file_path = std::move(*absolute);
    return manifest;
}

// The path is made absolute only after the store has written the file. If that last step fails, an
// error is returned although the file is written, and file_path keeps its old value.
tl::expected<void, VelkbraxError> VelkBrax::write(VelkbraxRW& store, bool overwrite) {
    const std::string text = to_toml(*this);
    const std::filesystem::path path(file_path);
    if (auto written = store.write(path, text, overwrite); !written) {
        return written;
    }
    auto absolute = store.absolute_path(path);
    if (!absolute) {
        return tl::unexpected(std::move(absolute.error()));
    }
    file_path = std::move(*absolute);
    return {};
}

// The flag is true for a package. A manifest built in memory with both sections is treated as a
// module.
tl::expected<std::pair<std::string, bool>, VelkbraxError> VelkBrax::source_name() const {
    if (module) {
        return std::pair{module->name, false};
    }
    if (package) {
        return std::pair{package->name, true};
    }
    return tl::unexpected(VelkbraxError::MissingModule{});
}

tl::expected<std::vector<VelkFile>, VelkbraxError> VelkBrax::velk_files(const VelkbraxRW& store,
                                                                        SourceParser parse) const {
    auto chosen = source_name();
    if (!chosen) {
        return tl::unexpected(std::move(chosen.error()));
    }
    auto sources = store.source_files(*this, chosen->first, chosen->second);
    if (!sources) {
        return tl::unexpected(std::move(sources.error()));
    }
    // An empty source list is an error, so a successful result holds at least one file.
    if (sources->empty()) {
        return tl::unexpected(VelkbraxError::NoFiles{chosen->first});
    }
    std::vector<VelkFile> files;
    files.reserve(sources->size());
    std::vector<ErrorWithFile> failures;
    // Parsing goes on after a failure so that all bad files are reported together. If the second
    // of three files fails, the first tree is dropped, the third is still parsed but not kept, and
    // the error lists the second alone.
    for (const SourceFile& source : *sources) {
        auto parsed = parse(source.text);
        if (!parsed) {
            // The trees parsed so far are dropped anyway; later ones are not kept.
            files.clear();
            failures.push_back(ErrorWithFile{source.name, std::move(parsed.error())});
        } else if (failures.empty()) {
            // The parser is given only the text, so the name is filled in here.
            parsed->file_name = source.name;
            files.push_back(std::move(*parsed));
        }
    }
    if (!failures.empty()) {
        return tl::unexpected(VelkbraxError::LexicalErrors{std::move(failures)});
    }
    return files;
}

} // namespace velkbrax
