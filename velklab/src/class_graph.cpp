#include "velklab/src/class_graph.h"

#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "support/unicode.h"
#include "ulvo/manifest/manifest.h"

namespace velklab {

namespace manifest = ulvo::manifest;

namespace {

std::vector<FieldInfo> fields_of(const std::vector<manifest::UlvoTypeField>& fields) {
    std::vector<FieldInfo> out;
    out.reserve(fields.size());
    for (const auto& f : fields) {
        out.push_back({f.label, f.slot, f.field_type, std::nullopt});
    }
    return out;
}

/// Sets the link of the first field of each slot whose type names a class.
void link(std::vector<FieldInfo>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto name = extract_class_name(fields[i].field_type);
        if (!name) {
            continue;
        }
        for (auto& f : fields) {
            if (f.slot == fields[i].slot) {
                f.linked_class = *name;
                break;
            }
        }
    }
}

const FieldInfo* field_named(const std::vector<FieldInfo>& fields, std::string_view label) {
    for (const auto& f : fields) {
        if (f.label == label) {
            return &f;
        }
    }
    return nullptr;
}

std::string fields_debug(const std::vector<FieldInfo>& fields) {
    std::string out = "[";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out += i ? ", " : "";
        out += fields[i].debug();
    }
    return out + "]";
}

} // namespace

std::string FieldInfo::debug() const {
    std::string out = "FieldInfo { label: " + velk::support::debug_str(label) +
                      ", slot: " + std::to_string(slot) +
                      ", field_type: " + velk::support::debug_str(field_type) + ", linked_class: ";
    out += linked_class ? "Some(" + velk::support::debug_str(*linked_class) + ")" : "None";
    return out + " }";
}

std::optional<std::string> extract_class_name(std::string_view type_text) {
    auto at = type_text.rfind("class.");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view piece = type_text.substr(at + 6);
    auto bracket = piece.find_last_of("[]");
    if (bracket != std::string_view::npos) {
        piece = piece.substr(bracket + 1);
    }
    return std::string(piece);
}

ClassGraph ClassGraph::build_from_manifest(const manifest::Manifest& m) {
    ClassGraph g;
    for (const auto& element : m.elements) {
        if (const auto* state = std::get_if<manifest::State>(&element.value)) {
            using ulvo::codegen::output::StateMode;
            bool persistent =
                state->mode == StateMode::Persistent || state->mode == StateMode::Logic;
            (persistent ? g.persistent_fields : g.ephemeral_fields) = fields_of(state->fields);
        } else if (const auto* cls = std::get_if<manifest::Class>(&element.value)) {
            g.classes.insert_or_assign(cls->name, fields_of(cls->fields));
        }
    }
    for (auto& [name, fields] : g.classes) {
        link(fields);
    }
    link(g.persistent_fields);
    // Ephemeral fields are linked the same way, so paths through actor state resolve too.
    link(g.ephemeral_fields);
    return g;
}

tl::expected<std::uint8_t, LabError>
ClassGraph::resolve_field_slots(bool persistent, const std::vector<std::string>& path) const {
    if (path.empty()) {
        return tl::unexpected(LabError(LabErrorKind::InvalidFieldPath));
    }
    const auto& state = persistent ? persistent_fields : ephemeral_fields;
    const FieldInfo* field = field_named(state, path.front());
    if (field == nullptr) {
        return tl::unexpected(LabError(LabErrorKind::NoFieldNamed, path.front()));
    }
    if (path.size() == 1) {
        return field->slot;
    }
    if (classes.empty()) {
        return tl::unexpected(
            LabError(LabErrorKind::ClassNotFound, field->linked_class.value_or("no linked class")));
    }
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (!field->linked_class) {
            return tl::unexpected(LabError(LabErrorKind::ClassNotFound, "no linked class"));
        }
        auto cls = classes.find(*field->linked_class);
        if (cls == classes.end()) {
            return tl::unexpected(LabError(LabErrorKind::ClassNotFound, *field->linked_class));
        }
        velk::log::logger("velklab::class_graph")
            ->debug("fields for class {}: {}", cls->first, fields_debug(cls->second));
        field = field_named(cls->second, path[i]);
        if (field == nullptr) {
            return tl::unexpected(LabError(LabErrorKind::NoFieldNamed, path[i]));
        }
    }
    return field->slot;
}

} // namespace velklab
