#pragma once

// One lab environment's simulated ledger: users, logics, accounts, storage disks, asset
// holdings, access policies, events, the lab's memory store and the defaults of new
// interactions. A plain container: the engine locks it; reads are const and change nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/artifact/artifact.h"
#include "ulvo/engine/address.h"
#include "ulvo/engine/asset_store.h"
#include "ulvo/execute/call_result.h"
#include "ulvo/execute/interaction.h"
#include "ulvo/execute/records.h"
#include "ulvo/execute/run.h"
#include "ulvo/manifest/manifest.h"
#include "ulvo/protocol/ids.h"
#include "ulvo/protocol/records.h"
#include "ulvo/version/version.h"

namespace ulvo::engine {

using execute::MemoryDisk;
using protocol::LogicId;
using protocol::access_control::AccessPolicyData;
using protocol::interaction::Event;
using protocol::interaction::InteractionRequest;

template <class T> using Expected = tl::expected<T, std::string>;

// One zorn value: the zorn error's text.
template <class T> Expected<T> decode_zorn(zorn::ByteView bytes) {
    auto value = zorn::dezornize<T>(bytes);
    if (!value) {
        return tl::unexpected(value.error().to_string());
    }
    return std::move(*value);
}

// Hex digits without prefix, then one zorn value: the hex decoder's or the zorn error's text.
// The digits are read into the buffer kept across calls.
template <class T> Expected<T> decode_hex_zorn(std::string_view text) {
    auto bytes = decode_hex_digits_reused(text);
    if (!bytes) {
        return tl::unexpected(std::move(bytes.error()));
    }
    return decode_zorn<T>(*bytes);
}

enum class AccountKind : std::uint8_t { User = 0, Logic = 1 };

// "user" or "logic".
std::string_view to_string(AccountKind kind);

struct Account {
    // Slots written back from 0.3.2 and 0.4.0 runtimes: address hex, "0x" logic id hex and slot
    // hex, to the value's hex.
    std::unordered_map<std::string, std::string> storage;
    AccountKind kind = AccountKind::User;

    bool operator==(const Account&) const = default;
};

// The artifact of a logic's manifest bound to the logic's identifier, or the text of the error
// that building it met. It follows from the manifest and the identifier, so it is kept beside
// them but never stored, and any two compare equal.
struct LogicArtifact {
    // Empty until first asked for in a logic not made by `Logic::make`.
    mutable std::shared_ptr<const Expected<artifact::Artifact>> built;
    // The artifact's 0.6.0 form, built with it; empty where it could not be built.
    mutable std::shared_ptr<const Bytes> form060;

    bool operator==(const LogicArtifact&) const { return true; }
};

struct Logic {
    manifest::Manifest manifest;
    std::string logic_state;
    // The sender state the 0.3.2 or 0.4.0 runtime last returned with this logic, whoever sent
    // the call: the form snapshots keep. Each sender's own is in `sender_states`.
    std::string sender_state;
    std::unordered_map<Address, std::string> sender_states;
    std::optional<AssetDescriptor> asset_descriptor;
    bool deployed = false;
    LogicId logic_id;
    LogicArtifact built_artifact;

    // Not deployed, no states; an asset manifest gets an empty descriptor for its identifier.
    // The artifact is built here.
    static Logic make(const LogicId& logic_id, manifest::Manifest manifest);
    // Replaces the manifest and builds the artifact anew.
    void set_manifest(manifest::Manifest m);
    // The artifact bound to the logic's identifier, or the error's text.
    const Expected<artifact::Artifact>& artifact() const;
    // The same artifact as one a call can share; empty when it could not be built.
    std::shared_ptr<const artifact::Artifact> shared_artifact() const;
    // Its 0.6.0 form as a call sends it; empty when the artifact could not be built.
    std::shared_ptr<const Bytes> shared_form060() const;

    // The identifier inside the logic id: the logic's address everywhere in the environment.
    Address address() const;

    void set_logic_state(std::string text) { logic_state = std::move(text); }
    void set_sender_state(std::string text) { sender_state = std::move(text); }
    void set_sender_state(const Address& sender, std::string text) {
        sender_states.insert_or_assign(sender, text);
        sender_state = std::move(text);
    }
    void set_asset_descriptor(AssetDescriptor d) { asset_descriptor = std::move(d); }

    bool operator==(const Logic&) const = default;
};

// The root under which the 0.4.0 runtime keeps the slots of a sender state's own owner.
inline constexpr Array32 kSenderRoot040 = [] {
    Array32 r{};
    for (std::size_t i = 0; i < r.size(); ++i) {
        r[i] = static_cast<std::uint8_t>(i + 1);
    }
    return r;
}();

// The slots of a 0.4.0 sender state's own scope, none where it has none; its other scopes are
// the disks of the logics lent to the call that returned it.
Expected<std::unordered_map<Array32, Bytes, zorn::ByteArrayHash>>
own_slots_040(std::string_view state);

// The state record the 0.3.2 runtime returns.
struct StateDriver {
    Array32 address{};
    std::string logic_id;
    std::unordered_map<Array32, Bytes, zorn::ByteArrayHash> data;

    zorn::Result<void> read_zorn(zorn::ZornBuffer& buf);
    // Keys "_address", "_logic_id" and "data".
    static zorn::Result<StateDriver> try_from(const zorn::Document& doc);
};

using PolicyKey = std::pair<Address, Address>;

struct PolicyKeyHash {
    std::size_t operator()(const PolicyKey& k) const noexcept {
        return AddressHash{}(k.first) * 31 ^ AddressHash {}(k.second);
    }
};

using Holding = std::map<Address, std::optional<AssetObject>>;
using ParticipantList = std::vector<std::pair<Address, artifact::AccessLevel>>;

// The bridge's call, injected: the engine passes `execute::run`, tests a fake.
using RunFn = std::function<Expected<execute::RunResult>(
    const std::vector<execute::LogicWithDisk>&, const std::vector<execute::ActorWithDisk>&,
    const std::vector<execute::IxnWithHash>&, const std::optional<execute::AssetStore>&,
    const execute::AccessControl&)>;

class Environment {
public:
    std::unordered_map<std::string, Logic> logics;
    std::unordered_map<std::string, Address> users;
    std::unordered_map<Address, Account> accounts;
    std::vector<Event> events;
    std::string default_sender;
    std::unordered_map<Address, MemoryDisk> disks;
    std::unordered_map<Address, Holding> assets;
    std::unordered_map<std::string, std::string> memory;
    std::unordered_map<PolicyKey, AccessPolicyData, PolicyKeyHash> access_policies;
    std::uint64_t default_fuel = 100000;
    std::uint64_t default_volume = 100000;

    // Lookups.
    const Address* user(std::string_view name) const;
    const Logic* logic(std::string_view name) const;
    Logic* logic_mut(std::string_view name);
    const Logic* logic_by_id(const Array32& identifier) const;
    Logic* logic_by_id_mut(const Array32& identifier);
    // The stored disk, or a fresh one holding the address without slots (not stored).
    MemoryDisk disk(const Address& address) const;
    // The stored disk, or none.
    const MemoryDisk* stored_disk(const Address& address) const;
    const Holding* assets_by_user(const Address& holder) const;
    Holding* assets_by_user_mut(const Address& holder);
    // One optional prefix, then hex of exactly 32 bytes; no account is no error.
    Expected<const Account*> get_account_by_hex(std::string_view text) const;
    Account* get_mut_account_by_address(const Address& address);
    // Copies of the policies owned by the party the text resolves to.
    std::vector<AccessPolicyData> access_policies_by_target(std::string_view text) const;

    // Changes.
    void insert_user(std::string name, const Address& address);
    Expected<void> add_user(std::string name, const Address& address);
    std::optional<Address> remove_user(std::string_view name);
    void insert_logic(std::string name, Logic logic);
    Expected<void> add_logic(std::string name, Logic logic);
    std::optional<Logic> remove_logic(std::string_view name);
    void create_account(const Address& address, Account account);
    void set_disk(const Address& address, MemoryDisk disk);
    void set_assets(const Address& holder, Holding holding);
    void add_events(const std::vector<Event>& more);
    void set_memory(std::string name, std::string value);
    std::optional<std::string> remove_memory(std::string_view name);
    void set_default_sender(std::string name);
    Expected<void> set_access_policy(std::string_view owner, AccessPolicyData policy);
    bool delete_access_policy(std::string_view owner, std::string_view resource);
    void clear_users() { users.clear(); }
    void clear_logics() { logics.clear(); }
    void clear_accounts() { accounts.clear(); }
    void clear_disks() { disks.clear(); }
    void clear_assets() { assets.clear(); }
    void clear_events() { events.clear(); }
    void clear_memory() { memory.clear(); }
    void clear_access_policies() { access_policies.clear(); }

    // Resolution of the parties of interactions and policies.
    std::optional<Address> get_participant_addr(std::string_view text) const;
    Expected<Address> resolve_actor(std::string_view text) const;
    Expected<Address> resolve_sender(const std::optional<std::string>& sender) const;
    Expected<Address> resolve_user(std::string_view text) const;
    Expected<AccessPolicyData> access_policy(std::string_view owner,
                                             std::string_view resource) const;
    execute::ActorWithDisk actor_with_disk(const Address& address,
                                           const ParticipantList& participants) const;

    // Copies in other forms.
    std::unordered_map<std::string, protocol::Identifier> users_as_identifiers() const;
    std::unordered_map<std::string, protocol::logics::LogicManifestId>
    logics_as_manifest_ids() const;
    // Every policy as the runtime receives it; policies with invalid codes are left out.
    execute::AccessControl runtime_access_control() const;

    // What `execute` decoded on its way through a call that reached the runtime, for its caller
    // to use rather than decode again.
    struct Decoded {
        std::optional<zorn::Document> calldata;
        // The call results, when the result text is a call-result list.
        std::optional<std::vector<execute::CallResult>> results;
    };
    // One interaction through the bridge (or an asset creation); the result text of the call.
    // `decoded`, when given, is filled only when the call reached the runtime and succeeded.
    Expected<std::string> execute(execute::IxnKind kind, const InteractionRequest& request,
                                  const Array32& target, const RunFn& run,
                                  Decoded* decoded = nullptr);

    // Account storage from the states of 0.3.2 and 0.4.0 logics; nothing for later engines.
    // Each sender's slots go to that sender's own account.
    Expected<void> update_storage(std::string_view logic_name, Version version);
    // The slots the write-back stored for the owner and the logic in the owner's account.
    std::unordered_map<Array32, Bytes, zorn::ByteArrayHash>
    stored_slots(const Address& owner, const LogicId& logic) const;
    // Whether an account other than the logic's own holds slots of the logic.
    bool any_sender_slots(const Logic& logic) const;

    // The snapshot bytes of the whole environment.
    zorn::Bytes to_snapshot_bytes() const;
    // All or nothing: on failure the environment stays as it was.
    Expected<void> restore_from_snapshot_bytes(zorn::ByteView bytes);

private:
    Expected<std::string> create_asset(const InteractionRequest& request, const Logic& logic);
};

// The call results of a result text: hex (no prefix) of a zorn list; none for any other text.
std::optional<std::vector<execute::CallResult>> call_results(std::string_view text);
// True for hex of a zorn call-result list in which some call carries an exception.
bool is_error(std::string_view result);

} // namespace ulvo::engine
