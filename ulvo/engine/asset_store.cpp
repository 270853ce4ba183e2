#include "ulvo/engine/asset_store.h"

#include "support/hex.h"
#include "ulvo/engine/document_form.h"

namespace ulvo::engine {

namespace {

std::string hex_text(const Array32& a) {
    return "0x" + velk::support::to_hex(a);
}

std::string debug_meta(const MetaData& m) {
    std::string out = "MetaData({";
    bool first = true;
    for (const auto& [k, v] : m) {
        out += (first ? "\"" : ", \"") + k + "\": 0x" + velk::support::to_hex(v);
        first = false;
    }
    return out + "})";
}

std::string debug_balance(const TokenBalance& b) {
    std::string out = "TokenBalance({";
    bool first = true;
    for (const auto& [token, amount] : b) {
        out += (first ? "" : ", ") + std::to_string(token) + ": " + amount.to_string();
        first = false;
    }
    return out + "})";
}

template <class K, class V, class KeyText, class ValueText>
std::string debug_map(const std::map<K, V>& m, KeyText key_text, ValueText value_text) {
    std::string out = "{";
    bool first = true;
    for (const auto& [k, v] : m) {
        out += (first ? "" : ", ") + key_text(k) + ": " + value_text(v);
        first = false;
    }
    return out + "}";
}

std::string token_text(std::uint64_t t) {
    return std::to_string(t);
}

std::string optional_meta(const std::optional<MetaData>& m) {
    return m ? "Some(" + debug_meta(*m) + ")" : "None";
}

} // namespace

void Mandate::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, amount, expires_at);
}

zorn::Result<void> Mandate::read_zorn(zorn::ZornBuffer& buf) {
    return zorn::read_record_into(buf, amount, expires_at);
}

zorn::Result<Mandate> Mandate::try_from(const zorn::Document& doc) {
    return record_from<Mandate>(
        [&](Mandate& r) { return read_document(doc, MEMBER(r, amount), MEMBER(r, expires_at)); });
}

std::string Mandate::debug() const {
    return "Mandate { amount: " + amount.to_string() +
           ", expires_at: " + std::to_string(expires_at) + " }";
}

AssetDescriptor AssetDescriptor::make(const Array32& asset_id) {
    AssetDescriptor d;
    d.asset_id = asset_id;
    return d;
}

void AssetDescriptor::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, asset_id, symbol, decimals, manager, creator, max_supply,
                       circulating_supply, static_metadata, dynamic_metadata, enable_events);
}

zorn::Result<void> AssetDescriptor::read_zorn(zorn::ZornBuffer& buf) {
    return zorn::read_record_into(buf, asset_id, symbol, decimals, manager, creator, max_supply,
                                  circulating_supply, static_metadata, dynamic_metadata,
                                  enable_events);
}

zorn::Result<AssetDescriptor> AssetDescriptor::try_from(const zorn::Document& doc) {
    return record_from<AssetDescriptor>([&](AssetDescriptor& r) {
        return read_document(doc, MEMBER(r, asset_id), MEMBER(r, symbol), MEMBER(r, decimals),
                             MEMBER(r, manager), MEMBER(r, creator), MEMBER(r, max_supply),
                             MEMBER(r, circulating_supply), MEMBER(r, static_metadata),
                             MEMBER(r, dynamic_metadata), MEMBER(r, enable_events));
    });
}

std::string AssetDescriptor::debug() const {
    return "AssetDescriptor { asset_id: " + hex_text(asset_id) + ", symbol: \"" + symbol +
           "\", decimals: " + std::to_string(decimals) + ", manager: " + hex_text(manager) +
           ", creator: " + hex_text(creator) + ", max_supply: " + max_supply.to_string() +
           ", circulating_supply: " + circulating_supply.to_string() +
           ", static_metadata: " + debug_meta(static_metadata) +
           ", dynamic_metadata: " + debug_meta(dynamic_metadata) +
           ", enable_events: " + (enable_events ? "true" : "false") + " }";
}

void AssetObject::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, balance, token_static_metadata, token_dynamic_metadata, lockup,
                       mandate);
}

zorn::Result<void> AssetObject::read_zorn(zorn::ZornBuffer& buf) {
    return zorn::read_record_into(buf, balance, token_static_metadata, token_dynamic_metadata,
                                  lockup, mandate);
}

zorn::Result<AssetObject> AssetObject::try_from(const zorn::Document& doc) {
    return record_from<AssetObject>([&](AssetObject& r) {
        return read_document(doc, MEMBER(r, balance), MEMBER(r, token_static_metadata),
                             MEMBER(r, token_dynamic_metadata), MEMBER(r, lockup),
                             MEMBER(r, mandate));
    });
}

std::string AssetObject::debug() const {
    auto mandates = [](const TokenMandate& m) {
        return "TokenMandate(" +
               debug_map(m, token_text, [](const Mandate& x) { return x.debug(); }) + ")";
    };
    return "AssetObject { balance: " + debug_balance(balance) + ", token_static_metadata: " +
           debug_map(token_static_metadata, token_text, optional_meta) +
           ", token_dynamic_metadata: " +
           debug_map(token_dynamic_metadata, token_text, optional_meta) +
           ", lockup: " + debug_map(lockup, hex_text, debug_balance) +
           ", mandate: " + debug_map(mandate, hex_text, mandates) + " }";
}

void AssetStore::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, assets, objects);
}

zorn::Result<void> AssetStore::read_zorn(zorn::ZornBuffer& buf) {
    return zorn::read_record_into(buf, assets, objects);
}

zorn::Result<AssetStore> AssetStore::try_from(const zorn::Document& doc) {
    return record_from<AssetStore>(
        [&](AssetStore& r) { return read_document(doc, MEMBER(r, assets), MEMBER(r, objects)); });
}

std::string AssetStore::debug() const {
    auto holding = [](const AssetHolding& h) {
        return debug_map(h, hex_text, [](const std::optional<AssetObject>& o) {
            return o ? "Some(" + o->debug() + ")" : std::string("None");
        });
    };
    return "AssetStore { assets: " +
           debug_map(assets, hex_text, [](const AssetDescriptor& d) { return d.debug(); }) +
           ", objects: " + debug_map(objects, hex_text, holding) + " }";
}

} // namespace ulvo::engine
