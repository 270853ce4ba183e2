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

// The shared operations, each charged to the call context: effort to its effort meter and
// metadata volume to its storage meter.
class LocalAssetEngine : public asset::Engine {
public:
    using Access = const AccessTable*;

    LocalAssetEngine() : asset::Engine(true) {}

    R<void> Approve(CallContext& c, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                    const Bytes32& spender, const Amount& amount, uint64_t expires, Access acl);
    R<Amount> BalanceOf(CallContext& c, const Bytes32& asset, uint64_t token,
                        const Bytes32& address, Access acl);
    R<void> Burn(CallContext& c, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                 const Amount& amount, Access acl);
    R<Amount> CirculatingSupply(CallContext& c, const Bytes32& asset, Access acl);
    R<Bytes32> Creator(CallContext& c, const Bytes32& asset, Access acl);
    R<uint8_t> Decimals(CallContext& c, const Bytes32& asset, Access acl);
    R<bool> EnableEvents(CallContext& c, const Bytes32& asset, Access acl);
    R<std::vector<uint8_t>> GetMetaData(CallContext& c, bool dynamic, const Bytes32& asset,
                                        const std::string& key, Access acl);
    R<std::vector<uint8_t>> GetTokenMetaData(CallContext& c, bool dynamic, const Bytes32& asset,
                                             const Bytes32& owner, uint64_t token,
                                             const std::string& key, Access acl);
    R<void> Lockup(CallContext& c, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                   const Bytes32& beneficiary, const Amount& amount, Access acl);
    R<Bytes32> Manager(CallContext& c, const Bytes32& asset, Access acl);
    R<Amount> MaxSupply(CallContext& c, const Bytes32& asset, Access acl);
    R<void> Mint(CallContext& c, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                 const Bytes32& beneficiary, const Amount& amount,
                 const std::optional<asset::Metadata>& metadata, Access acl);
    R<void> Release(CallContext& c, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                    const Bytes32& benefactor, const Bytes32& beneficiary, const Amount& amount,
                    Access acl);
    R<void> Revoke(CallContext& c, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                   const Bytes32& spender, Access acl);
    R<void> SetMetaData(CallContext& c, bool dynamic, const Bytes32& asset,
                        const Bytes32& operator_, const std::string& key,
                        const std::vector<uint8_t>& value, Access acl);
    R<void> SetTokenMetaData(CallContext& c, bool dynamic, const Bytes32& asset,
                             const Bytes32& owner, uint64_t token, const std::string& key,
                             const std::vector<uint8_t>& value, Access acl);
    R<std::string> Symbol(CallContext& c, const Bytes32& asset, Access acl);
    R<void> Transfer(CallContext& c, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                     const Bytes32& benefactor, const Bytes32& beneficiary, const Amount& amount,
                     Access acl);
};

LocalAssetEngine NewAssetEngine();
tl::expected<LocalAssetEngine, zorn::Error> DecodeAssetEngine(std::span<const uint8_t> bytes);

} // namespace ulvo::runtime::v083
