/*
 * Backs one entry-point call with an access check, a volume meter and a signature check against
 * fixed byte patterns. The call context owns the meters and the policies, so totals and balances
 * build up over all the interactions that share it. Volume is judged on net growth across all
 * storage, while balances are kept per storage and payer.
 */
#include "ulvo/runtime/entry/host080.h"

#include <algorithm>
#include <array>

namespace ulvo::runtime::entry {

namespace {

// Bytes count up from the seed: filled<32>(0xc0) runs from 0xc0 to 0xdf.
template <std::size_t N> constexpr std::array<uint8_t, N> filled(uint8_t seed) {
    std::array<uint8_t, N> a{};
    for (std::size_t i = 0; i < N; ++i) {
        a[i] = static_cast<uint8_t>(seed + i);
    }
    return a;
}

constexpr auto kMessage = filled<48>(0x10);
constexpr auto kSignature = filled<73>(0x60);
constexpr auto kKey = filled<32>(0xc0);

// The sizes must be compared first, since this form of std::equal reads as many bytes from b as a
// holds.
bool same(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace

std::span<const uint8_t> mock_message() {
    return kMessage;
}
std::span<const uint8_t> mock_signature() {
    return kSignature;
}
std::span<const uint8_t> mock_key() {
    return kKey;
}

bool CallerConstraint::admits(const Bytes32& id) const {
    return Kind == 0 || std::find(Set.begin(), Set.end(), id) != Set.end();
}

tl::expected<bool, Error> AccessControlImpl::AccessAllowed(int64_t action, int64_t resource_type,
                                                           const Bytes32& resource,
                                                           const Bytes32& caller,
                                                           const Bytes32& origin,
                                                           const Bytes32& owner) {
    // Ownership by either the caller or the origin settles the matter before any policy is looked
    // up.
    if (caller == owner || origin == owner) {
        return true;
    }
    if (resource_type != 1) {
        return false;
    }
    auto of_owner = policy.find(owner);
    if (of_owner == policy.end()) {
        return false;
    }
    auto it = of_owner->second.find(resource);
    if (it == of_owner->second.end()) {
        return false;
    }
    const AccessPolicy& p = it->second;
    // The policy must itself name the resource it is filed under, and it grants just one action; a
    // default-made policy has type 0 and grants nothing.
    if (p.AccessAction != action || p.ResourceType != 1 || p.ResourceID != resource) {
        return false;
    }
    // The caller is checked against its set only when the set is in force.
    if (p.Callers.Kind != 0 && !p.Callers.admits(caller)) {
        return false;
    }
    return p.Origins.admits(origin);
}

tl::expected<void, Error> StorageMeterImpl::AddBytes(const Bytes32& storage, const Bytes32& payer,
                                                     uint64_t n) {
    // The new total may pass 2^64; then it is surely beyond any limit.
    const uint64_t total = totalAdded + n;
    // Removals may exceed additions, so the order is tested before the unsigned subtraction. With
    // limit 100, 120 added and 50 removed, adding 30 gives 150 - 50 = 100 and passes; 31 is
    // refused. A refusal leaves totals and balances untouched.
    if (total < totalAdded || (totalRemoved < total && total - totalRemoved > totalLimit)) {
        return tl::unexpected(Error("volume limit exceeded"));
    }
    account(storage, payer).added += n;
    totalAdded = total;
    return {};
}

tl::expected<void, Error> StorageMeterImpl::RemoveBytes(const Bytes32& storage,
                                                        const Bytes32& payer, uint64_t n) {
    account(storage, payer).removed += n;
    totalRemoved += n;
    return {};
}

tl::expected<StorageMeterImpl::Balance, Error>
StorageMeterImpl::StorageResult(const Bytes32& storage, const Bytes32& payer) const {
    return account(storage, payer);
}

StorageMeterImpl::Balance& StorageMeterImpl::find(const Bytes32& storage,
                                                  const Bytes32& payer) const {
    // Indexing creates missing entries, even for a mere query. The pointer and both keys must
    // change together, because account() trusts the pointer when the keys match.
    last_ = &data_[storage][payer];
    lastStorage_ = storage;
    lastPayer_ = payer;
    return *last_;
}

// effort_ is built from meter_, so meter_ must stay declared before it in the class.
CallContextImpl::CallContextImpl(uint64_t effort_limit, uint64_t volume_limit, PolicyMap policies)
    : meter_(NewMeter({SetEffortLimit(effort_limit)})), effort_(meter_), volume_(volume_limit) {
    access_.policy = std::move(policies);
}

tl::expected<bool, Error>
MockCryptography050::AuthenticateSignature(std::span<const uint8_t> message,
                                           std::span<const uint8_t> signature,
                                           std::span<const uint8_t> key) {
    return same(signature, kSignature) && same(message, kMessage) && same(key, kKey);
}

} // namespace ulvo::runtime::entry
