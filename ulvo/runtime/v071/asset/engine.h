/*
 * Separates callers from the store: they hold an AssetEngine, and the virtual call lands in
 * LocalAssetEngine, which forwards to the asset::Engine in ops_. What returns is an AssetAnswer,
 * whose effort is to be read whether or not the result holds a value. State persists only in ops_,
 * which can be filled from a decoded store, copied whole with Clone, or written out with Encode. A
 * host sets the clock before running operations that depend on mandate expiry.
 */
#pragma once

// The 0.7.1 asset engine: the interface the built-in asset methods reach assets through, and
// the in-memory store that implements it. Every operation answers with the effort it costs,
// which the caller spends; failures are error values with fixed texts.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/action.h"
#include "ulvo/runtime/common/asset_engine.h"

namespace ulvo::runtime::v071 {

using asset::Amount;
using asset::AssetDescriptor;
using asset::AssetObject;
using asset::BigInt;
using asset::Metadata;
using runtime::AccessTable;

using asset::ErrAssetNotFound;
using asset::ErrInsufficientAccessLevel;
using asset::ErrInsufficientBalance;
using asset::ErrInvalidKey;
using asset::ErrInvalidLockup;
using asset::ErrKeyExists;
using asset::ErrMandateNotFound;
using asset::ErrMaxSupplyExceeded;
using asset::ErrNotManager;
using asset::ErrTokenNotFound;

// An operation's value or error, and its effort.
template <class T> struct AssetAnswer {
    // Test this before use: reading the value of a failed result is undefined for tl::expected's
    // dereference operator. For AssetAnswer<void> it carries success or the error alone.
    tl::expected<T, Error> result;
    // Set independently of result, so a failed operation can still have a cost. Zero means that no
    // price was recorded.
    uint64_t effort = 0;
};

// Abstract store of assets, addressed by asset ID and, where a call concerns one token, by token
// ID as well. Operations are non-const, even the queries, so through a const reference only Encode
// and Clone can be called. An operation added here must also be added to LocalAssetEngine, which
// otherwise becomes abstract and can no longer be created.
class AssetEngine {
public:
    using Access = const AccessTable*;
    using Bytes = std::vector<uint8_t>;

    // Needed because Clone hands out a unique_ptr to this base, which deletes the concrete engine
    // through it.
    virtual ~AssetEngine() = default;

    // The only operation that takes an expiry; it is an absolute value to be compared with the
    // engine's clock. As in the other calls, acl is a plain pointer, so passing it transfers no
    // ownership.
    virtual AssetAnswer<void> Approve(const Bytes32& assetID, uint64_t tokenID,
                                      const Bytes32& operatorID, const Bytes32& beneficiaryID,
                                      const Amount& amount, uint64_t expiresAt, Access acl) = 0;
    virtual AssetAnswer<Amount> BalanceOf(const Bytes32& assetID, uint64_t tokenID,
                                          const Bytes32& address, Access acl) = 0;
    // Names one account, the operator, with no separate benefactor as in Transfer.
    virtual AssetAnswer<void> Burn(const Bytes32& assetID, uint64_t tokenID,
                                   const Bytes32& operatorID, const Amount& amount, Access acl) = 0;
    // Takes no token ID, so the figure is asked for the asset as a whole; BalanceOf is the query
    // that works per token.
    virtual AssetAnswer<Amount> CirculatingSupply(const Bytes32& assetID, Access acl) = 0;
    virtual AssetAnswer<Bytes32> Creator(const Bytes32& assetID, Access acl) = 0;
    virtual AssetAnswer<uint8_t> Decimals(const Bytes32& assetID, Access acl) = 0;
    // A query despite its verb: it returns a flag and accepts no value to set.
    virtual AssetAnswer<bool> EnableEvents(const Bytes32& assetID, Access acl) = 0;
    // Asset metadata is read without naming an operator, while the token getters require one.
    virtual AssetAnswer<Bytes> GetDynamicMetaData(const Bytes32& assetID, const std::string& key,
                                                  Access acl) = 0;
    // Mind the order: the operator precedes the token here and in the other token metadata calls,
    // whereas balance and transfer operations put the token right after the asset.
    virtual AssetAnswer<Bytes> GetDynamicTokenMetaData(const Bytes32& assetID,
                                                       const Bytes32& operatorID, uint64_t tokenID,
                                                       const std::string& key, Access acl) = 0;
    virtual AssetAnswer<Bytes> GetStaticMetaData(const Bytes32& assetID, const std::string& key,
                                                 Access acl) = 0;
    // Static and dynamic entries are reached by separate methods with identical signatures, so
    // only the method name tells which set is meant.
    virtual AssetAnswer<Bytes> GetStaticTokenMetaData(const Bytes32& assetID,
                                                      const Bytes32& operatorID, uint64_t tokenID,
                                                      const std::string& key, Access acl) = 0;
    // Has Approve's parameters without the expiry, so a caller cannot give a lockup an end time
    // through this call.
    virtual AssetAnswer<void> Lockup(const Bytes32& assetID, uint64_t tokenID,
                                     const Bytes32& operatorID, const Bytes32& beneficiaryID,
                                     const Amount& amount, Access acl) = 0;
    virtual AssetAnswer<Bytes32> Manager(const Bytes32& assetID, Access acl) = 0;
    virtual AssetAnswer<Amount> MaxSupply(const Bytes32& assetID, Access acl) = 0;
    // Metadata is optional, and std::nullopt says that none is supplied. The beneficiary is named
    // apart from the operator, so the two may differ.
    virtual AssetAnswer<void> Mint(const Bytes32& assetID, uint64_t tokenID,
                                   const Bytes32& operatorID, const Bytes32& beneficiaryID,
                                   const Amount& amount, const std::optional<Metadata>& metadata,
                                   Access acl) = 0;
    // The three accounts after the token are operator, benefactor and beneficiary, in that order
    // and of one type. Transfer uses the same list, so the two calls differ only by name.
    virtual AssetAnswer<void> Release(const Bytes32& assetID, uint64_t tokenID,
                                      const Bytes32& operatorID, const Bytes32& benefactorID,
                                      const Bytes32& beneficiaryID, const Amount& amount,
                                      Access acl) = 0;
    // Takes no amount, so a caller cannot ask for part of an approval to be revoked.
    virtual AssetAnswer<void> Revoke(const Bytes32& assetID, uint64_t tokenID,
                                     const Bytes32& operatorID, const Bytes32& beneficiaryID,
                                     Access acl) = 0;
    // Asset setters need an operator where the matching getters do not. The value is a byte
    // vector, so its meaning is up to whoever reads the key.
    virtual AssetAnswer<void> SetDynamicMetaData(const Bytes32& assetID, const Bytes32& operatorID,
                                                 const std::string& key, const Bytes& val,
                                                 Access acl) = 0;
    virtual AssetAnswer<void> SetDynamicTokenMetaData(const Bytes32& assetID,
                                                      const Bytes32& operatorID, uint64_t tokenID,
                                                      const std::string& key, const Bytes& val,
                                                      Access acl) = 0;
    // Shares its signature with the dynamic setter; calling the wrong one compiles and writes to
    // the other set.
    virtual AssetAnswer<void> SetStaticMetaData(const Bytes32& assetID, const Bytes32& operatorID,
                                                const std::string& key, const Bytes& val,
                                                Access acl) = 0;
    virtual AssetAnswer<void> SetStaticTokenMetaData(const Bytes32& assetID,
                                                     const Bytes32& operatorID, uint64_t tokenID,
                                                     const std::string& key, const Bytes& val,
                                                     Access acl) = 0;
    virtual AssetAnswer<std::string> Symbol(const Bytes32& assetID, Access acl) = 0;
    // The operator is a separate argument from the benefactor, which lets one account move
    // another's balance if the engine accepts it.
    virtual AssetAnswer<void> Transfer(const Bytes32& assetID, uint64_t tokenID,
                                       const Bytes32& operatorID, const Bytes32& benefactorID,
                                       const Bytes32& beneficiaryID, const Amount& amount,
                                       Access acl) = 0;

    // The zorn form of the whole store; cannot fail.
    virtual zorn::Buffer Encode() const = 0;
    // An independent copy, for a snapshot that restores without decoding.
    virtual std::unique_ptr<AssetEngine> Clone() const = 0;
};

// The in-memory store, charging by the 0.7.1 asset effort table.
class LocalAssetEngine final : public AssetEngine {
public:
    // Starts with a default-built ops_; a store can be supplied later through store().
    LocalAssetEngine() = default;
    // Replaces only the store inside ops_, so the clock keeps its default until SetClock is
    // called. Being explicit, it stops a bare store from turning into an engine unnoticed.
    explicit LocalAssetEngine(asset::AssetStore store) { ops_.store = std::move(store); }

    // Direct access for the host. Changes made through this reference bypass the operations, so no
    // effort is counted and no access table is consulted.
    asset::AssetStore& store() { return ops_.store; }
    const asset::AssetStore& store() const { return ops_.store; }
    // The host clock that mandate expiry is tested against.
    void SetClock(asset::Clock clock) { ops_.clock = clock; }

    // From here on the overrides match the interface one for one; the override keyword makes the
    // compiler reject a signature that drifts from it.
    AssetAnswer<void> Approve(const Bytes32& assetID, uint64_t tokenID, const Bytes32& operatorID,
                              const Bytes32& beneficiaryID, const Amount& amount,
                              uint64_t expiresAt, Access acl) override;
    AssetAnswer<Amount> BalanceOf(const Bytes32& assetID, uint64_t tokenID, const Bytes32& address,
                                  Access acl) override;
    AssetAnswer<void> Burn(const Bytes32& assetID, uint64_t tokenID, const Bytes32& operatorID,
                           const Amount& amount, Access acl) override;
    AssetAnswer<Amount> CirculatingSupply(const Bytes32& assetID, Access acl) override;
    AssetAnswer<Bytes32> Creator(const Bytes32& assetID, Access acl) override;
    AssetAnswer<uint8_t> Decimals(const Bytes32& assetID, Access acl) override;
    AssetAnswer<bool> EnableEvents(const Bytes32& assetID, Access acl) override;
    AssetAnswer<Bytes> GetDynamicMetaData(const Bytes32& assetID, const std::string& key,
                                          Access acl) override;
    AssetAnswer<Bytes> GetDynamicTokenMetaData(const Bytes32& assetID, const Bytes32& operatorID,
                                               uint64_t tokenID, const std::string& key,
                                               Access acl) override;
    AssetAnswer<Bytes> GetStaticMetaData(const Bytes32& assetID, const std::string& key,
                                         Access acl) override;
    AssetAnswer<Bytes> GetStaticTokenMetaData(const Bytes32& assetID, const Bytes32& operatorID,
                                              uint64_t tokenID, const std::string& key,
                                              Access acl) override;
    AssetAnswer<void> Lockup(const Bytes32& assetID, uint64_t tokenID, const Bytes32& operatorID,
                             const Bytes32& beneficiaryID, const Amount& amount,
                             Access acl) override;
    AssetAnswer<Bytes32> Manager(const Bytes32& assetID, Access acl) override;
    AssetAnswer<Amount> MaxSupply(const Bytes32& assetID, Access acl) override;
    AssetAnswer<void> Mint(const Bytes32& assetID, uint64_t tokenID, const Bytes32& operatorID,
                           const Bytes32& beneficiaryID, const Amount& amount,
                           const std::optional<Metadata>& metadata, Access acl) override;
    AssetAnswer<void> Release(const Bytes32& assetID, uint64_t tokenID, const Bytes32& operatorID,
                              const Bytes32& benefactorID, const Bytes32& beneficiaryID,
                              const Amount& amount, Access acl) override;
    AssetAnswer<void> Revoke(const Bytes32& assetID, uint64_t tokenID, const Bytes32& operatorID,
                             const Bytes32& beneficiaryID, Access acl) override;
    AssetAnswer<void> SetDynamicMetaData(const Bytes32& assetID, const Bytes32& operatorID,
                                         const std::string& key, const Bytes& val,
                                         Access acl) override;
    AssetAnswer<void> SetDynamicTokenMetaData(const Bytes32& assetID, const Bytes32& operatorID,
                                              uint64_t tokenID, const std::string& key,
                                              const Bytes& val, Access acl) override;
    AssetAnswer<void> SetStaticMetaData(const Bytes32& assetID, const Bytes32& operatorID,
                                        const std::string& key, const Bytes& val,
                                        Access acl) override;
    AssetAnswer<void> SetStaticTokenMetaData(const Bytes32& assetID, const Bytes32& operatorID,
                                             uint64_t tokenID, const std::string& key,
                                             const Bytes& val, Access acl) override;
    AssetAnswer<std::string> Symbol(const Bytes32& assetID, Access acl) override;
    AssetAnswer<void> Transfer(const Bytes32& assetID, uint64_t tokenID, const Bytes32& operatorID,
                               const Bytes32& benefactorID, const Bytes32& beneficiaryID,
                               const Amount& amount, Access acl) override;

    // Runs no payer, so encoding the store reports no effort, unlike the operations above.
    zorn::Buffer Encode() const override { return ops_.Encode(); }
    std::unique_ptr<AssetEngine> Clone() const override;

private:
    // The only data member, so copying an engine means copying this. Clone relies on that copy
    // being independent, so any member added later must not share mutable state between copies.
    asset::Engine ops_;
};

// A store from its zorn form, or the zorn reader's error.
tl::expected<LocalAssetEngine, zorn::Error> DecodeAssetEngine(std::span<const uint8_t> bytes);

} // namespace ulvo::runtime::v071
