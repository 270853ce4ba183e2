/*
 * Turns the text that names a party into an address and keeps the environment's maps in step with
 * it. Names lead through `users` or `logics` to an address, and that address is the key to
 * accounts, disks, holdings and policies. Lookups hand out pointers into the maps, with null for
 * no entry, while the resolving methods return copies or an error text. Each logic also carries an
 * artifact derived from its manifest and identifier, rebuilt whenever the manifest is set through
 * `set_manifest`. Nothing here takes a lock, so callers must hold the environment's lock for as
 * long as they use a returned pointer.
 */
#include "ulvo/engine/environment.h"

#include <cstring>

#include "ulvo/engine/message.h"

namespace ulvo::engine {

using artifact::AccessLevel;

std::string_view to_string(AccountKind kind) {
    return kind == AccountKind::User ? "user" : "logic";
}

// The identifier has to be in place before `set_manifest`, because building the artifact binds it
// to that identifier. The manifest's kind is read first, since the manifest is then moved away.
Logic Logic::make(const LogicId& logic_id, manifest::Manifest manifest) {
    Logic l;
    l.logic_id = logic_id;
    if (manifest.kind == manifest::ManifestKind::Asset) {
        l.asset_descriptor = AssetDescriptor::make(logic_id.identifier().bytes);
    }
    l.set_manifest(std::move(manifest));
    return l;
}

namespace {
// Writes through the mutable fields of `into`, which lets the const `artifact` fill them on
// demand. Failure is stored as a value too, so a manifest that cannot be built is not tried again
// on each call.
void build_artifact(const Logic& l, const LogicArtifact& into) {
    auto art = artifact::Artifact::try_from(l.manifest);
    if (!art) {
        into.built = std::make_shared<const Expected<artifact::Artifact>>(
            tl::unexpected(art.error().message()));
        // Drops the form of an earlier manifest, so a failed rebuild cannot leave it beside the
        // new error.
        into.form060 = nullptr;
        return;
    }
    auto bound = std::make_shared<const Expected<artifact::Artifact>>(
        art->with_logic_id(l.logic_id.identifier().bytes));
    // The form is made while `bound` still owns the artifact; the next line moves it away. The
    // first star goes through the shared pointer, the second through the expected value.
    into.form060 = std::make_shared<const Bytes>(execute::artifact_form060(**bound));
    into.built = std::move(bound);
}
} // namespace

// Replace a manifest through this method: assigning the field directly, or changing `logic_id`
// later, leaves the built artifact describing the old values. The asset descriptor is not touched.
void Logic::set_manifest(manifest::Manifest m) {
    manifest = std::move(m);
    build_artifact(*this, built_artifact);
}

// A logic filled field by field has no artifact yet and gets it at the first call. The reference
// points into the object held by `built_artifact`, so a caller that must outlast a later
// `set_manifest` should take `shared_artifact` instead.
const Expected<artifact::Artifact>& Logic::artifact() const {
    if (!built_artifact.built) {
        build_artifact(*this, built_artifact);
    }
    return *built_artifact.built;
}

std::shared_ptr<const artifact::Artifact> Logic::shared_artifact() const {
    const auto& art = artifact();
    if (!art) {
        return nullptr;
    }
    // The pointer aims at the artifact inside the expected value but shares ownership of the
    // whole, so a running call keeps its artifact even when the manifest is replaced meanwhile.
    return {built_artifact.built, &*art};
}

std::shared_ptr<const Bytes> Logic::shared_form060() const {
    // Called only for its effect of building both forms when neither exists yet.
    artifact();
    return built_artifact.form060;
}

Address Logic::address() const {
    return Address(logic_id.identifier().bytes);
}

zorn::Result<void> StateDriver::read_zorn(zorn::ZornBuffer& buf) {
    return zorn::read_record_into(buf, address, logic_id, data);
}

// All three keys are required; the first one that fails, in the order read, gives the error, and
// no partly filled record gets out.
zorn::Result<StateDriver> StateDriver::try_from(const zorn::Document& doc) {
    StateDriver s;
    auto address = doc.get<Array32>("_address");
    if (!address) {
        return zorn::fail(std::move(address.error()));
    }
    auto logic_id = doc.get<std::string>("_logic_id");
    if (!logic_id) {
        return zorn::fail(std::move(logic_id.error()));
    }
    auto data = doc.get<decltype(s.data)>("data");
    if (!data) {
        return zorn::fail(std::move(data.error()));
    }
    s.address = *address;
    s.logic_id = std::move(*logic_id);
    s.data = std::move(*data);
    return s;
}

// ---- Lookups -----------------------------------------------------------------------------

namespace {

// A const map yields a pointer to const, so one helper serves both kinds of lookup. The pointer
// survives inserts of other names, but not the removal of its own entry.
template <class Map> auto* find_in(Map& map, std::string_view key) {
    auto it = map.find(std::string(key));
    return it == map.end() ? nullptr : &it->second;
}

} // namespace

const Address* Environment::user(std::string_view name) const {
    return find_in(users, name);
}

const Logic* Environment::logic(std::string_view name) const {
    return find_in(logics, name);
}

Logic* Environment::logic_mut(std::string_view name) {
    return find_in(logics, name);
}

// Scans every logic, as the map is keyed by name. The 32 identifier bytes start at offset 3 of the
// logic id, so bytes 3 to 34 are compared and the first three play no part.
const Logic* Environment::logic_by_id(const Array32& identifier) const {
    for (const auto& [name, l] : logics) {
        if (std::memcmp(l.logic_id.bytes.data() + 3, identifier.data(), 32) == 0) {
            return &l;
        }
    }
    return nullptr;
}

Logic* Environment::logic_by_id_mut(const Array32& identifier) {
    // The const was only added by `as_const` to an object that is not const here, so it may be
    // cast off again.
    return const_cast<Logic*>(std::as_const(*this).logic_by_id(identifier));
}

MemoryDisk Environment::disk(const Address& address) const {
    const MemoryDisk* stored = stored_disk(address);
    // The caller gets a copy either way; changes to it reach the environment only when stored, as
    // `set_disk` does.
    return stored != nullptr ? *stored : MemoryDisk::make(address.bytes);
}

const MemoryDisk* Environment::stored_disk(const Address& address) const {
    auto it = disks.find(address);
    return it != disks.end() ? &it->second : nullptr;
}

const Holding* Environment::assets_by_user(const Address& holder) const {
    auto it = assets.find(holder);
    return it == assets.end() ? nullptr : &it->second;
}

Holding* Environment::assets_by_user_mut(const Address& holder) {
    auto it = assets.find(holder);
    return it == assets.end() ? nullptr : &it->second;
}

Expected<const Account*> Environment::get_account_by_hex(std::string_view text) const {
    auto bytes = decode_hex_digits(strip_0x(text));
    if (!bytes) {
        return tl::unexpected(std::move(bytes.error()));
    }
    // Checked before the copy below, which reads exactly 32 bytes: 64 digits pass, while 62 digits
    // decode to 31 bytes and are refused.
    if (bytes->size() != 32) {
        return tl::unexpected(std::string(texts::expected_32_bytes));
    }
    Address a;
    std::memcpy(a.bytes.data(), bytes->data(), 32);
    auto it = accounts.find(a);
    // Three outcomes: an error for malformed text, a null pointer for a well-formed address
    // without an account, and the account. Callers must test both the expected value and the
    // pointer.
    return it == accounts.end() ? nullptr : &it->second;
}

Account* Environment::get_mut_account_by_address(const Address& address) {
    auto it = accounts.find(address);
    return it == accounts.end() ? nullptr : &it->second;
}

std::vector<AccessPolicyData> Environment::access_policies_by_target(std::string_view text) const {
    std::vector<AccessPolicyData> out;
    const auto owner = get_participant_addr(text);
    if (!owner) {
        return out;
    }
    for (const auto& [key, policy] : access_policies) {
        // The first half of the key is the owner, so the text names who granted the policies, not
        // the resource they cover. An unresolved text gives an empty list, not an error.
        if (key.first == *owner) {
            out.push_back(policy);
        }
    }
    return out;
}

// ---- Changes -----------------------------------------------------------------------------

void Environment::insert_user(std::string name, const Address& address) {
    users.insert_or_assign(std::move(name), address);
}

Expected<void> Environment::add_user(std::string name, const Address& address) {
    // Refuses a taken name and leaves its address alone, where `insert_user` overwrites it.
    if (users.contains(name)) {
        return tl::unexpected(fill(texts::user_exists, name));
    }
    users.emplace(std::move(name), address);
    return {};
}

std::optional<Address> Environment::remove_user(std::string_view name) {
    auto it = users.find(std::string(name));
    if (it == users.end()) {
        return std::nullopt;
    }
    // Copied out before the erase ends the entry. Only the name goes: accounts, disks, holdings
    // and policies under the address stay.
    Address a = it->second;
    users.erase(it);
    return a;
}

void Environment::insert_logic(std::string name, Logic logic) {
    logics.insert_or_assign(std::move(name), std::move(logic));
}

Expected<void> Environment::add_logic(std::string name, Logic logic) {
    if (logics.contains(name)) {
        return tl::unexpected(fill(texts::logic_exists, name));
    }
    logics.emplace(std::move(name), std::move(logic));
    return {};
}

std::optional<Logic> Environment::remove_logic(std::string_view name) {
    auto it = logics.find(std::string(name));
    if (it == logics.end()) {
        return std::nullopt;
    }
    // Moved out first, because erasing destroys the entry; the caller then owns the logic with its
    // states.
    Logic l = std::move(it->second);
    logics.erase(it);
    return l;
}

void Environment::create_account(const Address& address, Account account) {
    accounts.insert_or_assign(address, std::move(account));
}

void Environment::set_disk(const Address& address, MemoryDisk disk) {
    disks.insert_or_assign(address, std::move(disk));
}

void Environment::set_assets(const Address& holder, Holding holding) {
    assets.insert_or_assign(holder, std::move(holding));
}

void Environment::add_events(const std::vector<Event>& more) {
    // `more` must not be `events` itself, since a vector cannot insert a range of its own
    // elements.
    events.insert(events.end(), more.begin(), more.end());
}

void Environment::set_memory(std::string name, std::string value) {
    memory.insert_or_assign(std::move(name), std::move(value));
}

std::optional<std::string> Environment::remove_memory(std::string_view name) {
    auto it = memory.find(std::string(name));
    if (it == memory.end()) {
        return std::nullopt;
    }
    std::string v = std::move(it->second);
    memory.erase(it);
    return v;
}

void Environment::set_default_sender(std::string name) {
    // The name is not checked here; `resolve_sender` looks it up at each use, so it may be set
    // before the user exists.
    default_sender = std::move(name);
}

// The owner must resolve to a user, while the resource may be any known party. Both are reduced to
// addresses, so naming the same resource once by name and once by hex replaces one policy rather
// than making two.
Expected<void> Environment::set_access_policy(std::string_view owner, AccessPolicyData policy) {
    auto owner_addr = resolve_user(owner);
    if (!owner_addr) {
        return tl::unexpected(std::move(owner_addr.error()));
    }
    const auto resource = get_participant_addr(policy.resource_id);
    if (!resource) {
        return tl::unexpected(fill(texts::invalid_logic, policy.resource_id));
    }
    access_policies.insert_or_assign(PolicyKey{*owner_addr, *resource}, std::move(policy));
    return {};
}

bool Environment::delete_access_policy(std::string_view owner, std::string_view resource) {
    const auto o = get_participant_addr(owner);
    const auto r = get_participant_addr(resource);
    // An unknown party and a missing policy both give false; callers cannot tell them apart.
    if (!o || !r) {
        return false;
    }
    return access_policies.erase(PolicyKey{*o, *r}) != 0;
}

// ---- Resolution --------------------------------------------------------------------------

std::optional<Address> Environment::get_participant_addr(std::string_view text) const {
    // The address of an existing account wins over names. Text that is not hex, such as "alice",
    // or an address without an account is no failure here and goes on to the user names, then the
    // logic names.
    if (auto account = get_account_by_hex(text); account && *account != nullptr) {
        auto a = Address::try_from(text);
        return a ? std::optional<Address>(*a) : std::nullopt;
    }
    if (const Address* u = user(text)) {
        return *u;
    }
    if (const Logic* l = logic(text)) {
        return l->address();
    }
    return std::nullopt;
}

Expected<Address> Environment::resolve_actor(std::string_view text) const {
    if (auto a = get_participant_addr(text)) {
        return *a;
    }
    return tl::unexpected(message(Message::Kind::InvalidUser, std::string(text)));
}

Expected<Address> Environment::resolve_sender(const std::optional<std::string>& sender) const {
    if (sender) {
        // A sender that was given but is unknown is an error; it does not fall back to the
        // default.
        return resolve_actor(*sender);
    }
    if (!default_sender.empty()) {
        // The default is looked up among user names only, so a logic's name or a hex address set
        // as default counts as not configured.
        if (const Address* u = user(default_sender)) {
            return *u;
        }
    }
    return tl::unexpected(message(Message::Kind::SenderNotConfigured));
}

// Unlike `get_participant_addr`, user names come first here, and logics are refused with their own
// message, whether named directly or given by the address of an account of the logic kind. A user
// account without a registered name is accepted by its hex.
Expected<Address> Environment::resolve_user(std::string_view text) const {
    if (const Address* u = user(text)) {
        return *u;
    }
    const std::string owned(text);
    if (logic(text) != nullptr) {
        return tl::unexpected(message(Message::Kind::PolicyOwnerIsLogic, owned));
    }
    if (auto account = get_account_by_hex(text); account && *account != nullptr) {
        if ((*account)->kind == AccountKind::Logic) {
            return tl::unexpected(message(Message::Kind::PolicyOwnerIsLogic, owned));
        }
        auto a = Address::try_from(text);
        if (a) {
            return *a;
        }
    }
    return tl::unexpected(message(Message::Kind::UnregisteredUser, owned));
}

Expected<AccessPolicyData> Environment::access_policy(std::string_view owner,
                                                      std::string_view resource) const {
    // Checked in the order owner, resource, policy, so the error names the first part that fails.
    // The key is directed: a policy from A to B is not found when asked for from B to A.
    auto o = resolve_user(owner);
    if (!o) {
        return tl::unexpected(std::move(o.error()));
    }
    const auto r = get_participant_addr(resource);
    if (!r) {
        return tl::unexpected(fill(texts::invalid_logic, resource));
    }
    auto it = access_policies.find(PolicyKey{*o, *r});
    if (it == access_policies.end()) {
        return tl::unexpected(message(Message::Kind::NoMatchingAccessPolicy));
    }
    return it->second;
}

execute::ActorWithDisk Environment::actor_with_disk(const Address& address,
                                                    const ParticipantList& participants) const {
    // The first entry for the address decides if it is listed twice.
    for (const auto& [a, level] : participants) {
        if (a == address) {
            if (level == AccessLevel::None) {
                // The actor still takes part, but with an empty disk, so its stored slots do not
                // go into the call.
                return {address.bytes, level, MemoryDisk::make(address.bytes)};
            }
            return {address.bytes, level, disk(address)};
        }
    }
    // An address missing from the list gets write access and its stored disk; to withhold them it
    // must be listed with `None`.
    return {address.bytes, AccessLevel::Write, disk(address)};
}

// ---- Other forms -------------------------------------------------------------------------

std::unordered_map<std::string, protocol::Identifier> Environment::users_as_identifiers() const {
    std::unordered_map<std::string, protocol::Identifier> out;
    for (const auto& [name, a] : users) {
        protocol::Identifier id;
        id.bytes = a.bytes;
        out.emplace(name, id);
    }
    return out;
}

std::unordered_map<std::string, protocol::logics::LogicManifestId>
Environment::logics_as_manifest_ids() const {
    std::unordered_map<std::string, protocol::logics::LogicManifestId> out;
    for (const auto& [name, l] : logics) {
        // Each manifest is encoded anew on every call, so the result is a snapshot that later
        // changes to the logics do not reach.
        out.emplace(name, protocol::logics::LogicManifestId{l.logic_id, {l.manifest.zornize()}});
    }
    return out;
}

} // namespace ulvo::engine
