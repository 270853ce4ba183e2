#pragma once

// The asset method set: the table through which an asset logic calls the asset engine, each
// method a row of input kinds, an access level and the engine operation it runs.

#include <cstdint>
#include <unordered_map>

#include <tl/expected.hpp>

#include "ulvo/runtime/v083/state/asset_engine.h"
#include "ulvo/runtime/v083/value.h"

namespace ulvo::runtime::v083 {

extern const OnFirstUse<Exception> ExceptAssetMethod; // "invalid asset method"
extern const OnFirstUse<Exception> ExceptAssetEngine; // "missing asset engine"
extern const OnFirstUse<Exception>
    ExceptAssetsAccessLevel; // the caller's level is above the method's
extern const OnFirstUse<Exception> ExceptNumberOfArguments; // "invalid number of arguments"

using AssetFunc = tl::expected<RegisterSet, Exception> (*)(LocalAssetEngine& engine,
                                                           CallContext& context,
                                                           const Register& asset, Callargs& inputs,
                                                           const AccessTable* access,
                                                           const Bytes32& operator_);
struct AssetFunction {
    AssetFunc f = nullptr;
    int64_t accessLevel = 0;
};
using AssetMethodSet = std::unordered_map<uint8_t, AssetFunction>;

// The 23 methods by code.
AssetMethodSet NewAssetMethodSet();

// Looks the code up, checks the engine and the caller's level, then runs the method.
tl::expected<RegisterSet, Exception>
ExecuteAssetMethod(const AssetMethodSet& methods, LocalAssetEngine* engine, CallContext& context,
                   const Register& asset, uint8_t code, Callargs& inputs, const AccessTable* access,
                   int64_t level, const Bytes32& operator_);

} // namespace ulvo::runtime::v083
