#pragma once

// Type descriptors of the engine: every register, value, field, call input and storage slot
// carries one. Descriptors are immutable once built and shared by reference.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ulvo/runtime/common/datatype_codes.h"

namespace ulvo::runtime::v083 {

using descriptors::Bytes32;
using runtime::pass;
using runtime::plain_error;
using runtime::Result;

namespace datatypes {

using descriptors::Kind;
using descriptors::Primitive;

// Where this generation's descriptors differ: a field table left out (Null) reads as an empty
// table marked absent, which differs from an empty one in structural comparisons.
struct Rules
    : descriptors::GenerationRules<Kind, 8, descriptors::AbsentTable::Marked, 256, true, true> {};

ULVO_DESCRIPTOR_NAMES(Rules);
ULVO_DESCRIPTOR_NAMES_CALLABLES(Rules);

} // namespace datatypes
} // namespace ulvo::runtime::v083

ULVO_DESCRIPTOR_TEMPLATES(extern, ulvo::runtime::v083::datatypes::Rules);
ULVO_DESCRIPTOR_TEMPLATES_EXTERN_ASSET(extern, ulvo::runtime::v083::datatypes::Rules);
