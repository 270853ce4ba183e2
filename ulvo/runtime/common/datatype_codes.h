#pragma once

// The codes of type descriptors that the engine generations share, and the rules record most
// of them fill in: each generation names these in its own datatypes header.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ulvo/runtime/common/descriptors.h"

namespace ulvo::runtime::descriptors {

// Primitive codes; the 0.3.2 engine calls the identifier an address.
enum class Primitive : int64_t {
    Cargs = -2,
    Ptr = -1,
    Null = 0,
    Bool = 1,
    Bytes = 2,
    String = 3,
    Identifier = 4,
    Address = Identifier,
    U64 = 5,
    I64 = 6,
    U256 = 7,
};

// Datatype kinds of the generations with externs and assets.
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

// A generation's descriptor rules from its few choices; a generation with more derives from
// it and adds them.
template <class K, int64_t Kinds, AbsentTable Absent, std::size_t MaxFields, bool WideTopicsRefused,
          bool ValueSizes>
struct GenerationRules {
    static_assert(MaxFields == 255 || MaxFields == 256);
    using Kind = K;
    using Primitive = descriptors::Primitive;
    static constexpr int64_t kinds = Kinds;
    static constexpr AbsentTable absent = Absent;
    static constexpr std::size_t max_decoded_fields = MaxFields;
    static constexpr std::string_view too_many_fields =
        MaxFields == 255 ? "cannot have more than 255 fields for FieldTable"
                         : "cannot have more than 256 fields for FieldTable";
    static constexpr bool wide_topics_refused = WideTopicsRefused;
    static constexpr bool value_sizes = ValueSizes;
};

} // namespace ulvo::runtime::descriptors
