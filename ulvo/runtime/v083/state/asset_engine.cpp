#include "ulvo/runtime/v083/state/asset_engine.h"

#include "ulvo/runtime/v083/interp/effort.h"

namespace ulvo::runtime::v083 {

namespace {

using R0 = tl::expected<void, Error>;

tl::unexpected<Error> fail(const ErrorId& id) {
    return tl::unexpected(Error(id));
}

R0 charge(CallContext& c, uint8_t code, uint64_t size) {
    auto effort = AssetEffort(code, size);
    if (!effort) {
        return tl::unexpected(std::move(effort.error()));
    }
    EffortMeter* m = c.EffortMeter();
    if (m == nullptr) {
        return {};
    }
    return m->Spend(*effort);
}

R0 meterMetadataVolume(CallContext& c, uint64_t size, uint64_t old, const Bytes32& first,
                       const Bytes32& second) {
    StorageMeter* m = c.StorageMeter();
    if (m == nullptr) {
        return {};
    }
    return old > size ? m->RemoveBytes(first, second, old - size)
                      : m->AddBytes(first, second, size - old);
}

uint64_t entry_size(const std::string& key, const std::vector<uint8_t>& value) {
    return key.size() + value.size();
}

// Access is in force when the list has entries; the holder then needs level 0 or less.
bool restricted(LocalAssetEngine::Access acl) {
    return acl != nullptr && !acl->empty();
}

} // namespace

asset::AssetObject* LocalAssetEngine::holding(const Bytes32& owner, const Bytes32& asset) {
    auto o = store.objects.find(owner);
    if (o == store.objects.end()) {
        return nullptr;
    }
    auto h = o->second.find(asset);
    return h == o->second.end() ? nullptr : &h->second;
}

LocalAssetEngine::R<asset::AssetObject*>
LocalAssetEngine::holdingCheck(const Bytes32& owner, const Bytes32& asset, Access acl) {
    asset::AssetObject* h = holding(owner, asset);
    if (h == nullptr) {
        return fail(asset::ErrInsufficientBalance);
    }
    if (restricted(acl)) {
        auto it = acl->find(owner);
        if (it == acl->end()) {
            return fail(asset::ErrInsufficientBalance);
        }
        if (it->second > 0) {
            return fail(ErrInsufficientAccessLevel);
        }
    }
    return h;
}

void LocalAssetEngine::deposit(const Bytes32& asset, const Bytes32& owner, uint64_t token,
                               const BigInt& amount) {
    auto& table = store.objects[owner];
    auto [it, fresh] = table.try_emplace(asset);
    if (fresh) {
        it->second = asset::NewAssetObject(token);
    }
    it->second.Deposit(token, amount);
}

LocalAssetEngine::R<const asset::AssetDescriptor*>
LocalAssetEngine::descriptor(CallContext& c, uint8_t code, const Bytes32& asset) {
    if (auto r = charge(c, code, 0); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    auto it = store.assets.find(asset);
    if (it == store.assets.end()) {
        return fail(ErrAssetNotFound);
    }
    return &it->second;
}

R0 LocalAssetEngine::Transfer(CallContext& c, const Bytes32& asset, uint64_t token,
                              const Bytes32& operator_, const Bytes32& benefactor,
                              const Bytes32& beneficiary, const Amount& amount, Access acl) {
    if (auto r = charge(c, 1, 0); !r || !amount) {
        return r;
    }
    if (!store.assets.contains(asset)) {
        return fail(ErrAssetNotFound);
    }
    if (benefactor == Bytes32{}) {
        auto h = holdingCheck(operator_, asset, acl);
        if (!h) {
            return tl::unexpected(std::move(h.error()));
        }
        if (!(*h)->HasBalance(token, *amount)) {
            return fail(asset::ErrInsufficientBalance);
        }
        if (auto r = (*h)->Withdraw(token, *amount); !r) {
            return r;
        }
    } else {
        auto h = holdingCheck(benefactor, asset, acl);
        if (!h) {
            return tl::unexpected(std::move(h.error()));
        }
        if (!(*h)->HasMandate(beneficiary, token, *amount, clock)) {
            return fail(asset::ErrInsufficientBalance);
        }
        if (auto r = (*h)->WithdrawMandate(beneficiary, token, *amount, clock); !r) {
            return r;
        }
    }
    deposit(asset, beneficiary, token, *amount);
    return {};
}

R0 LocalAssetEngine::Mint(CallContext& c, const Bytes32& asset, uint64_t token,
                          const Bytes32& operator_, const Bytes32& beneficiary,
                          const Amount& amount, const std::optional<asset::Metadata>& metadata,
                          Access acl) {
    uint64_t size = 0;
    if (metadata) {
        for (const auto& [k, v] : *metadata) {
            size += entry_size(k, v);
        }
    }
    if (auto r = charge(c, 2, size); !r || !amount) {
        return r;
    }
    auto it = store.assets.find(asset);
    if (it == store.assets.end()) {
        return fail(ErrAssetNotFound);
    }
    asset::AssetDescriptor& d = it->second;
    if (d.manager != operator_) {
        return fail(ErrNotManager);
    }
    if (restricted(acl)) {
        auto a = acl->find(operator_);
        if (a == acl->end() || a->second > 0) {
            return fail(ErrInsufficientAccessLevel);
        }
    }
    if (!d.circulatingSupply) {
        d.circulatingSupply = BigInt(0);
    }
    BigInt supply = *d.circulatingSupply + *amount;
    // An asset without a cap takes any supply.
    if (d.maxSupply && supply > *d.maxSupply) {
        return fail(ErrMaxSupplyExceeded);
    }
    d.circulatingSupply = std::move(supply);
    deposit(asset, beneficiary, token, *amount);
    if (metadata) {
        if (auto r = meterMetadataVolume(c, size, 0, asset, beneficiary); !r) {
            return r;
        }
        holding(beneficiary, asset)->TokenStaticMetaData[token] = *metadata;
    }
    return {};
}

R0 LocalAssetEngine::Burn(CallContext& c, const Bytes32& asset, uint64_t token,
                          const Bytes32& operator_, const Amount& amount, Access acl) {
    if (auto r = charge(c, 3, 0); !r || !amount) {
        return r;
    }
    auto it = store.assets.find(asset);
    if (it == store.assets.end()) {
        return fail(ErrAssetNotFound);
    }
    if (it->second.manager != operator_) {
        return fail(ErrNotManager);
    }
    auto h = holdingCheck(operator_, asset, acl);
    if (!h) {
        return tl::unexpected(std::move(h.error()));
    }
    if (!(*h)->HasBalance(token, *amount)) {
        return fail(asset::ErrInsufficientBalance);
    }
    if (auto r = (*h)->Withdraw(token, *amount); !r) {
        return r;
    }
    // A supply never set counts from 0.
    it->second.circulatingSupply = it->second.circulatingSupply.value_or(BigInt(0)) - *amount;
    return {};
}

R0 LocalAssetEngine::Approve(CallContext& c, const Bytes32& asset, uint64_t token,
                             const Bytes32& operator_, const Bytes32& spender, const Amount& amount,
                             uint64_t expires, Access acl) {
    if (auto r = charge(c, 4, 0); !r || !amount) {
        return r;
    }
    if (!store.assets.contains(asset)) {
        return fail(ErrAssetNotFound);
    }
    auto& table = store.objects[operator_];
    if (!table.contains(asset)) {
        table.emplace(asset, asset::NewAssetObject(token));
    }
    auto h = holdingCheck(operator_, asset, acl);
    if (!h) {
        return tl::unexpected(std::move(h.error()));
    }
    auto& tokens = (*h)->Mandate[spender];
    auto [m, fresh] = tokens.try_emplace(token, asset::Mandate{*amount, expires});
    if (!fresh) {
        m->second.Amount += *amount;
        m->second.ExpiresAt = expires;
    }
    return {};
}

R0 LocalAssetEngine::Revoke(CallContext& c, const Bytes32& asset, uint64_t token,
                            const Bytes32& operator_, const Bytes32& spender, Access acl) {
    if (auto r = charge(c, 5, 0); !r) {
        return r;
    }
    if (!store.assets.contains(asset)) {
        return fail(ErrAssetNotFound);
    }
    auto h = holdingCheck(operator_, asset, acl);
    if (!h) {
        return tl::unexpected(std::move(h.error()));
    }
    auto s = (*h)->Mandate.find(spender);
    if (s == (*h)->Mandate.end() || s->second.erase(token) == 0) {
        return fail(ErrMandateNotFound);
    }
    return {};
}

R0 LocalAssetEngine::Lockup(CallContext& c, const Bytes32& asset, uint64_t token,
                            const Bytes32& operator_, const Bytes32& beneficiary,
                            const Amount& amount, Access acl) {
    if (auto r = charge(c, 6, 0); !r || !amount) {
        return r;
    }
    auto h = holdingCheck(operator_, asset, acl);
    if (!h) {
        return tl::unexpected(std::move(h.error()));
    }
    if (!(*h)->HasBalance(token, *amount)) {
        return fail(asset::ErrInsufficientBalance);
    }
    (*h)->AddLockup(beneficiary, token, *amount);
    return (*h)->Withdraw(token, *amount);
}

R0 LocalAssetEngine::Release(CallContext& c, const Bytes32& asset, uint64_t token, const Bytes32&,
                             const Bytes32& benefactor, const Bytes32& beneficiary,
                             const Amount& amount, Access acl) {
    if (auto r = charge(c, 7, 0); !r || !amount) {
        return r;
    }
    auto h = holdingCheck(benefactor, asset, acl);
    if (!h) {
        return tl::unexpected(std::move(h.error()));
    }
    if (!(*h)->HasLockup(beneficiary, token, *amount)) {
        return fail(asset::ErrInvalidLockup);
    }
    if (auto r = (*h)->ReleaseLockup(beneficiary, token, *amount); !r) {
        return r;
    }
    deposit(asset, beneficiary, token, *amount);
    return {};
}

LocalAssetEngine::R<std::string> LocalAssetEngine::Symbol(CallContext& c, const Bytes32& asset,
                                                          Access) {
    auto d = descriptor(c, 16, asset);
    if (!d) {
        return tl::unexpected(std::move(d.error()));
    }
    return (*d)->symbol;
}

LocalAssetEngine::R<Amount> LocalAssetEngine::BalanceOf(CallContext& c, const Bytes32& asset,
                                                        uint64_t token, const Bytes32& address,
                                                        Access) {
    auto d = descriptor(c, 17, asset);
    if (!d) {
        return tl::unexpected(std::move(d.error()));
    }
    const asset::AssetObject* h = holding(address, asset);
    if (h == nullptr) {
        return BigInt(0);
    }
    auto it = h->Balance.find(token);
    return it == h->Balance.end() ? BigInt(0) : it->second;
}

LocalAssetEngine::R<Bytes32> LocalAssetEngine::Creator(CallContext& c, const Bytes32& asset,
                                                       Access) {
    auto d = descriptor(c, 18, asset);
    if (!d) {
        return tl::unexpected(std::move(d.error()));
    }
    return (*d)->creator;
}

LocalAssetEngine::R<Bytes32> LocalAssetEngine::Manager(CallContext& c, const Bytes32& asset,
                                                       Access) {
    auto d = descriptor(c, 19, asset);
    if (!d) {
        return tl::unexpected(std::move(d.error()));
    }
    return (*d)->manager;
}

LocalAssetEngine::R<uint8_t> LocalAssetEngine::Decimals(CallContext& c, const Bytes32& asset,
                                                        Access) {
    auto d = descriptor(c, 20, asset);
    if (!d) {
        return tl::unexpected(std::move(d.error()));
    }
    return (*d)->decimals;
}

LocalAssetEngine::R<Amount> LocalAssetEngine::MaxSupply(CallContext& c, const Bytes32& asset,
                                                        Access) {
    auto d = descriptor(c, 21, asset);
    if (!d) {
        return tl::unexpected(std::move(d.error()));
    }
    return (*d)->maxSupply;
}

LocalAssetEngine::R<Amount> LocalAssetEngine::CirculatingSupply(CallContext& c,
                                                                const Bytes32& asset, Access) {
    auto d = descriptor(c, 22, asset);
    if (!d) {
        return tl::unexpected(std::move(d.error()));
    }
    return (*d)->circulatingSupply;
}

LocalAssetEngine::R<bool> LocalAssetEngine::EnableEvents(CallContext& c, const Bytes32& asset,
                                                         Access) {
    auto d = descriptor(c, 23, asset);
    if (!d) {
        return tl::unexpected(std::move(d.error()));
    }
    return (*d)->enableEvents;
}

R0 LocalAssetEngine::SetMetaData(CallContext& c, bool dynamic, const Bytes32& asset,
                                 const Bytes32& operator_, const std::string& key,
                                 const std::vector<uint8_t>& value, Access) {
    const uint64_t size = entry_size(key, value);
    if (auto r = charge(c, dynamic ? 25 : 24, size); !r) {
        return r;
    }
    auto it = store.assets.find(asset);
    if (it == store.assets.end()) {
        return fail(ErrAssetNotFound);
    }
    if (it->second.manager != operator_) {
        return fail(ErrNotManager);
    }
    auto& table = dynamic ? it->second.dynamicMetadata : it->second.staticMetadata;
    if (!table) {
        table.emplace();
    }
    uint64_t old = 0;
    if (auto e = table->find(key); e != table->end()) {
        if (!dynamic) {
            return fail(ErrKeyExists);
        }
        old = entry_size(e->first, e->second);
    }
    if (auto r = meterMetadataVolume(c, size, old, asset, asset); !r) {
        return r;
    }
    (*table)[key] = value;
    return {};
}

LocalAssetEngine::R<std::vector<uint8_t>>
LocalAssetEngine::GetMetaData(CallContext& c, bool dynamic, const Bytes32& asset,
                              const std::string& key, Access) {
    const uint8_t code = dynamic ? 27 : 26;
    auto it = store.assets.find(asset);
    const asset::Metadata* table = nullptr;
    if (it != store.assets.end()) {
        const auto& t = dynamic ? it->second.dynamicMetadata : it->second.staticMetadata;
        table = t ? &*t : nullptr;
    }
    const auto e = table ? table->find(key) : asset::Metadata::const_iterator{};
    const bool found = table != nullptr && e != table->end();
    if (auto r = charge(c, code, found ? entry_size(key, e->second) : key.size()); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    if (it == store.assets.end()) {
        return fail(ErrAssetNotFound);
    }
    if (!found) {
        return fail(ErrInvalidKey);
    }
    return e->second;
}

R0 LocalAssetEngine::SetTokenMetaData(CallContext& c, bool dynamic, const Bytes32& asset,
                                      const Bytes32& owner, uint64_t token, const std::string& key,
                                      const std::vector<uint8_t>& value, Access) {
    const uint64_t size = entry_size(key, value);
    if (auto r = charge(c, dynamic ? 29 : 28, size); !r) {
        return r;
    }
    if (!store.assets.contains(asset)) {
        return fail(ErrAssetNotFound);
    }
    auto& holdings = store.objects[owner];
    auto [h, fresh] = holdings.try_emplace(asset);
    if (fresh) {
        h->second = asset::NewAssetObject(token);
    }
    auto& table = (dynamic ? h->second.TokenDynamicMetaData : h->second.TokenStaticMetaData)[token];
    uint64_t old = 0;
    if (auto e = table.find(key); e != table.end()) {
        if (!dynamic) {
            return fail(ErrKeyExists);
        }
        old = entry_size(e->first, e->second);
    }
    if (auto r = meterMetadataVolume(c, size, old, asset, owner); !r) {
        return r;
    }
    table[key] = value;
    return {};
}

LocalAssetEngine::R<std::vector<uint8_t>>
LocalAssetEngine::GetTokenMetaData(CallContext& c, bool dynamic, const Bytes32& asset,
                                   const Bytes32& owner, uint64_t token, const std::string& key,
                                   Access) {
    const uint8_t code = dynamic ? 31 : 30;
    const asset::AssetObject* h = store.assets.contains(asset) ? holding(owner, asset) : nullptr;
    if (h == nullptr) {
        if (auto r = charge(c, code, key.size()); !r) {
            return tl::unexpected(std::move(r.error()));
        }
        return fail(ErrAssetNotFound);
    }
    const auto& tables = dynamic ? h->TokenDynamicMetaData : h->TokenStaticMetaData;
    auto t = tables.find(token);
    const asset::Metadata::const_iterator e =
        t == tables.end() ? asset::Metadata::const_iterator{} : t->second.find(key);
    if (t == tables.end() || e == t->second.end()) {
        if (auto r = charge(c, code, key.size()); !r) {
            return tl::unexpected(std::move(r.error()));
        }
        return fail(ErrInvalidKey);
    }
    if (auto r = charge(c, code, entry_size(key, e->second)); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    return e->second;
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
