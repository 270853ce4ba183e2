// Logic creation: the manifest from inline hex, a manifest file or the compiled project,
// posted to the engine and cached once the engine confirms the logic.

#include <filesystem>

#include "compiler/velkbrax/velkbrax.h"
#include "support/hex.h"
#include "support/unicode.h"
#include "ulvo/manifest/manifest.h"
#include "velklab/res_handlers/payload_text.h"
#include "velklab/src/exec_env.h"

namespace velklab {

namespace proto = ulvo::protocol;
using velk::support::JsonValue;

namespace {

std::string_view unquoted(std::string_view text) {
    while (!text.empty() && text.front() == '"') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == '"') {
        text.remove_suffix(1);
    }
    return text;
}

/// The part of the last path component after its last point; none for "a" or ".a".
std::string extension(std::string_view path) {
    auto slash = path.find_last_of('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = last.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return std::string(last.substr(dot + 1));
}

std::string ascii_case(std::string text, bool upper) {
    for (char& c : text) {
        if (upper && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!upper && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

/// What is sent, and the hex the cached zorn bytes come from.
struct Source {
    std::string encoding;
    std::string content;
    std::string zorn_hex;
};

LabError unreadable_manifest(const char* format, const std::string& message) {
    return LabError(LabErrorKind::DeserializationError,
                    std::string("Failed to deserialize ") + format + " manifest: " + message);
}

} // namespace

tl::expected<ActionSchema, LabError> ExecutionEnvironment::create_logic(std::string_view name,
                                                                        std::string_view manifest,
                                                                        std::string_view velk) {
    if (auto k = kind(name)) {
        return tl::unexpected(LabError(LabErrorKind::VarNameUsed, std::string(name),
                                       std::string(velklab::display(*k))));
    }
    auto source = [&]() -> tl::expected<Source, LabError> {
        if (velk.empty() && !manifest.empty()) {
            std::string p(unquoted(manifest));
            if (p.starts_with("0x")) {
                return Source{"ZORN", p, p.substr(2)};
            }
            if (project_ == nullptr) {
                return tl::unexpected(
                    LabError(LabErrorKind::ProjectFileError, "no project files in this session"));
            }
            auto text = project_->read_velk_brax(p);
            if (!text) {
                return tl::unexpected(LabError(LabErrorKind::ProjectFileError,
                                               "Failed to fetch file " + text.error().to_string() +
                                                   " manifest file_path " + p));
            }
            const std::string ext = extension(p);
            const std::string lower = ascii_case(ext, false);
            const std::string encoding = ascii_case(ext, true);
            if (lower == "json" || lower == "yaml" || lower == "yml") {
                auto read = [&]() -> tl::expected<ulvo::manifest::Manifest, LabError> {
                    if (lower == "json") {
                        auto m = ulvo::manifest::Manifest::from_json(*text);
                        if (!m) {
                            return tl::unexpected(
                                unreadable_manifest("json", m.error().to_string()));
                        }
                        return std::move(*m);
                    }
                    auto m = ulvo::manifest::Manifest::from_yaml(*text);
                    if (!m) {
                        return tl::unexpected(unreadable_manifest("yaml", m.error().to_string()));
                    }
                    return std::move(*m);
                }();
                if (!read) {
                    return tl::unexpected(std::move(read.error()));
                }
                auto hex = read->to_zorn();
                if (!hex) {
                    return tl::unexpected(
                        LabError(LabErrorKind::ManifestZornToBytes, hex.error().to_string()));
                }
                const auto* data = reinterpret_cast<const std::uint8_t*>(text->data());
                return Source{encoding, "0x" + velk::support::to_hex(std::span(data, text->size())),
                              std::move(*hex)};
            }
            if (lower == "zorn") {
                std::string trimmed(velk::support::trim_white_space(*text));
                return Source{encoding, "0x" + trimmed, trimmed};
            }
            return tl::unexpected(LabError(LabErrorKind::UnsupportedFileFormat));
        }
        std::string p(unquoted(velk));
        if (p.empty()) {
            p = "velk.brax";
        }
        if (project_ == nullptr) {
            return tl::unexpected(
                LabError(LabErrorKind::ProjectFileError, "no project files in this session"));
        }
        auto absolute = project_->absolute_path(p);
        if (!absolute) {
            return tl::unexpected(
                LabError(LabErrorKind::ProjectFileError, absolute.error().to_string()));
        }
        std::filesystem::path folder = std::filesystem::path(*absolute).parent_path();
        if (folder.empty()) {
            return tl::unexpected(LabError::message("Invalid velk.brax path parent"));
        }
        auto project = velkbrax::VelkBrax::read(*project_, folder);
        if (!project) {
            return tl::unexpected(
                LabError(LabErrorKind::ProjectManifestError, project.error().to_string()));
        }
        auto hex = compile_velkbrax(*project);
        if (!hex) {
            return tl::unexpected(std::move(hex.error()));
        }
        return Source{"ZORN", "0x" + *hex, *hex};
    }();
    if (!source) {
        return tl::unexpected(std::move(source.error()));
    }
    auto bytes = proto::ZornBytes::from_str(source->zorn_hex);
    if (!bytes) {
        return tl::unexpected(LabError(LabErrorKind::ManifestZornToBytes, bytes.error()));
    }
    JsonValue::Object content;
    content.emplace("encoding", JsonValue(std::move(source->encoding)));
    content.emplace("content", JsonValue(std::move(source->content)));
    JsonValue::Object body;
    body.emplace("name", JsonValue(std::string(name)));
    body.emplace("manifest", JsonValue(std::move(content)));
    auto answer =
        make_request("/logics", JsonValue(std::move(body)), proto::HttpMethod::Post, true);
    if (!answer) {
        return tl::unexpected(std::move(answer.error()));
    }
    auto decoded = ActionSchema::deserialize_json<CreateLogic>(*answer);
    if (!decoded) {
        return decoded;
    }
    auto& created = *decoded->get_if<CreateLogic>();
    if (created.response.status == "success") {
        created.context.logic_name = std::string(name);
        if (created.response.data) {
            if (const auto* record =
                    std::get_if<proto::logics::CreateLogic>(&*created.response.data)) {
                cache_add_logic(std::string(name), record->logic_id, std::move(*bytes));
            }
        }
    }
    return decoded;
}

} // namespace velklab
