/*
 * Declares one engine class that keeps an asset store and a clock and offers the operations that
 * read or change that store. An operation takes a payer, the asset's identifier and, where the
 * operation concerns them, a token and the parties, and ends with an access map that may be null.
 * Refusals come back as an error value in the result, so a caller tests the result before using
 * it. The private helpers find a holding or a descriptor for the public operations, which keeps
 * lookup, charging and access tests in few places.
 */
#pragma once

// The asset operations over an asset store that the engine generations share: transfers,
// mints, burns, mandates, lockups and metadata, each paid through the generation's payer.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/asset.h"
#include "ulvo/runtime/common/asset_payer.h"

namespace ulvo::runtime::asset {

using Amount = std::optional<BigInt>;
// Identifier to access level (0 write, 1 read, 2 none); empty or absent lets every holder pass.
using AccessLevels = std::unordered_map<Bytes32, int64_t, Bytes32Hash>;

inline constexpr ErrorId ErrAssetNotFound{"asset not found"};
inline constexpr ErrorId ErrMandateNotFound{"mandate not found"};
inline constexpr ErrorId ErrInvalidKey{"invalid key"};
inline constexpr ErrorId ErrMaxSupplyExceeded{"maximum supply exceeded"};
inline constexpr ErrorId ErrNotManager{"not an asset manager"};
inline constexpr ErrorId ErrKeyExists{"metadata key already exists"};
inline constexpr ErrorId ErrInsufficientAccessLevel{"insufficient access level"};

// Holds no payer and no access map between calls: both arrive with the operation, so one engine
// can serve calls that pay through different payers. What lasts from call to call is the store,
// the clock and the supply flag.
class Engine {
public:
    // `R<Amount>` has two layers, as Amount is itself optional: a success may still carry no
    // number. Test the result first, then the amount inside it.
    template <class T> using R = tl::expected<T, Error>;
    using Access = const AccessLevels*;

    // With `zeroAbsentSupply`, a mint sets an absent circulating supply to 0 before it tests
    // the maximum, also when the test then refuses.
    explicit Engine(bool zeroAbsentSupply = false) : zeroAbsentSupply_(zeroAbsentSupply) {}

    // Public, so the owner can fill or replace the store directly; such changes go past the effort
    // and access arguments of the operations below.
    AssetStore store;
    // The time source is a replaceable member: assign another Clock before running operations when
    // their time must be reproducible.
    Clock clock = system_seconds;

    R<void> Approve(Payer& p, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                    const Bytes32& beneficiary, const Amount& amount, uint64_t expires, Access acl);
    R<Amount> BalanceOf(Payer& p, const Bytes32& asset, uint64_t token, const Bytes32& address,
                        Access acl);
    R<void> Burn(Payer& p, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                 const Amount& amount, Access acl);
    R<Amount> CirculatingSupply(Payer& p, const Bytes32& asset, Access acl);
    R<Bytes32> Creator(Payer& p, const Bytes32& asset, Access acl);
    R<uint8_t> Decimals(Payer& p, const Bytes32& asset, Access acl);
    R<bool> EnableEvents(Payer& p, const Bytes32& asset, Access acl);
    R<std::vector<uint8_t>> GetMetaData(Payer& p, bool dynamic, const Bytes32& asset,
                                        const std::string& key, Access acl);
    R<std::vector<uint8_t>> GetTokenMetaData(Payer& p, bool dynamic, const Bytes32& asset,
                                             const Bytes32& owner, uint64_t token,
                                             const std::string& key, Access acl);
    R<void> Lockup(Payer& p, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                   const Bytes32& beneficiary, const Amount& amount, Access acl);
    R<Bytes32> Manager(Payer& p, const Bytes32& asset, Access acl);
    R<Amount> MaxSupply(Payer& p, const Bytes32& asset, Access acl);
    // `metadata` may hold nothing, which differs from holding an empty Metadata value.
    R<void> Mint(Payer& p, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                 const Bytes32& beneficiary, const Amount& amount,
                 const std::optional<Metadata>& metadata, Access acl);
    R<void> Release(Payer& p, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                    const Bytes32& benefactor, const Bytes32& beneficiary, const Amount& amount,
                    Access acl);
    R<void> Revoke(Payer& p, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                   const Bytes32& beneficiary, Access acl);
    R<void> SetMetaData(Payer& p, bool dynamic, const Bytes32& asset, const Bytes32& operator_,
                        const std::string& key, const std::vector<uint8_t>& value, Access acl);
    R<void> SetTokenMetaData(Payer& p, bool dynamic, const Bytes32& asset, const Bytes32& owner,
                             uint64_t token, const std::string& key,
                             const std::vector<uint8_t>& value, Access acl);
    R<std::string> Symbol(Payer& p, const Bytes32& asset, Access acl);
    R<void> Transfer(Payer& p, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                     const Bytes32& benefactor, const Bytes32& beneficiary, const Amount& amount,
                     Access acl);

    // Covers the store alone: the clock and the supply flag are not in these bytes, so whoever
    // rebuilds an engine must supply both again.
    zorn::Buffer Encode() const { return store.Encode(); }

private:
    // This helper, `holdingCheck` and `deposit` take no payer, so the effort has to be charged by
    // the operation that calls them.
    AssetObject* holding(const Bytes32& owner, const Bytes32& asset);
    R<AssetObject*> holdingCheck(const Bytes32& owner, const Bytes32& asset, Access acl);
    // Returns nothing and so cannot refuse: tests such as the maximum supply belong before this
    // call.
    void deposit(const Bytes32& asset, const Bytes32& owner, uint64_t token, const BigInt& amount);
    // Takes the method code because the effort depends on it, and gives a pointer to const, so
    // changes to a descriptor cannot go through this result.
    R<const AssetDescriptor*> descriptor(Payer& p, uint8_t code, const Bytes32& asset);
    // A descriptor reader: the effort of the code, then the field.
    template <class T>
    R<T> field(Payer& p, uint8_t code, const Bytes32& asset, T AssetDescriptor::*member);

    bool zeroAbsentSupply_;
};

} // namespace ulvo::runtime::asset
