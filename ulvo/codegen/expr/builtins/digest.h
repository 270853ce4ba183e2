#pragma once

// The engine's digests and signature check, called through CALLB with their numeric code.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/codegen/expr/builtins/lowering.h"

namespace ulvo::codegen::builtins {

struct BuiltinFunction {
    std::string name;
    std::vector<NamedType> args;
    std::vector<NamedType> returns;
    std::uint64_t code = 0;
};

const std::vector<BuiltinFunction>& builtin_functions();
bool is_builtin_function(std::string_view name);
// The declared argument names, else InvalidFunction "{} is not a builtin function".
tl::expected<std::vector<std::string>, UlvoError> arg_names(std::string_view name);

// One call; the argument names were checked by the dispatch.
tl::expected<Registers, LocatedErrors> codegen(Module& module, FunctionId function,
                                               const ScopedIdent& scope, std::string_view name,
                                               const Exprs& args, const Exprs& outputs);

} // namespace ulvo::codegen::builtins
