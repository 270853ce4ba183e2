/*
 * Turns an environment into one byte string and builds it back from such a string. Writing copies
 * the environment into an EnvironmentSnapshot, with addresses as text, manifests, disks,
 * descriptors and asset objects as their own zorn bytes, and events and access policies as JSON,
 * then encodes the record. Restoring walks the same fields into a second Environment and replaces
 * this one only after the last step. The two directions must stay in step: a field written in one
 * form has to be read in that form.
 */
#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "ulvo/engine/environment.h"
#include "ulvo/engine/message.h"
#include "ulvo/engine/snapshot.h"
#include "ulvo/protocol/json.h"

namespace ulvo::engine {

namespace {

// The bytes are the characters of the address text, not its 32 raw bytes. address_of reads them
// back on restore, so both must agree on the form.
zorn::Bytes address_text(const Address& a) {
    const std::string text = a.to_string();
    return zorn::Bytes(text.begin(), text.end());
}

template <class T> zorn::Bytes encoding(const T& value) {
    // The 256 bytes are a starting capacity that spares small records some regrowth, not a limit
    // on the record's size.
    auto buf = zorn::ZornWriteBuffer::with_capacity(256);
    value.write(buf);
    return std::move(buf).output();
}

const std::shared_ptr<spdlog::logger>& snapshot_log() {
    static const auto log = velk::log::logger("ulvo_engine::engine::snapshot");
    return log;
}

} // namespace

zorn::Bytes Environment::to_snapshot_bytes() const {
    EnvironmentSnapshot s;
    s.logics.reserve(logics.size());
    for (const auto& [name, l] : logics) {
        LogicState state;
        state.id.assign(l.logic_id.bytes.begin(), l.logic_id.bytes.end());
        state.manifest_zorn = encoding(l.manifest);
        state.logic_state = l.logic_state;
        state.sender_state = l.sender_state;
        state.is_deployed = l.deployed;
        // The flag is stored beside the bytes because restore wants both: a descriptor is read
        // only when the flag is set and its bytes are not empty.
        state.has_asset_descriptor = l.asset_descriptor.has_value();
        if (l.asset_descriptor) {
            state.asset_descriptor_zorn = encoding(*l.asset_descriptor);
        }
        s.logics.emplace(name, std::move(state));
    }
    s.users.reserve(users.size());
    for (const auto& [name, a] : users) {
        s.users.emplace(name, address_text(a));
    }
    s.accounts.reserve(accounts.size());
    for (const auto& [a, account] : accounts) {
        s.accounts.emplace_back(address_text(a),
                                AccountState{account.kind == AccountKind::Logic, account.storage});
    }
    s.events_json = protocol::to_json(events);
    s.default_sender = default_sender;
    s.default_fuel = default_fuel;
    s.disks.reserve(disks.size());
    for (const auto& [a, d] : disks) {
        s.disks.emplace_back(address_text(a), encoding(d));
    }
    s.assets.reserve(assets.size());
    for (const auto& [holder, holding] : assets) {
        UserAssets u{address_text(holder), {}};
        u.entries.reserve(holding.size());
        for (const auto& [asset, object] : holding) {
            // A held asset without an object is written as empty bytes. Restore turns empty bytes
            // back into an entry with no object, so the holding keeps the asset itself.
            u.entries.push_back({address_text(asset), object ? encoding(*object) : zorn::Bytes{}});
        }
        s.assets.push_back(std::move(u));
    }
    s.memory = memory;
    protocol::access_control::NamedPolicies policies;
    for (const auto& [key, policy] : access_policies) {
        // The pair of addresses becomes one text key, first address first. Restore cuts the owner
        // off the front by length, with no separator to look for, so neither the order nor the
        // length of the first text may change.
        policies.emplace(key.first.to_string() + key.second.to_string(), policy);
    }
    s.access_policies_json = protocol::to_json(policies);
    return encoding(s);
}

namespace {

Expected<Address> address_of(const zorn::Bytes& text) {
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    // The view above only points at the bytes, and nothing reads it as text until this check has
    // passed. The view lasts no longer than the text it was made from.
    if (!zorn::is_valid_utf8(text)) {
        return tl::unexpected(std::string("invalid utf-8 sequence"));
    }
    return Address::try_from(view);
}

template <class T> zorn::Result<T> decode_record(const zorn::Bytes& bytes) {
    return zorn::dezornize<T>(bytes);
}

// A snapshot keeps one sender state of a 0.3.2 or 0.4.0 logic, the last one returned: it goes
// back to its own sender, the address of a 0.3.2 state. A 0.4.0 state names none: it is the
// default sender's when no account holds a sender's slots of the logic, as in a snapshot from
// before each sender's slots were written back. The other senders' states come from their
// accounts.
void own_sender_states(Environment& env) {
    // Null when the default sender's name is no user of this environment. A 0.4.0 state then has
    // no one to go to and stays only in sender_state.
    const Address* fallback = env.user(env.default_sender);
    for (auto& [name, l] : env.logics) {
        if (l.sender_state.empty()) {
            continue;
        }
        if (l.manifest.version == Version::V0_3_2) {
            // A state that does not decode is passed over rather than reported, here and for the
            // driver below. The restore still succeeds and the logic keeps the text in
            // sender_state.
            auto bytes = decode_hex_digits(l.sender_state);
            if (!bytes) {
                continue;
            }
            // The decoded driver is needed only for its address. What is stored under that address
            // is the text as it was, so it can be decoded again when the sender next calls.
            if (auto driver = zorn::dezornize<StateDriver>(*bytes)) {
                l.sender_states.emplace(Address(driver->address), l.sender_state);
            }
        } else if (l.manifest.version == Version::V0_4_0 && fallback != nullptr &&
                   !env.any_sender_slots(l)) {
            l.sender_states.emplace(*fallback, l.sender_state);
        }
    }
}

} // namespace

// Each section is decoded in turn, and the first entry that cannot be read ends the restore with
// its error. Two kinds of entry are forgiven with a warning instead: an events text that does not
// decode, and a single policy that cannot be set.
Expected<void> Environment::restore_from_snapshot_bytes(zorn::ByteView bytes) {
    const auto& log = snapshot_log();
    auto decoded = zorn::dezornize<EnvironmentSnapshot>(bytes);
    if (!decoded) {
        return tl::unexpected(fill(texts::snapshot_undecodable, decoded.error().to_string()));
    }
    EnvironmentSnapshot& s = *decoded;
    // Built aside and swapped in whole, so a bad entry leaves this environment as it was.
    Environment fresh;
    // The snapshot writer does not store the default volume, so it is carried over from the
    // environment being replaced. Without this line a restore would reset it.
    fresh.default_volume = default_volume;
    for (auto& [name, state] : s.logics) {
        auto id = LogicId::try_from(state.id);
        if (!id) {
            return tl::unexpected(std::move(id.error()));
        }
        auto manifest = manifest::Manifest::dezornize(state.manifest_zorn);
        if (!manifest) {
            return tl::unexpected(
                fill(texts::manifest_undecodable, name, manifest.error().to_string()));
        }
        // The logic is made from its identifier and manifest first. The deployed flag, the states
        // and the descriptor are not known from those two and are laid over it afterwards.
        Logic l = Logic::make(*id, std::move(*manifest));
        l.deployed = state.is_deployed;
        l.logic_state = std::move(state.logic_state);
        l.sender_state = std::move(state.sender_state);
        if (state.has_asset_descriptor && !state.asset_descriptor_zorn.empty()) {
            auto d = decode_record<AssetDescriptor>(state.asset_descriptor_zorn);
            if (!d) {
                return tl::unexpected(
                    fill(texts::descriptor_undecodable, name, d.error().to_string()));
            }
            l.asset_descriptor = std::move(*d);
        }
        fresh.logics.insert_or_assign(name, std::move(l));
    }
    for (const auto& [name, text] : s.users) {
        auto a = address_of(text);
        if (!a) {
            return tl::unexpected(std::move(a.error()));
        }
        // The address was parsed from its text, so a user's entry is checked even though nothing
        // else in this loop depends on it.
        fresh.users.insert_or_assign(name, *a);
    }
    for (auto& [text, state] : s.accounts) {
        auto a = address_of(text);
        if (!a) {
            return tl::unexpected(std::move(a.error()));
        }
        // Accounts come as a list of pairs, so an address could occur twice. The later entry then
        // replaces the earlier one.
        fresh.accounts.insert_or_assign(
            *a, Account{std::move(state.data),
                        state.is_logic ? AccountKind::Logic : AccountKind::User});
    }
    // Empty text means no events. Text that does not decode costs only the events, unlike the
    // policies below, where undecodable text fails the whole restore.
    if (!s.events_json.empty()) {
        auto events = protocol::from_json<std::vector<Event>>(s.events_json);
        if (events) {
            fresh.events = std::move(*events);
        } else {
            log->warn("Dropping the events of the snapshot: {}", events.error().to_string());
        }
    }
    fresh.default_sender = std::move(s.default_sender);
    fresh.default_fuel = s.default_fuel;
    for (const auto& [text, disk_bytes] : s.disks) {
        auto a = address_of(text);
        if (!a) {
            return tl::unexpected(std::move(a.error()));
        }
        auto d = decode_record<MemoryDisk>(disk_bytes);
        if (!d) {
            return tl::unexpected(fill(texts::disk_undecodable, d.error().to_string()));
        }
        fresh.disks.insert_or_assign(*a, std::move(*d));
    }
    for (const auto& holder : s.assets) {
        auto a = address_of(holder.user_addr);
        if (!a) {
            return tl::unexpected(std::move(a.error()));
        }
        Holding holding;
        for (const auto& entry : holder.entries) {
            auto asset = address_of(entry.addr);
            if (!asset) {
                return tl::unexpected(std::move(asset.error()));
            }
            std::optional<AssetObject> object;
            // Empty bytes are the writer's mark for an asset without an object. The entry is still
            // inserted below, with no object in it.
            if (!entry.object_zorn.empty()) {
                auto o = decode_record<AssetObject>(entry.object_zorn);
                if (!o) {
                    return tl::unexpected(
                        fill(texts::asset_object_undecodable, o.error().to_string()));
                }
                object = std::move(*o);
            }
            holding.insert_or_assign(*asset, std::move(object));
        }
        fresh.assets.insert_or_assign(*a, std::move(holding));
    }
    fresh.memory = std::move(s.memory);
    log->trace("Restoring access policies from {}", s.access_policies_json);
    auto policies =
        protocol::from_json<protocol::access_control::NamedPolicies>(s.access_policies_json);
    if (!policies) {
        return tl::unexpected(policies.error().to_string());
    }
    for (auto& [key, policy] : *policies) {
        // The first 64 characters are the owner: 32 address bytes at two hex digits each. With a
        // key of 128 characters, the second 64 are not used here. A shorter key is taken whole,
        // since substr stops at the end of the text.
        const std::string owner = key.substr(0, 64);
        if (log->should_log(spdlog::level::trace)) {
            log->trace("Restoring access policy for {}: {}", owner, policy.debug());
        }
        // The policy is set on the new environment, after its logics, users and accounts are in
        // place. A refusal drops that one policy and the loop goes on.
        if (auto set = fresh.set_access_policy(owner, policy); !set) {
            log->warn("Skipping access policy for {}: {}", owner, set.error());
        }
    }
    // This has to follow the loops above: it reads the logics, the default sender's name, the
    // users that name is looked up in, and the accounts searched for a sender's slots.
    own_sender_states(fresh);
    *this = std::move(fresh);
    return {};
}

} // namespace ulvo::engine
