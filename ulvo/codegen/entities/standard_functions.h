#pragma once

// The standard operations every value has: the eleven standard functions (whose ids are also
// the method codes a class takes over by defining the dunder method) and the per-type methods
// of the primitive types.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/codegen/function/function.h"
#include "ulvo/errors/ulvo_error.h"
#include "ulvo/types/type.h"

namespace ulvo::codegen::standard {

// One entry of either table. In parameter and result types Null stands for the object's type.
struct StandardFunction {
    std::string name;
    std::string dunder;
    std::vector<NamedType> args;
    std::vector<Type> returns;
    std::vector<Type> allowed_types;
    std::uint8_t id = 0;

    // Map, array and class types match by variant alone, every other type in full.
    static bool check_allowed_type(const std::vector<Type>& allowed, const Type& ty);
};

// The eleven standard functions in id order.
const std::vector<StandardFunction>& std_functions();
// The per-type methods: String, Bytes, Identifier, U64, I64, U256, each list in id order.
const std::vector<std::pair<Type, std::vector<StandardFunction>>>& stdlib();

std::optional<StandardFunction> standard_function(std::string_view name);
std::optional<StandardFunction> stdlib_function(const Type& ty, std::string_view name);
bool is_stdlib_function(const Type& ty, std::string_view name);
std::optional<std::uint8_t> standard_function_id_by_name(std::string_view name);
std::optional<std::uint8_t> standard_function_id_by_dunder(std::string_view name);
// The parameter names of the standard function, else of the type's method; else
// InvalidFunction "{} is not a builtin function".
tl::expected<std::vector<std::string>, UlvoError> arg_names(const std::optional<Type>& ty,
                                                            std::string_view name);

} // namespace ulvo::codegen::standard
