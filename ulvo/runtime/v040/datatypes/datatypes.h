#pragma once

// Type descriptors of the 0.4.0 engine: the type of every register, value, field, call input
// and storage slot. Descriptors are immutable once built and shared by reference.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ulvo/runtime/common/datatype_codes.h"

namespace ulvo::runtime::v040 {

using descriptors::Bytes32;
using runtime::pass;
using runtime::plain_error;
using runtime::Result;

namespace datatypes {

enum class Kind : int64_t {
    Primitive = 0,
    Array = 1,
    Varray = 2,
    Mapping = 3,
    Class = 4,
    Event = 5,
};

using descriptors::Primitive;

// Where this generation's descriptors differ: six kinds, a table left out (Null) is no table (a
// null TypeFieldsPtr, an absent method table), and a decoded event keeps the low byte of its
// topic count.
struct Rules
    : descriptors::GenerationRules<Kind, 6, descriptors::AbsentTable::Null, 256, false, false> {};

using Dezornizer = descriptors::Dezornizer;

ULVO_DESCRIPTOR_NAMES(Rules);

// A field table holds at most this many fields: slots are numbered by a byte.
inline constexpr std::size_t max_fields = Rules::max_decoded_fields;

} // namespace datatypes
} // namespace ulvo::runtime::v040

ULVO_DESCRIPTOR_TEMPLATES(extern, ulvo::runtime::v040::datatypes::Rules);
