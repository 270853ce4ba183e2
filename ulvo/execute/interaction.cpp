/*
 * Encodes interactions as zorn records and documents, computes their hash and maps kinds to and
 * from text. An Ixn is hashed once when IxnWithHash::from copies it, and IxnWithHash040::from then
 * carries that hash over while dropping the volume limit. The three document forms share
 * ixn_document, where a null pointer leaves the entry out.
 */
#include "ulvo/execute/interaction.h"

#include <array>

#include "support/digest.h"

namespace ulvo::execute {

namespace {

struct KindName {
    IxnKind kind;
    std::string_view text;
    std::string_view debug;
};
// Entries must stand in the order of the enum values, because to_string and debug_name index by
// value: Enlist is 2 and finds the third row. The `text` column is also what the codec writes for
// a kind, so changing it changes the encoding and every hash over it.
constexpr std::array<KindName, 4> kKinds{{{IxnKind::Invoke, "invoke", "Invoke"},
                                          {IxnKind::Deploy, "deploy", "Deploy"},
                                          {IxnKind::Enlist, "enlist", "Enlist"},
                                          {IxnKind::CreateAsset, "create_asset", "CreateAsset"}}};

// Each field's standalone encoding under its name; no volume limit for the older form, no
// hash for the plain interaction.
zorn::Document ixn_document(IxnKind kind, std::uint64_t price, std::uint64_t limit,
                            const std::uint64_t* volume, const std::string& callsite,
                            const zorn::Document& calldata, const zorn::Array32* hash) {
    zorn::Document::Map m;
    m["kind"] = zorn::zornize(kind);
    m["fuel_price"] = zorn::zornize(price);
    m["fuel_limit"] = zorn::zornize(limit);
    if (volume != nullptr) {
        m["volume_limit"] = zorn::zornize(*volume);
    }
    m["callsite"] = zorn::zornize(callsite);
    m["calldata"] = zorn::zornize(calldata);
    if (hash != nullptr) {
        m["hash"] = zorn::zornize(*hash);
    }
    return zorn::Document(std::move(m));
}

} // namespace

std::string_view to_string(IxnKind k) {
    // The index is not range checked, so `k` must be one of the four enumerators.
    return kKinds[static_cast<std::size_t>(k)].text;
}

std::string_view debug_name(IxnKind k) {
    return kKinds[static_cast<std::size_t>(k)].debug;
}

tl::expected<IxnKind, std::string> ixn_kind_try_from(std::string_view text) {
    for (const KindName& k : kKinds) {
        // Compares with the lower-case text only: "create_asset" matches, "CreateAsset" does not.
        if (k.text == text) {
            return k.kind;
        }
    }
    return tl::unexpected(std::string("invalid interaction kind"));
}

void Ixn::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, kind, fuel_price, fuel_limit, volume_limit, callsite, calldata);
}

zorn::Document Ixn::to_document() const {
    return ixn_document(kind, fuel_price, fuel_limit, &volume_limit, callsite, calldata, nullptr);
}

zorn::Array32 Ixn::hash() const {
    // The input is the record from Ixn::write, so its field order and the volume limit both affect
    // the hash.
    return velk::support::blake2b_256(zorn::zornize(*this));
}

IxnWithHash IxnWithHash::from(const Ixn& ixn) {
    // The hash is a stored copy; changing another field afterwards does not update it.
    return {ixn.kind,     ixn.fuel_price, ixn.fuel_limit, ixn.volume_limit,
            ixn.callsite, ixn.calldata,   ixn.hash()};
}

void IxnWithHash::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, kind, fuel_price, fuel_limit, volume_limit, callsite, calldata, hash);
}

zorn::Document IxnWithHash::to_document() const {
    return ixn_document(kind, fuel_price, fuel_limit, &volume_limit, callsite, calldata, &hash);
}

std::string IxnWithHash::debug_string() const {
    std::string out = "IxnWithHash { kind: ";
    out += debug_name(kind);
    out += ", fuel_price: " + std::to_string(fuel_price);
    out += ", fuel_limit: " + std::to_string(fuel_limit);
    out += ", volume_limit: " + std::to_string(volume_limit);
    out += ", callsite: \"" + callsite + "\"";
    out += ", calldata: " + calldata.debug_string();
    out += ", hash: [";
    for (std::size_t i = 0; i < hash.size(); ++i) {
        // Bytes print as decimal numbers: 0x0a then 0xff gives "10, 255".
        out += (i ? ", " : "") + std::to_string(hash[i]);
    }
    out += "] }";
    return out;
}

IxnWithHash040 IxnWithHash040::from(const IxnWithHash& ixn) {
    // The hash is copied because it cannot be computed again from this form, which has no volume
    // limit.
    return {ixn.kind, ixn.fuel_price, ixn.fuel_limit, ixn.callsite, ixn.calldata, ixn.hash};
}

void IxnWithHash040::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, kind, fuel_price, fuel_limit, callsite, calldata, hash);
}

zorn::Document IxnWithHash040::to_document() const {
    return ixn_document(kind, fuel_price, fuel_limit, nullptr, callsite, calldata, &hash);
}

} // namespace ulvo::execute
