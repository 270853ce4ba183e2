/*
 * Turns asset descriptors, holdings and the whole store into packed bytes and back, and does the
 * arithmetic on a holding's balances, mandates and lockups. Writers nest packs of alternating keys
 * and values, and the decoders read the same positions in the same order, so a change to one side
 * needs the matching change on the other. A decoder stops at the first failed read and returns
 * that error instead of a partial record. The withdrawing and releasing methods compare before
 * they subtract, so a refusal leaves the amounts as they were.
 */
#include "ulvo/runtime/common/asset.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::asset {

namespace {

using zorn::Dezornizer;
using zorn::Zornizer;

// Declares var in the enclosing scope, so later lines read the value as *var; on failure it
// returns the moved error from the calling function. It expands to two statements and therefore
// can't be the unbraced body of an if or a loop.
#define ULVO_TRY(var, expr)                                                                        \
    auto var = (expr);                                                                             \
    if (!var) {                                                                                    \
        return tl::unexpected(std::move(var.error()));                                             \
    }

// A null map and an empty one both give an empty pack, so whether the map was ever set is not
// kept: read_metadata yields a map either way.
void write_metadata(Zornizer& z, const Metadata* m) {
    Zornizer inner = zorn::NewZornizer();
    if (m != nullptr) {
        for (const auto& [k, v] : *m) {
            inner.ZornizeString(k);
            inner.ZornizeBytes(v);
        }
    }
    z.ZornizePacked(&inner);
}

tl::expected<Metadata, zorn::Error> read_metadata(Dezornizer& d) {
    ULVO_TRY(pack, d.DezornizePacked());
    Metadata m;
    // No entry count is stored; pairs are read until the pack is used up.
    while (!pack->Done()) {
        ULVO_TRY(k, pack->DezornizeString());
        ULVO_TRY(v, pack->DezornizeBytes());
        // A value read as absent becomes an empty vector, and a repeated key keeps its last value.
        m[std::move(*k)] = v->value_or(std::vector<uint8_t>{});
    }
    return m;
}

// std::map iterates by ascending token, so no sorting step is needed here, unlike for the
// unordered tables of AssetStore.
void write_amounts(Zornizer& z, const std::map<uint64_t, BigInt>& m) {
    Zornizer inner = zorn::NewZornizer();
    for (const auto& [token, amount] : m) {
        inner.ZornizeUint(token);
        inner.ZornizeBigInt(&amount);
    }
    z.ZornizePacked(&inner);
}

// An absent number reads as 0. The supply fields of a descriptor don't go through here, because
// for them absent and 0 differ.
tl::expected<BigInt, zorn::Error> read_amount(Dezornizer& d) {
    ULVO_TRY(v, d.DezornizeBigInt<BigInt>());
    return v->value_or(BigInt(0));
}

tl::expected<std::map<uint64_t, BigInt>, zorn::Error> read_amounts(Dezornizer& d) {
    ULVO_TRY(pack, d.DezornizePacked());
    std::map<uint64_t, BigInt> m;
    while (!pack->Done()) {
        ULVO_TRY(token, pack->DezornizeUint64());
        ULVO_TRY(amount, read_amount(*pack));
        m[*token] = std::move(*amount);
    }
    return m;
}

// An unordered_map has no defined iteration order, so the entries are sorted by key before
// writing. The result points into the map instead of copying it, so the map must outlive the
// result and keep its entries meanwhile.
template <class Map> std::vector<const typename Map::value_type*> sorted(const Map& m) {
    std::vector<const typename Map::value_type*> out;
    out.reserve(m.size());
    for (const auto& e : m) {
        out.push_back(&e);
    }
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->first < b->first; });
    return out;
}

// The Encode methods end with Packed(), which puts the fields one level down; the outer reader is
// opened only to step into that pack.
tl::expected<Dezornizer, zorn::Error> open_pack(std::span<const uint8_t> bytes) {
    ULVO_TRY(d, zorn::NewDezornizer(bytes));
    return d->DezornizePacked();
}

} // namespace

// The cast drops the fraction, so 99.9 seconds counts as 99.
uint64_t system_seconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

// --- descriptor ---------------------------------------------------------------------------

zorn::Buffer AssetDescriptor::Encode() const {
    Zornizer z = zorn::NewZornizer();
    z.ZornizeBytes(assetID);
    z.ZornizeString(symbol);
    z.ZornizeInt(decimals);
    z.ZornizeBytes(manager);
    z.ZornizeBytes(creator);
    // An unset supply is handed over as a null pointer, not as 0.
    z.ZornizeBigInt(maxSupply ? &*maxSupply : nullptr);
    z.ZornizeBigInt(circulatingSupply ? &*circulatingSupply : nullptr);
    write_metadata(z, staticMetadata ? &*staticMetadata : nullptr);
    write_metadata(z, dynamicMetadata ? &*dynamicMetadata : nullptr);
    z.ZornizeBool(enableEvents);
    return z.Packed();
}

tl::expected<AssetDescriptor, zorn::Error> DecodeAssetDescriptor(std::span<const uint8_t> bytes) {
    ULVO_TRY(d, open_pack(bytes));
    AssetDescriptor a;
    ULVO_TRY(id, d->DezornizeBytes32());
    a.assetID = *id;
    ULVO_TRY(symbol, d->DezornizeString());
    a.symbol = std::move(*symbol);
    ULVO_TRY(decimals, d->DezornizeInt64()); // its low byte
    // Only the value modulo 256 is kept: 18 stays 18, and 274 would read as 18 too.
    a.decimals = static_cast<uint8_t>(*decimals);
    ULVO_TRY(manager, d->DezornizeBytes32());
    a.manager = *manager;
    ULVO_TRY(creator, d->DezornizeBytes32());
    a.creator = *creator;
    ULVO_TRY(max, d->DezornizeBigInt<BigInt>());
    // The optional is taken over as read, so a missing cap stays missing and is not turned into a
    // cap of 0.
    a.maxSupply = std::move(*max);
    ULVO_TRY(circulating, d->DezornizeBigInt<BigInt>());
    a.circulatingSupply = std::move(*circulating);
    ULVO_TRY(stat, read_metadata(*d));
    a.staticMetadata = std::move(*stat);
    ULVO_TRY(dyn, read_metadata(*d));
    a.dynamicMetadata = std::move(*dyn);
    ULVO_TRY(events, d->DezornizeBool());
    a.enableEvents = *events;
    return a;
}

// --- holding ------------------------------------------------------------------------------

AssetObject NewAssetObject(uint64_t token) {
    AssetObject o;
    // The explicit zero entry matters to Withdraw: taking 5 from a new holding gives
    // ErrInsufficientBalance, where a token without an entry gives ErrTokenNotFound.
    o.Balance[token] = 0;
    return o;
}

void AssetObject::Deposit(uint64_t token, const BigInt& amount) {
    // try_emplace stores the amount only if the token is new; otherwise the entry is untouched and
    // the amount is added below, so 7 and then 5 gives 12.
    auto [it, fresh] = Balance.try_emplace(token, amount);
    if (!fresh) {
        it->second += amount;
    }
}

tl::expected<void, Error> AssetObject::Withdraw(uint64_t token, const BigInt& amount) {
    auto it = Balance.find(token);
    if (it == Balance.end()) {
        return tl::unexpected(Error(ErrTokenNotFound));
    }
    if (it->second < amount) {
        return tl::unexpected(Error(ErrInsufficientBalance));
    }
    // An emptied balance stays in the map as 0, so the token is still found later.
    it->second -= amount;
    return {};
}

// A token without an entry fails even for an amount of 0.
bool AssetObject::HasBalance(uint64_t token, const BigInt& amount) const {
    auto it = Balance.find(token);
    return it != Balance.end() && it->second >= amount;
}

namespace {
bool valid(const asset::Mandate& m, Clock now) {
    // The expiry second itself is already too late: with ExpiresAt 100 the mandate holds at 99 and
    // not at 100. For 0 the clock isn't read.
    return m.ExpiresAt == 0 || now() < m.ExpiresAt;
}
} // namespace

bool AssetObject::HasMandate(const Bytes32& spender, uint64_t token, const BigInt& amount,
                             Clock now) const {
    auto s = Mandate.find(spender);
    if (s == Mandate.end()) {
        return false;
    }
    auto m = s->second.find(token);
    // Only the allowance is compared here; whether the owner's balance covers the amount is left
    // to WithdrawMandate.
    return m != s->second.end() && valid(m->second, now) && m->second.Amount >= amount;
}

// Spends from the owner's balance and the spender's allowance together. An unknown spender gives
// ErrInsufficientBalance, a known spender without this token ErrTokenNotFound.
tl::expected<void, Error> AssetObject::WithdrawMandate(const Bytes32& spender, uint64_t token,
                                                       const BigInt& amount, Clock now) {
    auto s = Mandate.find(spender);
    if (s == Mandate.end()) {
        return tl::unexpected(Error(ErrInsufficientBalance));
    }
    auto m = s->second.find(token);
    if (m == s->second.end()) {
        return tl::unexpected(Error(ErrTokenNotFound));
    }
    if (!valid(m->second, now)) {
        // An expired mandate is removed on the way out, and the spender's entry goes with its last
        // token. This is the one refusal that changes the holding.
        s->second.erase(m);
        if (s->second.empty()) {
            Mandate.erase(s);
        }
        return tl::unexpected(Error(ErrInsufficientBalance));
    }
    if (m->second.Amount < amount) {
        return tl::unexpected(Error(ErrInsufficientBalance));
    }
    // Both limits are tested before either is reduced. With allowance 50 and balance 30, a request
    // for 40 fails and changes nothing, while 20 leaves 30 and 10.
    auto b = Balance.find(token);
    if (b == Balance.end() || b->second < amount) {
        return tl::unexpected(Error(ErrInsufficientBalance));
    }
    b->second -= amount;
    m->second.Amount -= amount;
    return {};
}

// Missing entries are created at both levels and repeated lockups add up. Balance isn't touched,
// so the caller has to take the amount out of it.
void AssetObject::AddLockup(const Bytes32& id, uint64_t token, const BigInt& amount) {
    Lockup[id][token] += amount;
}

bool AssetObject::HasLockup(const Bytes32& id, uint64_t token, const BigInt& amount) const {
    auto l = Lockup.find(id);
    if (l == Lockup.end()) {
        return false;
    }
    auto t = l->second.find(token);
    return t != l->second.end() && t->second >= amount;
}

// Only reduces the lockup; crediting the released amount to someone is the caller's step.
tl::expected<void, Error> AssetObject::ReleaseLockup(const Bytes32& id, uint64_t token,
                                                     const BigInt& amount) {
    auto l = Lockup.find(id);
    // Without an entry for the id there is no inner map to search, so t is a placeholder iterator.
    // The test below checks l first and so never compares the placeholder.
    auto t = l == Lockup.end() ? decltype(l->second.find(token)){} : l->second.find(token);
    if (l == Lockup.end() || t == l->second.end()) {
        return tl::unexpected(Error(ErrInvalidLockup));
    }
    if (t->second < amount) {
        return tl::unexpected(Error(ErrInsufficientBalance));
    }
    t->second -= amount;
    // Used-up entries are dropped at both levels: of 10 locked, releasing 4 leaves 6, and
    // releasing those 6 removes the token and, if it was the last, the id.
    if (t->second.is_zero()) {
        l->second.erase(t);
        if (l->second.empty()) {
            Lockup.erase(l);
        }
    }
    return {};
}

zorn::Buffer AssetObject::Encode() const {
    Zornizer z = zorn::NewZornizer();
    write_amounts(z, Balance);
    // The order of this list is part of the byte layout, static before dynamic, and
    // DecodeAssetObject walks the same list.
    for (const auto* table : {&TokenStaticMetaData, &TokenDynamicMetaData}) {
        Zornizer inner = zorn::NewZornizer();
        for (const auto& [token, meta] : *table) {
            inner.ZornizeUint(token);
            write_metadata(inner, &meta);
        }
        z.ZornizePacked(&inner);
    }
    Zornizer locks = zorn::NewZornizer();
    for (const auto& [id, amounts] : Lockup) {
        locks.ZornizeBytes(id);
        write_amounts(locks, amounts);
    }
    z.ZornizePacked(&locks);
    Zornizer mandates = zorn::NewZornizer();
    for (const auto& [spender, tokens] : Mandate) {
        mandates.ZornizeBytes(spender);
        Zornizer per_token = zorn::NewZornizer();
        for (const auto& [token, m] : tokens) {
            per_token.ZornizeUint(token);
            // Amount and expiry get a pack of their own, so each token is followed by exactly one
            // element.
            Zornizer pair = zorn::NewZornizer();
            pair.ZornizeBigInt(&m.Amount);
            pair.ZornizeUint(m.ExpiresAt);
            per_token.ZornizePacked(&pair);
        }
        mandates.ZornizePacked(&per_token);
    }
    z.ZornizePacked(&mandates);
    return z.Packed();
}

tl::expected<AssetObject, zorn::Error> DecodeAssetObject(std::span<const uint8_t> bytes) {
    ULVO_TRY(d, open_pack(bytes));
    AssetObject o;
    ULVO_TRY(balance, read_amounts(*d));
    o.Balance = std::move(*balance);
    for (auto* table : {&o.TokenStaticMetaData, &o.TokenDynamicMetaData}) {
        ULVO_TRY(pack, d->DezornizePacked());
        while (!pack->Done()) {
            ULVO_TRY(token, pack->DezornizeUint64());
            ULVO_TRY(meta, read_metadata(*pack));
            (*table)[*token] = std::move(*meta);
        }
    }
    ULVO_TRY(locks, d->DezornizePacked());
    while (!locks->Done()) {
        ULVO_TRY(id, locks->DezornizeBytes32());
        ULVO_TRY(amounts, read_amounts(*locks));
        o.Lockup[*id] = std::move(*amounts);
    }
    ULVO_TRY(mandates, d->DezornizePacked());
    while (!mandates->Done()) {
        ULVO_TRY(spender, mandates->DezornizeBytes32());
        ULVO_TRY(per_token, mandates->DezornizePacked());
        // Outside AssetObject the name Mandate means the struct; inside it the member map of that
        // name hides the type.
        std::map<uint64_t, Mandate> tokens;
        while (!per_token->Done()) {
            ULVO_TRY(token, per_token->DezornizeUint64());
            ULVO_TRY(pair, per_token->DezornizePacked());
            ULVO_TRY(amount, read_amount(*pair));
            ULVO_TRY(expires, pair->DezornizeUint64());
            tokens[*token] = Mandate{std::move(*amount), *expires};
        }
        o.Mandate[*spender] = std::move(tokens);
    }
    return o;
}

// --- store --------------------------------------------------------------------------------

zorn::Buffer AssetStore::Encode() const {
    Zornizer z = zorn::NewZornizer();
    Zornizer descriptors = zorn::NewZornizer();
    // Each descriptor goes in as one element holding its own complete encoding, which
    // DecodeAssetStore hands unchanged to DecodeAssetDescriptor.
    for (const auto* a : sorted(assets)) {
        descriptors.ZornizeBytes(a->first);
        (void)descriptors.ZornizeAny(zorn::Any(a->second.Encode()));
    }
    z.ZornizePacked(&descriptors);
    Zornizer holdings = zorn::NewZornizer();
    for (const auto* owner : sorted(objects)) {
        holdings.ZornizeBytes(owner->first);
        Zornizer inner = zorn::NewZornizer();
        for (const auto* h : sorted(owner->second)) {
            inner.ZornizeBytes(h->first);
            (void)inner.ZornizeAny(zorn::Any(h->second.Encode()));
        }
        holdings.ZornizePacked(&inner);
    }
    z.ZornizePacked(&holdings);
    return z.Packed();
}

tl::expected<AssetStore, zorn::Error> DecodeAssetStore(std::span<const uint8_t> bytes) {
    ULVO_TRY(d, open_pack(bytes));
    AssetStore s;
    ULVO_TRY(descriptors, d->DezornizePacked());
    while (!descriptors->Done()) {
        ULVO_TRY(id, descriptors->DezornizeBytes32());
        ULVO_TRY(element, descriptors->DezornizeAny());
        ULVO_TRY(descriptor, DecodeAssetDescriptor(element->bytes()));
        s.assets[*id] = std::move(*descriptor);
    }
    ULVO_TRY(holdings, d->DezornizePacked());
    while (!holdings->Done()) {
        ULVO_TRY(owner, holdings->DezornizeBytes32());
        ULVO_TRY(inner, holdings->DezornizePacked());
        // One owner's holdings are gathered here and moved into the store once that owner's pack
        // has been read to its end.
        std::unordered_map<Bytes32, AssetObject, Bytes32Hash> table;
        while (!inner->Done()) {
            ULVO_TRY(id, inner->DezornizeBytes32());
            ULVO_TRY(element, inner->DezornizeAny());
            ULVO_TRY(object, DecodeAssetObject(element->bytes()));
            table[*id] = std::move(*object);
        }
        s.objects[*owner] = std::move(table);
    }
    return s;
}

#undef ULVO_TRY

} // namespace ulvo::runtime::asset
