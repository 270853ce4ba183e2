/*
 * Carries out asset operations on one store of descriptors and holdings. An operation reports its
 * numeric code and a size to Payer::Effort before it changes the store, and ends there if that
 * fails; operations that write metadata also report sizes to Payer::Volume. Holdings are then
 * reached through holdingCheck, which applies the access list, or created on demand, and
 * AssetObject does the arithmetic. Amounts move between balances, mandates and lockups, while Mint
 * and Burn also adjust the descriptor's circulating supply. Reads mostly go through descriptor and
 * field, which combine the Effort call with the lookup.
 */
#include "ulvo/runtime/common/asset_engine.h"

namespace ulvo::runtime::asset {

namespace {

using R0 = tl::expected<void, Error>;

// Returning tl::unexpected rather than a full result lets the same call serve functions with
// different value types.
tl::unexpected<Error> fail(const ErrorId& id) {
    return tl::unexpected(Error(id));
}

// The one size measure for metadata, used for both Effort and Volume: a 3-byte key with a 20-byte
// value counts 23.
uint64_t entry_size(const std::string& key, const std::vector<uint8_t>& value) {
    return key.size() + value.size();
}

// Access is in force when the list has entries; the holder then needs level 0 or less.
bool restricted(const AccessLevels* acl) {
    return acl != nullptr && !acl->empty();
}

} // namespace

// Looks up without creating anything, and returns null if the owner or the asset is missing. The
// pointer leads into the store; unordered_map keeps it valid when other entries are added, but not
// once this one is erased.
AssetObject* Engine::holding(const Bytes32& owner, const Bytes32& asset) {
    auto o = store.objects.find(owner);
    if (o == store.objects.end()) {
        return nullptr;
    }
    auto h = o->second.find(asset);
    return h == o->second.end() ? nullptr : &h->second;
}

// Finds a holding and applies the access list to its owner. A missing holding is reported first,
// whatever the list says.
Engine::R<AssetObject*> Engine::holdingCheck(const Bytes32& owner, const Bytes32& asset,
                                             Access acl) {
    AssetObject* h = holding(owner, asset);
    if (h == nullptr) {
        return fail(ErrInsufficientBalance);
    }
    if (restricted(acl)) {
        // With a non-empty list, an owner who isn't on it gets ErrInsufficientBalance, while one
        // listed at level 1 gets ErrInsufficientAccessLevel; level 0 passes.
        auto it = acl->find(owner);
        if (it == acl->end()) {
            return fail(ErrInsufficientBalance);
        }
        if (it->second > 0) {
            return fail(ErrInsufficientAccessLevel);
        }
    }
    return h;
}

// Credits an owner and creates the owner's table and holding when needed. A new holding starts
// with the token at 0, so the Deposit below is right in both cases: 0 + 5 gives 5.
void Engine::deposit(const Bytes32& asset, const Bytes32& owner, uint64_t token,
                     const BigInt& amount) {
    auto& table = store.objects[owner];
    auto [it, fresh] = table.try_emplace(asset);
    if (fresh) {
        it->second = NewAssetObject(token);
    }
    it->second.Deposit(token, amount);
}

// Effort comes before the lookup, so asking for an unknown asset is reported to the payer as well.
Engine::R<const AssetDescriptor*> Engine::descriptor(Payer& p, uint8_t code, const Bytes32& asset) {
    if (auto r = p.Effort(code, 0); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    auto it = store.assets.find(asset);
    if (it == store.assets.end()) {
        return fail(ErrAssetNotFound);
    }
    return &it->second;
}

// Shared body of the simple getters: the member pointer picks the descriptor field, T follows from
// it, and the caller gets a copy.
template <class T>
Engine::R<T> Engine::field(Payer& p, uint8_t code, const Bytes32& asset,
                           T AssetDescriptor::*member) {
    auto d = descriptor(p, code, asset);
    if (!d) {
        return tl::unexpected(std::move(d.error()));
    }
    return (*d)->*member;
}

// Moves an amount in one of two ways. Without a benefactor the operator pays from its own balance;
// with one, the benefactor pays and the beneficiary must hold a mandate from it, so the
// beneficiary acts as spender.
R0 Engine::Transfer(Payer& p, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                    const Bytes32& benefactor, const Bytes32& beneficiary, const Amount& amount,
                    Access acl) {
    // With no amount given, r is the successful Effort result, so the call succeeds and moves
    // nothing. Mint, Burn, Approve, Lockup and Release do the same.
    if (auto r = p.Effort(1, 0); !r || !amount) {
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
            return fail(ErrInsufficientBalance);
        }
        if (auto r = (*h)->Withdraw(token, *amount); !r) {
            return r;
        }
    } else {
        // The access list is applied to the benefactor, whose holding pays, and not to the
        // operator.
        auto h = holdingCheck(benefactor, asset, acl);
        if (!h) {
            return tl::unexpected(std::move(h.error()));
        }
        // Asking first gives ErrInsufficientBalance for a missing token too, where WithdrawMandate
        // alone would give ErrTokenNotFound.
        if (!(*h)->HasMandate(beneficiary, token, *amount, clock)) {
            return fail(ErrInsufficientBalance);
        }
        if (auto r = (*h)->WithdrawMandate(beneficiary, token, *amount, clock); !r) {
            return r;
        }
    }
    // The credit comes last, after the debit has succeeded. Sending to oneself works out: 10 drops
    // to 5 and returns to 10.
    deposit(asset, beneficiary, token, *amount);
    return {};
}

R0 Engine::Mint(Payer& p, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                const Bytes32& beneficiary, const Amount& amount,
                const std::optional<Metadata>& metadata, Access acl) {
    // The size of all entries is needed before the Effort call, so it is added up before the asset
    // is even looked up.
    uint64_t size = 0;
    if (metadata) {
        for (const auto& [k, v] : *metadata) {
            size += entry_size(k, v);
        }
    }
    if (auto r = p.Effort(2, size); !r || !amount) {
        return r;
    }
    auto it = store.assets.find(asset);
    if (it == store.assets.end()) {
        return fail(ErrAssetNotFound);
    }
    AssetDescriptor& d = it->second;
    if (d.manager != operator_) {
        return fail(ErrNotManager);
    }
    // holdingCheck isn't used here because it requires a holding, and a manager may mint without
    // owning any of the asset.
    if (restricted(acl)) {
        auto a = acl->find(operator_);
        if (a == acl->end() || a->second > 0) {
            return fail(ErrInsufficientAccessLevel);
        }
    }
    // With the flag set, an unset supply becomes a stored 0 before the cap is tested, so it stays
    // stored even if the cap then refuses the mint.
    if (!d.circulatingSupply && zeroAbsentSupply_) {
        d.circulatingSupply = BigInt(0);
    }
    // The new total is worked out aside and stored only after the cap test. With a cap of 100 and
    // a supply of 90, minting 10 reaches 100 and passes; 11 would give 101 and leaves 90.
    BigInt supply = d.circulatingSupply.value_or(BigInt(0)) + *amount;
    // An asset without a cap takes any supply.
    if (d.maxSupply && supply > *d.maxSupply) {
        return fail(ErrMaxSupplyExceeded);
    }
    d.circulatingSupply = std::move(supply);
    deposit(asset, beneficiary, token, *amount);
    if (metadata) {
        if (auto r = p.Volume(size, 0, asset, beneficiary); !r) {
            return r;
        }
        // The holding can't be null, since deposit has just made sure it exists. The assignment
        // replaces the token's whole static table instead of merging into it.
        holding(beneficiary, asset)->TokenStaticMetaData[token] = *metadata;
    }
    return {};
}

R0 Engine::Burn(Payer& p, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                const Amount& amount, Access acl) {
    if (auto r = p.Effort(3, 0); !r || !amount) {
        return r;
    }
    auto it = store.assets.find(asset);
    if (it == store.assets.end()) {
        return fail(ErrAssetNotFound);
    }
    if (it->second.manager != operator_) {
        return fail(ErrNotManager);
    }
    // The manager burns from its own holding, so it must own the amount as well as manage the
    // asset.
    auto h = holdingCheck(operator_, asset, acl);
    if (!h) {
        return tl::unexpected(std::move(h.error()));
    }
    // Testing first makes a token without an entry report ErrInsufficientBalance instead of the
    // ErrTokenNotFound of Withdraw.
    if (!(*h)->HasBalance(token, *amount)) {
        return fail(ErrInsufficientBalance);
    }
    if (auto r = (*h)->Withdraw(token, *amount); !r) {
        return r;
    }
    // A supply never set counts from 0.
    it->second.circulatingSupply = it->second.circulatingSupply.value_or(BigInt(0)) - *amount;
    return {};
}

R0 Engine::Approve(Payer& p, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                   const Bytes32& spender, const Amount& amount, uint64_t expires, Access acl) {
    if (auto r = p.Effort(4, 0); !r || !amount) {
        return r;
    }
    if (!store.assets.contains(asset)) {
        return fail(ErrAssetNotFound);
    }
    // An owner may approve before owning anything: a holding with a zero balance is created,
    // because holdingCheck would otherwise refuse.
    auto& table = store.objects[operator_];
    if (!table.contains(asset)) {
        table.emplace(asset, NewAssetObject(token));
    }
    auto h = holdingCheck(operator_, asset, acl);
    if (!h) {
        return tl::unexpected(std::move(h.error()));
    }
    auto& tokens = (*h)->Mandate[spender];
    // A second approval adds to the allowance but replaces the expiry: 30 and then 20 gives 50,
    // valid until the newer time, or without limit if that is 0.
    auto [m, fresh] = tokens.try_emplace(token, Mandate{*amount, expires});
    if (!fresh) {
        m->second.Amount += *amount;
        m->second.ExpiresAt = expires;
    }
    return {};
}

// Removes the spender's whole allowance for this token, whatever is left of it; mandates for other
// tokens stay.
R0 Engine::Revoke(Payer& p, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                  const Bytes32& spender, Access acl) {
    if (auto r = p.Effort(5, 0); !r) {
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
    // erase returns the number of entries removed, so 0 means there was no mandate for the token.
    if (s == (*h)->Mandate.end() || s->second.erase(token) == 0) {
        return fail(ErrMandateNotFound);
    }
    return {};
}

// Moves an amount from the operator's balance into a lockup under the beneficiary's id, within the
// same holding: of 100, locking 30 leaves 70 free.
R0 Engine::Lockup(Payer& p, const Bytes32& asset, uint64_t token, const Bytes32& operator_,
                  const Bytes32& beneficiary, const Amount& amount, Access acl) {
    if (auto r = p.Effort(6, 0); !r || !amount) {
        return r;
    }
    auto h = holdingCheck(operator_, asset, acl);
    if (!h) {
        return tl::unexpected(std::move(h.error()));
    }
    // This test has to come before AddLockup: it ensures that the closing Withdraw finds enough,
    // so the lockup is never recorded without the matching debit.
    if (!(*h)->HasBalance(token, *amount)) {
        return fail(ErrInsufficientBalance);
    }
    (*h)->AddLockup(beneficiary, token, *amount);
    return (*h)->Withdraw(token, *amount);
}

// Takes the amount out of the benefactor's lockup and credits the beneficiary. The benefactor's
// balance isn't reduced again, since Lockup already did that.
R0 Engine::Release(Payer& p, const Bytes32& asset, uint64_t token, const Bytes32&,
                   const Bytes32& benefactor, const Bytes32& beneficiary, const Amount& amount,
                   Access acl) {
    if (auto r = p.Effort(7, 0); !r || !amount) {
        return r;
    }
    auto h = holdingCheck(benefactor, asset, acl);
    if (!h) {
        return tl::unexpected(std::move(h.error()));
    }
    // A lockup that is too small is reported here as ErrInvalidLockup, the same as a missing one.
    if (!(*h)->HasLockup(beneficiary, token, *amount)) {
        return fail(ErrInvalidLockup);
    }
    if (auto r = (*h)->ReleaseLockup(beneficiary, token, *amount); !r) {
        return r;
    }
    deposit(asset, beneficiary, token, *amount);
    return {};
}

Engine::R<std::string> Engine::Symbol(Payer& p, const Bytes32& asset, Access) {
    return field(p, 16, asset, &AssetDescriptor::symbol);
}

// An owner without a holding, or a holding without the token, has balance 0; only an unknown asset
// is an error. Locked amounts aren't included.
Engine::R<Amount> Engine::BalanceOf(Payer& p, const Bytes32& asset, uint64_t token,
                                    const Bytes32& address, Access) {
    auto d = descriptor(p, 17, asset);
    if (!d) {
        return tl::unexpected(std::move(d.error()));
    }
    const AssetObject* h = holding(address, asset);
    if (h == nullptr) {
        return BigInt(0);
    }
    auto it = h->Balance.find(token);
    return it == h->Balance.end() ? BigInt(0) : it->second;
}

Engine::R<Bytes32> Engine::Creator(Payer& p, const Bytes32& asset, Access) {
    return field(p, 18, asset, &AssetDescriptor::creator);
}

Engine::R<Bytes32> Engine::Manager(Payer& p, const Bytes32& asset, Access) {
    return field(p, 19, asset, &AssetDescriptor::manager);
}

Engine::R<uint8_t> Engine::Decimals(Payer& p, const Bytes32& asset, Access) {
    return field(p, 20, asset, &AssetDescriptor::decimals);
}

Engine::R<Amount> Engine::MaxSupply(Payer& p, const Bytes32& asset, Access) {
    // An asset without a cap returns an empty amount, which differs from a cap of 0.
    return field(p, 21, asset, &AssetDescriptor::maxSupply);
}

Engine::R<Amount> Engine::CirculatingSupply(Payer& p, const Bytes32& asset, Access) {
    return field(p, 22, asset, &AssetDescriptor::circulatingSupply);
}

Engine::R<bool> Engine::EnableEvents(Payer& p, const Bytes32& asset, Access) {
    return field(p, 23, asset, &AssetDescriptor::enableEvents);
}

R0 Engine::SetMetaData(Payer& p, bool dynamic, const Bytes32& asset, const Bytes32& operator_,
                       const std::string& key, const std::vector<uint8_t>& value, Access) {
    const uint64_t size = entry_size(key, value);
    if (auto r = p.Effort(dynamic ? 25 : 24, size); !r) {
        return r;
    }
    auto it = store.assets.find(asset);
    if (it == store.assets.end()) {
        return fail(ErrAssetNotFound);
    }
    if (it->second.manager != operator_) {
        return fail(ErrNotManager);
    }
    // The two tables share all the code below; they differ in that a static key can be written
    // once, while a dynamic one may be overwritten.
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
    // Volume gets the new and the replaced size, and the value is written only if it succeeds.
    // Replacing a 10-byte value by 20 bytes under a 3-byte key reports 23 and 13; a new key
    // reports 0 as the old size.
    if (auto r = p.Volume(size, old, asset, asset); !r) {
        return r;
    }
    (*table)[key] = value;
    return {};
}

// The lookup runs before Effort because the reported size includes the value that was found. Its
// errors are held back until Effort has succeeded.
Engine::R<std::vector<uint8_t>> Engine::GetMetaData(Payer& p, bool dynamic, const Bytes32& asset,
                                                    const std::string& key, Access) {
    const uint8_t code = dynamic ? 27 : 26;
    auto it = store.assets.find(asset);
    const Metadata* table = nullptr;
    if (it != store.assets.end()) {
        const auto& t = dynamic ? it->second.dynamicMetadata : it->second.staticMetadata;
        table = t ? &*t : nullptr;
    }
    // Without a table, e is only a placeholder; found tests the table first, so e is neither
    // compared nor read in that case.
    const auto e = table ? table->find(key) : Metadata::const_iterator{};
    const bool found = table != nullptr && e != table->end();
    // A hit reports key plus value, a miss the key alone: 23 against 3 for a 3-byte key with a
    // 20-byte value.
    if (auto r = p.Effort(code, found ? entry_size(key, e->second) : key.size()); !r) {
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

R0 Engine::SetTokenMetaData(Payer& p, bool dynamic, const Bytes32& asset, const Bytes32& owner,
                            uint64_t token, const std::string& key,
                            const std::vector<uint8_t>& value, Access) {
    const uint64_t size = entry_size(key, value);
    if (auto r = p.Effort(dynamic ? 29 : 28, size); !r) {
        return r;
    }
    if (!store.assets.contains(asset)) {
        return fail(ErrAssetNotFound);
    }
    // The owner needs no earlier holding: one with a zero balance of this token is created to
    // carry the metadata.
    auto& holdings = store.objects[owner];
    auto [h, fresh] = holdings.try_emplace(asset);
    if (fresh) {
        h->second = NewAssetObject(token);
    }
    auto& table = (dynamic ? h->second.TokenDynamicMetaData : h->second.TokenStaticMetaData)[token];
    uint64_t old = 0;
    if (auto e = table.find(key); e != table.end()) {
        if (!dynamic) {
            return fail(ErrKeyExists);
        }
        old = entry_size(e->first, e->second);
    }
    // Here the owner is passed as the last argument, where SetMetaData passes the asset a second
    // time.
    if (auto r = p.Volume(size, old, asset, owner); !r) {
        return r;
    }
    table[key] = value;
    return {};
}

Engine::R<std::vector<uint8_t>> Engine::GetTokenMetaData(Payer& p, bool dynamic,
                                                         const Bytes32& asset, const Bytes32& owner,
                                                         uint64_t token, const std::string& key,
                                                         Access) {
    const uint8_t code = dynamic ? 31 : 30;
    // An unknown asset and an owner without a holding are treated alike: both report the key size
    // and give ErrAssetNotFound.
    const AssetObject* h = store.assets.contains(asset) ? holding(owner, asset) : nullptr;
    if (h == nullptr) {
        if (auto r = p.Effort(code, key.size()); !r) {
            return tl::unexpected(std::move(r.error()));
        }
        return fail(ErrAssetNotFound);
    }
    const auto& tables = dynamic ? h->TokenDynamicMetaData : h->TokenStaticMetaData;
    auto t = tables.find(token);
    const Metadata::const_iterator e =
        t == tables.end() ? Metadata::const_iterator{} : t->second.find(key);
    // The token test must come first, because e is a real position only if the token has a table.
    if (t == tables.end() || e == t->second.end()) {
        if (auto r = p.Effort(code, key.size()); !r) {
            return tl::unexpected(std::move(r.error()));
        }
        return fail(ErrInvalidKey);
    }
    if (auto r = p.Effort(code, entry_size(key, e->second)); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    return e->second;
}

} // namespace ulvo::runtime::asset
