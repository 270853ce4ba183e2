/*
 * Runs each asset operation on the engine held in ops_ and pairs its outcome with the effort it
 * cost. A method wraps one ops_ call in a lambda and passes it to answer, which lends it a fresh
 * EffortCount; the operation reports a code and size to that payer, and the resulting price
 * travels back beside the value or error. The methods add no checks of their own, so any test of
 * access, balance or key is left to ops_. The store and clock in ops_ last from call to call,
 * while an effort count lives for one call.
 */
#include "ulvo/runtime/v071/asset/engine.h"

#include "ulvo/runtime/v071/effort/effort.h"

namespace ulvo::runtime::v071 {

namespace {

using Bytes = AssetEngine::Bytes;

// Takes an operation's effort from the asset effort table; an operation prices itself once.
class EffortCount final : public asset::Payer {
public:
    // Stays zero when an operation returns before asking for a price, or when the table gives an
    // error instead of one.
    uint64_t effort = 0;

    // A pricing error goes back to the operation that asked, and the count keeps its earlier
    // value.
    tl::expected<void, Error> Effort(uint8_t code, uint64_t size) override {
        auto e = AssetEffort(code, size);
        if (!e) {
            return tl::unexpected(std::move(e.error()));
        }
        // Assigned, not added: prices of 300 and then 200 would leave 200, not 500. An operation
        // therefore has to report its full size in a single call.
        effort = *e;
        return {};
    }
};

// Callers name T themselves, because it fixes the answer's value type, while F is deduced from the
// lambda. The payer is local to this call, so an operation must not keep a reference to it.
template <class T, class F> AssetAnswer<T> answer(F&& op) {
    EffortCount p;
    // The operation has to finish before the effort is read, since it fills p while running. The
    // effort is returned on failure too: an operation priced at 300 that then fails answers with
    // its error and 300.
    auto r = op(p);
    return {std::move(r), p.effort};
}

} // namespace

AssetAnswer<void> LocalAssetEngine::Approve(const Bytes32& assetID, uint64_t tokenID,
                                            const Bytes32& operatorID, const Bytes32& beneficiaryID,
                                            const Amount& amount, uint64_t expiresAt, Access acl) {
    // Capturing by reference works here and in the methods below because answer runs the lambda
    // before the method returns, while the arguments are still alive.
    return answer<void>([&](EffortCount& p) {
        return ops_.Approve(p, assetID, tokenID, operatorID, beneficiaryID, amount, expiresAt, acl);
    });
}

// Queries take the same route as changes, so a read also carries its effort back to the caller.
AssetAnswer<Amount> LocalAssetEngine::BalanceOf(const Bytes32& assetID, uint64_t tokenID,
                                                const Bytes32& address, Access acl) {
    return answer<Amount>(
        [&](EffortCount& p) { return ops_.BalanceOf(p, assetID, tokenID, address, acl); });
}

AssetAnswer<void> LocalAssetEngine::Burn(const Bytes32& assetID, uint64_t tokenID,
                                         const Bytes32& operatorID, const Amount& amount,
                                         Access acl) {
    return answer<void>(
        [&](EffortCount& p) { return ops_.Burn(p, assetID, tokenID, operatorID, amount, acl); });
}

AssetAnswer<Amount> LocalAssetEngine::CirculatingSupply(const Bytes32& assetID, Access acl) {
    return answer<Amount>([&](EffortCount& p) { return ops_.CirculatingSupply(p, assetID, acl); });
}

AssetAnswer<Bytes32> LocalAssetEngine::Creator(const Bytes32& assetID, Access acl) {
    return answer<Bytes32>([&](EffortCount& p) { return ops_.Creator(p, assetID, acl); });
}

AssetAnswer<uint8_t> LocalAssetEngine::Decimals(const Bytes32& assetID, Access acl) {
    return answer<uint8_t>([&](EffortCount& p) { return ops_.Decimals(p, assetID, acl); });
}

AssetAnswer<bool> LocalAssetEngine::EnableEvents(const Bytes32& assetID, Access acl) {
    return answer<bool>([&](EffortCount& p) { return ops_.EnableEvents(p, assetID, acl); });
}

AssetAnswer<Bytes> LocalAssetEngine::GetDynamicMetaData(const Bytes32& assetID,
                                                        const std::string& key, Access acl) {
    // The flag after the payer picks the metadata set: true for dynamic, false for static. Both
    // public getters end in the same ops_ call, so a wrong flag compiles and addresses the other
    // set.
    return answer<Bytes>(
        [&](EffortCount& p) { return ops_.GetMetaData(p, true, assetID, key, acl); });
}

AssetAnswer<Bytes> LocalAssetEngine::GetDynamicTokenMetaData(const Bytes32& assetID,
                                                             const Bytes32& operatorID,
                                                             uint64_t tokenID,
                                                             const std::string& key, Access acl) {
    // Again true means dynamic. The operator goes before the token here, unlike in Approve or
    // Transfer, and ops_ expects that same order.
    return answer<Bytes>([&](EffortCount& p) {
        return ops_.GetTokenMetaData(p, true, assetID, operatorID, tokenID, key, acl);
    });
}

AssetAnswer<Bytes> LocalAssetEngine::GetStaticMetaData(const Bytes32& assetID,
                                                       const std::string& key, Access acl) {
    return answer<Bytes>(
        [&](EffortCount& p) { return ops_.GetMetaData(p, false, assetID, key, acl); });
}

AssetAnswer<Bytes> LocalAssetEngine::GetStaticTokenMetaData(const Bytes32& assetID,
                                                            const Bytes32& operatorID,
                                                            uint64_t tokenID,
                                                            const std::string& key, Access acl) {
    // Differs from the dynamic token getter only in the false flag, so a change to one argument
    // list belongs in both.
    return answer<Bytes>([&](EffortCount& p) {
        return ops_.GetTokenMetaData(p, false, assetID, operatorID, tokenID, key, acl);
    });
}

AssetAnswer<void> LocalAssetEngine::Lockup(const Bytes32& assetID, uint64_t tokenID,
                                           const Bytes32& operatorID, const Bytes32& beneficiaryID,
                                           const Amount& amount, Access acl) {
    return answer<void>([&](EffortCount& p) {
        return ops_.Lockup(p, assetID, tokenID, operatorID, beneficiaryID, amount, acl);
    });
}

AssetAnswer<Bytes32> LocalAssetEngine::Manager(const Bytes32& assetID, Access acl) {
    return answer<Bytes32>([&](EffortCount& p) { return ops_.Manager(p, assetID, acl); });
}

AssetAnswer<Amount> LocalAssetEngine::MaxSupply(const Bytes32& assetID, Access acl) {
    return answer<Amount>([&](EffortCount& p) { return ops_.MaxSupply(p, assetID, acl); });
}

AssetAnswer<void> LocalAssetEngine::Mint(const Bytes32& assetID, uint64_t tokenID,
                                         const Bytes32& operatorID, const Bytes32& beneficiaryID,
                                         const Amount& amount,
                                         const std::optional<Metadata>& metadata, Access acl) {
    // The metadata is forwarded as the optional itself, so ops_ can tell absent metadata from
    // metadata that is present but empty.
    return answer<void>([&](EffortCount& p) {
        return ops_.Mint(p, assetID, tokenID, operatorID, beneficiaryID, amount, metadata, acl);
    });
}

AssetAnswer<void> LocalAssetEngine::Release(const Bytes32& assetID, uint64_t tokenID,
                                            const Bytes32& operatorID, const Bytes32& benefactorID,
                                            const Bytes32& beneficiaryID, const Amount& amount,
                                            Access acl) {
    // Operator, benefactor and beneficiary share one type, so the compiler would not notice two of
    // them swapped; the order here must match the one in ops_.
    return answer<void>([&](EffortCount& p) {
        return ops_.Release(p, assetID, tokenID, operatorID, benefactorID, beneficiaryID, amount,
                            acl);
    });
}

AssetAnswer<void> LocalAssetEngine::Revoke(const Bytes32& assetID, uint64_t tokenID,
                                           const Bytes32& operatorID, const Bytes32& beneficiaryID,
                                           Access acl) {
    return answer<void>([&](EffortCount& p) {
        return ops_.Revoke(p, assetID, tokenID, operatorID, beneficiaryID, acl);
    });
}

AssetAnswer<void> LocalAssetEngine::SetDynamicMetaData(const Bytes32& assetID,
                                                       const Bytes32& operatorID,
                                                       const std::string& key, const Bytes& val,
                                                       Access acl) {
    // Writes use the same flag convention as reads, so a value set with true is looked up with
    // true.
    return answer<void>([&](EffortCount& p) {
        return ops_.SetMetaData(p, true, assetID, operatorID, key, val, acl);
    });
}

AssetAnswer<void> LocalAssetEngine::SetDynamicTokenMetaData(const Bytes32& assetID,
                                                            const Bytes32& operatorID,
                                                            uint64_t tokenID,
                                                            const std::string& key,
                                                            const Bytes& val, Access acl) {
    // The flag, operator, token and key together address the entry, and val is the raw byte
    // content, passed on without any conversion here.
    return answer<void>([&](EffortCount& p) {
        return ops_.SetTokenMetaData(p, true, assetID, operatorID, tokenID, key, val, acl);
    });
}

AssetAnswer<void> LocalAssetEngine::SetStaticMetaData(const Bytes32& assetID,
                                                      const Bytes32& operatorID,
                                                      const std::string& key, const Bytes& val,
                                                      Access acl) {
    // The static setter does not test whether the key is already taken; it only selects the static
    // set, and an error from ops_ comes back in the answer's result.
    return answer<void>([&](EffortCount& p) {
        return ops_.SetMetaData(p, false, assetID, operatorID, key, val, acl);
    });
}

AssetAnswer<void> LocalAssetEngine::SetStaticTokenMetaData(const Bytes32& assetID,
                                                           const Bytes32& operatorID,
                                                           uint64_t tokenID, const std::string& key,
                                                           const Bytes& val, Access acl) {
    // Static counterpart of the dynamic token setter: the same arguments in the same order, with
    // only the flag changed.
    return answer<void>([&](EffortCount& p) {
        return ops_.SetTokenMetaData(p, false, assetID, operatorID, tokenID, key, val, acl);
    });
}

AssetAnswer<std::string> LocalAssetEngine::Symbol(const Bytes32& assetID, Access acl) {
    return answer<std::string>([&](EffortCount& p) { return ops_.Symbol(p, assetID, acl); });
}

AssetAnswer<void> LocalAssetEngine::Transfer(const Bytes32& assetID, uint64_t tokenID,
                                             const Bytes32& operatorID, const Bytes32& benefactorID,
                                             const Bytes32& beneficiaryID, const Amount& amount,
                                             Access acl) {
    return answer<void>([&](EffortCount& p) {
        return ops_.Transfer(p, assetID, tokenID, operatorID, benefactorID, beneficiaryID, amount,
                             acl);
    });
}

// Goes through the copy constructor, so the copy takes all of ops_, the clock as well as the
// store. The concrete type is built here because a caller holding only the interface cannot name
// it.
std::unique_ptr<AssetEngine> LocalAssetEngine::Clone() const {
    return std::make_unique<LocalAssetEngine>(*this);
}

// Bytes that do not decode yield the reader's error and no engine, so a caller never receives a
// partly filled store.
tl::expected<LocalAssetEngine, zorn::Error> DecodeAssetEngine(std::span<const uint8_t> bytes) {
    auto s = asset::DecodeAssetStore(bytes);
    if (!s) {
        return tl::unexpected(std::move(s.error()));
    }
    // Only the store comes from the bytes. The clock keeps its default, so the host has to call
    // SetClock on the result, which a Clone does not need.
    return LocalAssetEngine(std::move(*s));
}

} // namespace ulvo::runtime::v071
