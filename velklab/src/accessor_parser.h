#pragma once

// A state-field path typed in the lab (balances[alice], people[bob].age) turned into the
// state slot and the checked accessors its storage key is derived from.

#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/types/type.h"
#include "velklab/parser/ast.h"
#include "velklab/res_handlers/errors.h"
#include "velklab/src/class_graph.h"

namespace velklab {

using Accessors = std::vector<StorageKeyElement>;

/// Resolves the field names of the list to slots; gives the state field's slot.
tl::expected<std::uint8_t, LabError> process_field_slots(const ClassGraph& graph, bool persistent,
                                                         const std::vector<std::string>& names,
                                                         Accessors& elements);

tl::expected<ulvo::Type, LabError> parse_field_type(std::string_view type_text);

/// Checks the accessors from `start` against the type they apply to; a map turns array
/// indexes into map keys.
tl::expected<Accessors, LabError> validate_accessors(std::size_t start, Accessors elements,
                                                     const ulvo::Type& type);

} // namespace velklab
