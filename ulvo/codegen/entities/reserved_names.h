#pragma once

// The reserved call names with their parameters and results.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ulvo/types/type.h"
#include "ulvo/version/version.h"

namespace ulvo::codegen {

enum class ReservedFunction : std::uint8_t {
    Fuel,
    Typeof,
    Merge,
    Zornize,
    Range,
    Append,
    Popend,
    Remove,
    Sweep,
};

namespace reserved {

// One reserved name with its parameters; Null is a parameter of any type.
enum class P : std::uint8_t { Any, U64, AnyArray, AnyMap };

struct Row {
    ReservedFunction f;
    std::string_view name;
    std::array<P, 2> params;
    std::size_t count;
    std::size_t optional_from;
};

// The row of the name: its parameters and how many the call may leave out.
const Row& row(ReservedFunction f);

std::optional<ReservedFunction> from_string(std::string_view name);
std::string_view to_string(ReservedFunction f);
// Parameter types; Null is any type.
std::vector<Type> args(ReservedFunction f);
// Positions of the parameters that may be left out.
std::vector<std::size_t> optional_args(ReservedFunction f);
std::vector<Type> return_types(ReservedFunction f, Version version);

} // namespace reserved

} // namespace ulvo::codegen
