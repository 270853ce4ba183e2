#pragma once

// The methods of the asset an asset logic manages, called with CALLM on the asset object.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/codegen/expr/builtins/lowering.h"
#include "ulvo/version/version.h"

namespace ulvo::codegen::assets {

struct AssetMethod {
    std::string name;
    // A Null argument is a slot of the record the program does not fill.
    std::vector<NamedType> args;
    std::vector<NamedType> returns;
    std::uint8_t code = 0;
    // 4 for a method that changes the asset, 1 for one that reads it.
    std::uint8_t level = 0;
};

const std::vector<AssetMethod>& asset_methods();
bool is_asset_method(std::string_view name, Version version);
// The names of the arguments a call passes, else InvalidFunction "{} is not an asset method".
tl::expected<std::vector<std::string>, UlvoError> arg_names(std::string_view name, Version version);
// The method's level; 2 for an unknown name and on engines without assets.
std::uint8_t asset_qualifier(std::string_view name, Version version);

// One call. The first asset call of a function loads the asset object at the function's start,
// so that every later call, on whatever path, reads a loaded register.
tl::expected<Registers, LocatedErrors> codegen(Module& module, FunctionId function,
                                               const ScopedIdent& scope, std::string_view name,
                                               const Exprs& args, const Exprs& outputs);

} // namespace ulvo::codegen::assets
