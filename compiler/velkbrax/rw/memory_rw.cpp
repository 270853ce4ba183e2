/*
 * Keeps a project's texts in a map and answers the store's calls from it without touching the file
 * system. Texts put in by add are looked up by read_velk_brax under the same memory_path key,
 * while write_pieces takes the path's text as its key. source_files scans the map for texts that
 * declare the name and sorts what it finds, since the map has no order of its own.
 */
#include "compiler/velkbrax/rw/memory_rw.h"

#include <algorithm>

#include "compiler/velkbrax/rw/declaration.h"
#include "compiler/velkbrax/utf8.h"
#include "compiler/velkbrax/velkbrax.h"

namespace velkbrax {

std::string memory_path(const std::filesystem::path& path) {
    std::string text = path_text(path);
    if (path.is_absolute() || text.starts_with("./") || text.starts_with("../")) {
        return text;
    }
    // "a.velk" and "./a.velk" thus share one key. Nothing is normalised: "sub/../a.velk" becomes
    // "./sub/../a.velk".
    return "./" + text;
}

void VelkbraxMemoryRW::add(const std::filesystem::path& path, std::string text) {
    files_.insert_or_assign(memory_path(path), std::move(text));
}

tl::expected<std::string, VelkbraxError>
VelkbraxMemoryRW::read_velk_brax(const std::filesystem::path& path) const {
    std::string key = memory_path(path);
    const auto it = files_.find(key);
    if (it == files_.end()) {
        return tl::unexpected(VelkbraxError::ReadError{std::move(key), "not found"});
    }
    return it->second;
}

tl::expected<std::string, VelkbraxError>
VelkbraxMemoryRW::absolute_path(const std::filesystem::path& path) const {
    return path_text(path);
}

tl::expected<void, VelkbraxError>
VelkbraxMemoryRW::write_pieces(const std::filesystem::path& path,
                               const velk::support::TextPieces& text, bool overwrite) {
    std::string key = path_text(path);
    // Tested before the text is asked for, so a refused write produces no pieces.
    if (!overwrite && files_.contains(key)) {
        return tl::unexpected(VelkbraxError::FileExists{std::move(key)});
    }
    // The pieces are gathered first, so an earlier text stays whole until the new one is complete.
    std::string whole;
    text([&](std::string_view piece) { whole.append(piece); });
    files_.insert_or_assign(std::move(key), std::move(whole));
    return {};
}

tl::expected<void, VelkbraxError>
VelkbraxMemoryRW::set_current_dir(const std::filesystem::path& path) {
    dir_ = path_text(path);
    return {};
}

std::optional<std::string> VelkbraxMemoryRW::current_dir() const {
    // An empty string stands for no folder, which is also what reset_current_dir leaves.
    if (dir_.empty()) {
        return std::nullopt;
    }
    return dir_;
}

tl::expected<SourceFiles, VelkbraxError> VelkbraxMemoryRW::source_files(const VelkBrax& manifest,
                                                                        std::string_view name,
                                                                        bool package) const {
    const std::string folder = velk_brax_path(manifest.file_path);
    // add puts "./" before a plain relative name, which the manifest's path may lack, so both
    // spellings are tried.
    const std::string dotted = "./" + folder;
    const Declaration declaration(package ? Declaration::Form::Package : Declaration::Form::Module,
                                  name);
    SourceFiles files;
    for (const auto& [key, text] : files_) {
        const bool inside = key.starts_with(folder) || key.starts_with(dotted);
        // Stored texts were not checked on entry, so this overload of found_in tests for valid
        // UTF-8 itself.
        if (inside && key.ends_with(".velk") && declaration.found_in(text)) {
            const auto slash = key.rfind('/');
            files.push_back(
                SourceFile{slash == std::string::npos ? key : key.substr(slash + 1), text});
        }
    }
    // Two folders can hold the same bare name, such as "./a.velk" and "./sub/a.velk"; comparing
    // the texts then settles the order.
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) {
        return a.name != b.name ? a.name < b.name : a.text < b.text;
    });
    return files;
}

} // namespace velkbrax
