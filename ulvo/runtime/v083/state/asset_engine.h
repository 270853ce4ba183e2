#pragma once

// The 0.8.3 asset engine: the shared asset operations charged to a call context.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/asset_engine.h"
#include "ulvo/runtime/v083/state/context.h"

namespace ulvo::runtime::v083 {

using asset::Amount;
using asset::BigInt;

using asset::ErrAssetNotFound;
using asset::ErrInsufficientAccessLevel;
using asset::ErrInvalidKey;
using asset::ErrKeyExists;
using asset::ErrMandateNotFound;
using asset::ErrMaxSupplyExceeded;
using asset::ErrNotManager;

// The shared operations, paid by the call context; a mint sets an absent supply to 0 first.
class LocalAssetEngine : public asset::Engine {
public:
    using Access = const AccessTable*;

    LocalAssetEngine() : asset::Engine(true) {}
};

LocalAssetEngine NewAssetEngine();
tl::expected<LocalAssetEngine, zorn::Error> DecodeAssetEngine(std::span<const uint8_t> bytes);

} // namespace ulvo::runtime::v083
