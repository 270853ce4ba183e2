#include "ulvo/runtime/v083/state/asset_engine.h"

#include "ulvo/runtime/v083/interp/effort.h"

namespace ulvo::runtime::v083 {

namespace {

using R0 = tl::expected<void, Error>;

// Effort to the context's effort meter, metadata volume to its storage meter; a context
// without a meter takes everything.
class ContextPayer final : public asset::Payer {
public:
    explicit ContextPayer(CallContext& c) : c_(c) {}

    R0 Effort(uint8_t code, uint64_t size) override {
        auto effort = AssetEffort(code, size);
        if (!effort) {
            return tl::unexpected(std::move(effort.error()));
        }
        EffortMeter* m = c_.EffortMeter();
        if (m == nullptr) {
            return {};
        }
        return m->Spend(*effort);
    }

    R0 Volume(uint64_t size, uint64_t old, const Bytes32& first, const Bytes32& second) override {
        StorageMeter* m = c_.StorageMeter();
        if (m == nullptr) {
            return {};
        }
        return old > size ? m->RemoveBytes(first, second, old - size)
                          : m->AddBytes(first, second, size - old);
    }

private:
    CallContext& c_;
};

} // namespace

LocalAssetEngine::R<void> LocalAssetEngine::Approve(CallContext& c, const Bytes32& asset,
                                                    uint64_t token, const Bytes32& operator_,
                                                    const Bytes32& spender, const Amount& amount,
                                                    uint64_t expires, Access acl) {
    ContextPayer p(c);
    return asset::Engine::Approve(p, asset, token, operator_, spender, amount, expires, acl);
}

LocalAssetEngine::R<Amount> LocalAssetEngine::BalanceOf(CallContext& c, const Bytes32& asset,
                                                        uint64_t token, const Bytes32& address,
                                                        Access acl) {
    ContextPayer p(c);
    return asset::Engine::BalanceOf(p, asset, token, address, acl);
}

LocalAssetEngine::R<void> LocalAssetEngine::Burn(CallContext& c, const Bytes32& asset,
                                                 uint64_t token, const Bytes32& operator_,
                                                 const Amount& amount, Access acl) {
    ContextPayer p(c);
    return asset::Engine::Burn(p, asset, token, operator_, amount, acl);
}

LocalAssetEngine::R<Amount> LocalAssetEngine::CirculatingSupply(CallContext& c,
                                                                const Bytes32& asset, Access acl) {
    ContextPayer p(c);
    return asset::Engine::CirculatingSupply(p, asset, acl);
}

LocalAssetEngine::R<Bytes32> LocalAssetEngine::Creator(CallContext& c, const Bytes32& asset,
                                                       Access acl) {
    ContextPayer p(c);
    return asset::Engine::Creator(p, asset, acl);
}

LocalAssetEngine::R<uint8_t> LocalAssetEngine::Decimals(CallContext& c, const Bytes32& asset,
                                                        Access acl) {
    ContextPayer p(c);
    return asset::Engine::Decimals(p, asset, acl);
}

LocalAssetEngine::R<bool> LocalAssetEngine::EnableEvents(CallContext& c, const Bytes32& asset,
                                                         Access acl) {
    ContextPayer p(c);
    return asset::Engine::EnableEvents(p, asset, acl);
}

LocalAssetEngine::R<std::vector<uint8_t>>
LocalAssetEngine::GetMetaData(CallContext& c, bool dynamic, const Bytes32& asset,
                              const std::string& key, Access acl) {
    ContextPayer p(c);
    return asset::Engine::GetMetaData(p, dynamic, asset, key, acl);
}

LocalAssetEngine::R<std::vector<uint8_t>>
LocalAssetEngine::GetTokenMetaData(CallContext& c, bool dynamic, const Bytes32& asset,
                                   const Bytes32& owner, uint64_t token, const std::string& key,
                                   Access acl) {
    ContextPayer p(c);
    return asset::Engine::GetTokenMetaData(p, dynamic, asset, owner, token, key, acl);
}

LocalAssetEngine::R<void> LocalAssetEngine::Lockup(CallContext& c, const Bytes32& asset,
                                                   uint64_t token, const Bytes32& operator_,
                                                   const Bytes32& beneficiary, const Amount& amount,
                                                   Access acl) {
    ContextPayer p(c);
    return asset::Engine::Lockup(p, asset, token, operator_, beneficiary, amount, acl);
}

LocalAssetEngine::R<Bytes32> LocalAssetEngine::Manager(CallContext& c, const Bytes32& asset,
                                                       Access acl) {
    ContextPayer p(c);
    return asset::Engine::Manager(p, asset, acl);
}

LocalAssetEngine::R<Amount> LocalAssetEngine::MaxSupply(CallContext& c, const Bytes32& asset,
                                                        Access acl) {
    ContextPayer p(c);
    return asset::Engine::MaxSupply(p, asset, acl);
}

LocalAssetEngine::R<void> LocalAssetEngine::Mint(CallContext& c, const Bytes32& asset,
                                                 uint64_t token, const Bytes32& operator_,
                                                 const Bytes32& beneficiary, const Amount& amount,
                                                 const std::optional<asset::Metadata>& metadata,
                                                 Access acl) {
    ContextPayer p(c);
    return asset::Engine::Mint(p, asset, token, operator_, beneficiary, amount, metadata, acl);
}

LocalAssetEngine::R<void> LocalAssetEngine::Release(CallContext& c, const Bytes32& asset,
                                                    uint64_t token, const Bytes32& operator_,
                                                    const Bytes32& benefactor,
                                                    const Bytes32& beneficiary,
                                                    const Amount& amount, Access acl) {
    ContextPayer p(c);
    return asset::Engine::Release(p, asset, token, operator_, benefactor, beneficiary, amount, acl);
}

LocalAssetEngine::R<void> LocalAssetEngine::Revoke(CallContext& c, const Bytes32& asset,
                                                   uint64_t token, const Bytes32& operator_,
                                                   const Bytes32& spender, Access acl) {
    ContextPayer p(c);
    return asset::Engine::Revoke(p, asset, token, operator_, spender, acl);
}

LocalAssetEngine::R<void>
LocalAssetEngine::SetMetaData(CallContext& c, bool dynamic, const Bytes32& asset,
                              const Bytes32& operator_, const std::string& key,
                              const std::vector<uint8_t>& value, Access acl) {
    ContextPayer p(c);
    return asset::Engine::SetMetaData(p, dynamic, asset, operator_, key, value, acl);
}

LocalAssetEngine::R<void>
LocalAssetEngine::SetTokenMetaData(CallContext& c, bool dynamic, const Bytes32& asset,
                                   const Bytes32& owner, uint64_t token, const std::string& key,
                                   const std::vector<uint8_t>& value, Access acl) {
    ContextPayer p(c);
    return asset::Engine::SetTokenMetaData(p, dynamic, asset, owner, token, key, value, acl);
}

LocalAssetEngine::R<std::string> LocalAssetEngine::Symbol(CallContext& c, const Bytes32& asset,
                                                          Access acl) {
    ContextPayer p(c);
    return asset::Engine::Symbol(p, asset, acl);
}

LocalAssetEngine::R<void> LocalAssetEngine::Transfer(CallContext& c, const Bytes32& asset,
                                                     uint64_t token, const Bytes32& operator_,
                                                     const Bytes32& benefactor,
                                                     const Bytes32& beneficiary,
                                                     const Amount& amount, Access acl) {
    ContextPayer p(c);
    return asset::Engine::Transfer(p, asset, token, operator_, benefactor, beneficiary, amount,
                                   acl);
}

LocalAssetEngine NewAssetEngine() {
    return LocalAssetEngine{};
}

tl::expected<LocalAssetEngine, zorn::Error> DecodeAssetEngine(std::span<const uint8_t> bytes) {
    auto s = asset::DecodeAssetStore(bytes);
    if (!s) {
        return tl::unexpected(std::move(s.error()));
    }
    LocalAssetEngine e;
    e.store = std::move(*s);
    return e;
}

} // namespace ulvo::runtime::v083
