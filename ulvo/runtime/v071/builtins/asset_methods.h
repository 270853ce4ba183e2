#pragma once

// The built-in asset methods: by method code, an adapter that checks its input registers,
// runs one operation of the asset engine for the action's origin and turns the answer into
// output registers, reporting the engine's effort.

#include <cstdint>
#include <unordered_map>

#include <tl/expected.hpp>

#include "ulvo/runtime/v071/asset/engine.h"
#include "ulvo/runtime/v071/metering/meter.h"
#include "ulvo/runtime/v071/values/primitive.h"

namespace ulvo::runtime::v071 {

using AssetMethod = uint8_t;

// A method's outputs or exception (untraced), and the effort it reports.
struct AssetOutcome {
    tl::expected<RegisterSet, Exception> outputs;
    uint64_t effort = 0;
};

using AssetFunc = AssetOutcome (*)(AssetEngine& engine, const MemoryAsset& asset,
                                   const Bytes32& origin, const RegisterSet& inputs,
                                   const AccessTable* acl);
using AssetMethodSet = std::unordered_map<AssetMethod, AssetFunc>;

// The 23 methods, codes 1 to 7 and 16 to 31.
AssetMethodSet NewAssetMethodSet();

// Runs the method of the code and spends its effort on the meter, also when it fails. An
// unknown code or a missing engine fail before anything is charged; effort the meter cannot
// pay fails with MeterExhausted.
tl::expected<RegisterSet, Exception>
ExecuteAssetMethod(const AssetMethodSet& methods, AssetEngine* engine, Meter& meter,
                   const MemoryAsset& asset, AssetMethod code, const RegisterSet& inputs,
                   const AccessTable* acl, const Bytes32& origin);

} // namespace ulvo::runtime::v071
