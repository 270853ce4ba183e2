#pragma once

// Type descriptors of the 0.3.2 engine: seven kinds (builtin descriptors between mappings and
// classes), read with the older codec.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ulvo/runtime/common/datatype_codes.h"
#include "ulvo/runtime/zorn/older.h"

namespace ulvo::runtime::v032 {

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
    Builtin = 4,
    Class = 5,
    Event = 6,
};

using descriptors::Primitive;

// Where this generation's descriptors differ: the older decoder; a table read from Null is
// marked absent (unequal to an empty one) and becomes present when copied; codes are read
// signed; decoded tables hold at most 255 fields, so that a count fits a byte; a decoded
// event keeps the low byte of its topic count.
struct Rules
    : descriptors::GenerationRules<Kind, 7, descriptors::AbsentTable::Marked, 255, false, false> {
    using Decoder = zorn::older::Dezornizer;
    static constexpr bool signed_codes = true;
    static constexpr bool copy_presents = true;
    static constexpr bool older_names = true;
};

using Dezornizer = zorn::older::Dezornizer;

ULVO_DESCRIPTOR_NAMES(Rules);
using BuiltinType = ::ulvo::runtime::descriptors::BuiltinType<Rules>;

// The built-in log event: "builtin.Log", one topic, one string field "value".
const std::shared_ptr<const EventType>& LogEvent();

} // namespace datatypes
} // namespace ulvo::runtime::v032

ULVO_DESCRIPTOR_TEMPLATES(extern, ulvo::runtime::v032::datatypes::Rules);
ULVO_DESCRIPTOR_TEMPLATES_BUILTIN(extern, ulvo::runtime::v032::datatypes::Rules);
