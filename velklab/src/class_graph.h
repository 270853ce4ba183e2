#pragma once

// The classes and state fields of a logic's manifest, linked by the class each field's type
// names, so that a path of field names resolves to a slot.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "velklab/res_handlers/errors.h"

namespace ulvo::manifest {
class Manifest;
}

namespace velklab {

struct FieldInfo {
    std::string label;
    std::uint8_t slot = 0;
    std::string field_type;
    std::optional<std::string> linked_class;
    std::string debug() const;
    bool operator==(const FieldInfo&) const = default;
};

struct ClassGraph {
    std::vector<FieldInfo> persistent_fields;
    std::vector<FieldInfo> ephemeral_fields;
    std::unordered_map<std::string, std::vector<FieldInfo>> classes;

    static ClassGraph build_from_manifest(const ulvo::manifest::Manifest& manifest);

    /// The slot of the field the last name denotes: the first name in the selected state,
    /// each later one in the class the previous field links to.
    tl::expected<std::uint8_t, LabError>
    resolve_field_slots(bool persistent, const std::vector<std::string>& path) const;
};

/// The text after the last "class." and after its last "[" or "]", if "class." occurs.
std::optional<std::string> extract_class_name(std::string_view type_text);

} // namespace velklab
