#pragma once

// Asset records: the descriptor of an asset and an owner's holding of it (balances, token
// metadata, lockups and mandates), their zorn forms, and the asset store that holds both
// tables. Every table is written in ascending key order, so equal contents give equal bytes.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/zorn/bigint.h"
#include "ulvo/runtime/zorn/errors.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::asset {

using zorn::BigInt;
using Metadata = std::map<std::string, std::vector<uint8_t>>;

inline constexpr ErrorId ErrTokenNotFound{"token not found"};
inline constexpr ErrorId ErrInsufficientBalance{"insufficient balance"};
inline constexpr ErrorId ErrInvalidLockup{"invalid lockup"};

struct AssetDescriptor {
    Bytes32 assetID{};
    std::string symbol;
    uint8_t decimals = 0;
    Bytes32 manager{};
    Bytes32 creator{};
    std::optional<BigInt> maxSupply;
    std::optional<BigInt> circulatingSupply;
    std::optional<Metadata> staticMetadata;
    std::optional<Metadata> dynamicMetadata;
    bool enableEvents = false;

    zorn::Buffer Encode() const;
    bool operator==(const AssetDescriptor&) const = default;
};
tl::expected<AssetDescriptor, zorn::Error> DecodeAssetDescriptor(std::span<const uint8_t> bytes);

struct Mandate {
    BigInt Amount;
    uint64_t ExpiresAt = 0; // seconds since 1970; 0 never expires

    bool operator==(const Mandate&) const = default;
};

// The host clock in whole seconds, replaceable for tests.
using Clock = uint64_t (*)();
uint64_t system_seconds();

struct AssetObject {
    std::map<uint64_t, BigInt> Balance;
    std::map<uint64_t, Metadata> TokenStaticMetaData;
    std::map<uint64_t, Metadata> TokenDynamicMetaData;
    std::map<Bytes32, std::map<uint64_t, BigInt>> Lockup;
    std::map<Bytes32, std::map<uint64_t, asset::Mandate>> Mandate;

    void Deposit(uint64_t token, const BigInt& amount);
    tl::expected<void, Error> Withdraw(uint64_t token, const BigInt& amount);
    bool HasBalance(uint64_t token, const BigInt& amount) const;
    bool HasMandate(const Bytes32& spender, uint64_t token, const BigInt& amount,
                    Clock now = system_seconds) const;
    tl::expected<void, Error> WithdrawMandate(const Bytes32& spender, uint64_t token,
                                              const BigInt& amount, Clock now = system_seconds);
    void AddLockup(const Bytes32& id, uint64_t token, const BigInt& amount);
    bool HasLockup(const Bytes32& id, uint64_t token, const BigInt& amount) const;
    tl::expected<void, Error> ReleaseLockup(const Bytes32& id, uint64_t token,
                                            const BigInt& amount);

    zorn::Buffer Encode() const;
    bool operator==(const AssetObject&) const = default;
};
tl::expected<AssetObject, zorn::Error> DecodeAssetObject(std::span<const uint8_t> bytes);

// A holding with a zero balance of the token and nothing else.
AssetObject NewAssetObject(uint64_t token);

// The two tables of an asset engine: descriptors by asset, holdings by owner then asset.
struct AssetStore {
    std::unordered_map<Bytes32, AssetDescriptor, Bytes32Hash> assets;
    std::unordered_map<Bytes32, std::unordered_map<Bytes32, AssetObject, Bytes32Hash>, Bytes32Hash>
        objects;

    // One pack: the assets pack (id, descriptor, ...), then the holdings pack (owner, pack of
    // (asset id, holding, ...), ...), all ids ascending.
    zorn::Buffer Encode() const;
    bool operator==(const AssetStore&) const = default;
};
tl::expected<AssetStore, zorn::Error> DecodeAssetStore(std::span<const uint8_t> bytes);

} // namespace ulvo::runtime::asset
