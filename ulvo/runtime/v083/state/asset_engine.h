#pragma once

// The asset engine: transfers, mints, burns, mandates, lockups and metadata over an asset
// store, each operation charged to the call context's effort meter and, for metadata, its
// storage meter.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/asset.h"
#include "ulvo/runtime/v083/state/context.h"

namespace ulvo::runtime::v083 {

using asset::BigInt;
using Amount = std::optional<BigInt>;

inline constexpr ErrorId ErrAssetNotFound{"asset not found"};
inline constexpr ErrorId ErrMandateNotFound{"mandate not found"};
inline constexpr ErrorId ErrInvalidKey{"invalid key"};
inline constexpr ErrorId ErrMaxSupplyExceeded{"maximum supply exceeded"};
inline constexpr ErrorId ErrNotManager{"not an asset manager"};
inline constexpr ErrorId ErrKeyExists{"metadata key already exists"};
inline constexpr ErrorId ErrInsufficientAccessLevel{"insufficient access level"};

class LocalAssetEngine {
public:
    template <class T> using R = tl::expected<T, Error>;
    using Access = const AccessTable*;

    asset::AssetStore store;
    asset::Clock clock = asset::system_seconds;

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

    zorn::Buffer Encode() const { return store.Encode(); }

private:
    asset::AssetObject* holding(const Bytes32& owner, const Bytes32& asset);
    R<asset::AssetObject*> holdingCheck(const Bytes32& owner, const Bytes32& asset, Access acl);
    void deposit(const Bytes32& asset, const Bytes32& owner, uint64_t token, const BigInt& amount);
    R<const asset::AssetDescriptor*> descriptor(CallContext& c, uint8_t code, const Bytes32& asset);
};

LocalAssetEngine NewAssetEngine();
tl::expected<LocalAssetEngine, zorn::Error> DecodeAssetEngine(std::span<const uint8_t> bytes);

} // namespace ulvo::runtime::v083
