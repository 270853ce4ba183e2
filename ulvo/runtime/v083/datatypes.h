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

#include "ulvo/runtime/common/descriptors.h"

namespace ulvo::runtime::v083 {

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
    Extern = 6,
    Asset = 7,
};

enum class Primitive : int64_t {
    Cargs = -2,
    Ptr = -1,
    Null = 0,
    Bool = 1,
    Bytes = 2,
    String = 3,
    Identifier = 4,
    U64 = 5,
    I64 = 6,
    U256 = 7,
};

// Where this generation's descriptors differ: a field table left out (Null) reads as an empty
// table marked absent, which differs from an empty one in structural comparisons.
struct Rules {
    using Kind = datatypes::Kind;
    using Primitive = datatypes::Primitive;
    static constexpr int64_t kinds = 8;
    static constexpr descriptors::AbsentTable absent = descriptors::AbsentTable::Marked;
    static constexpr std::size_t max_decoded_fields = 256;
    static constexpr std::string_view too_many_fields =
        "cannot have more than 256 fields for FieldTable";
    static constexpr bool wide_topics_refused = true;
    static constexpr bool value_sizes = true;
};

ULVO_DESCRIPTOR_NAMES(Rules);
ULVO_DESCRIPTOR_NAMES_CALLABLES(Rules);

} // namespace datatypes
} // namespace ulvo::runtime::v083

ULVO_DESCRIPTOR_TEMPLATES(extern, ulvo::runtime::v083::datatypes::Rules);
ULVO_DESCRIPTOR_TEMPLATES_EXTERN_ASSET(extern, ulvo::runtime::v083::datatypes::Rules);
