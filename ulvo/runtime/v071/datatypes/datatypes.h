#pragma once

// Type descriptors of the 0.7.1 engine: every register, value, field, call input and storage
// slot carries one. Descriptors are immutable once built and shared by reference. Unlike the
// current generation's, an absent field or method table counts as an empty one everywhere.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ulvo/runtime/common/datatype_codes.h"

namespace ulvo::runtime::v071 {

using descriptors::Bytes32;
using runtime::pass;
using runtime::plain_error;
using runtime::Result;

namespace datatypes {

using descriptors::Kind;
using descriptors::Primitive;

// Where this generation's descriptors differ: a table left out (Null) is an empty one, and
// decoded field tables hold at most 255 fields, so that a count fits a byte.
struct Rules
    : descriptors::GenerationRules<Kind, 8, descriptors::AbsentTable::AsEmpty, 255, true, true> {};

ULVO_DESCRIPTOR_NAMES(Rules);
ULVO_DESCRIPTOR_NAMES_CALLABLES(Rules);

// The most fields a field table read from an artifact holds.
inline constexpr std::size_t max_decoded_fields = Rules::max_decoded_fields;

} // namespace datatypes
} // namespace ulvo::runtime::v071

ULVO_DESCRIPTOR_TEMPLATES(extern, ulvo::runtime::v071::datatypes::Rules);
ULVO_DESCRIPTOR_TEMPLATES_EXTERN_ASSET(extern, ulvo::runtime::v071::datatypes::Rules);
