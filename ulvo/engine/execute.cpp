/*
 * Runs one interaction of a logic against an environment. The request is checked and turned into
 * the runtime's inputs: the logics and actors with their disks, the interaction, the asset store
 * and the access policies. The supplied run function is called with these, and its output is
 * decoded and written back if no call result holds an exception. For 0.3.2 and 0.4.0 logics the
 * state goes back into the logic as text, and for other versions the disks, asset descriptors and
 * holdings are replaced. Stored logic disks are lent to the call rather than copied, so a path
 * that leaves early has to give them back.
 */
#include <algorithm>

#include <spdlog/spdlog.h>

#include "support/hex.h"
#include "support/log/log.h"
#include "ulvo/engine/environment.h"
#include "ulvo/engine/message.h"
#include "ulvo/execute/call_result.h"
#include "ulvo/execute/endpoint_kind.h"
#include "ulvo/types/type.h"

namespace ulvo::engine {

using artifact::AccessLevel;
using execute::ActorWithDisk;
using execute::IxnKind;
using execute::LogicWithDisk;

namespace {

const std::shared_ptr<spdlog::logger>& execute_log() {
    static const auto log = velk::log::logger("ulvo_engine::engine::execute");
    return log;
}

tl::unexpected<std::string> fail(Message::Kind kind, std::string payload = {}) {
    return tl::unexpected(message(kind, std::move(payload)));
}

tl::unexpected<std::string> fail_text(std::string text) {
    return tl::unexpected(std::move(text));
}

// Used for trace logging only. The text begins with a line break because it is appended to the log
// line that names the disk's holder.
std::string disk_text(const MemoryDisk& disk) {
    std::string out;
    for (const MemoryDisk::Owner& owner : disk.owners()) {
        out += "\nLogic: 0x" + velk::support::to_hex(owner.id) + "\n";
        for (const MemoryDisk::Slot& slot : disk.slots(owner)) {
            out += "       0x" + velk::support::to_hex(slot.key) + ": " +
                   velk::support::to_hex(disk.value(slot)) + "\n";
        }
    }
    return out;
}

// The two versions whose state travels as text kept with the logic. The answer decides both how a
// call's disks are built and how its results are stored.
bool is_old_engine(Version v) {
    return v == Version::V0_3_2 || v == Version::V0_4_0;
}

// A disk of the one owner holding the slots.
MemoryDisk one_owner_disk(const Array32& owner,
                          const std::unordered_map<Array32, Bytes, zorn::ByteArrayHash>& slots) {
    MemoryDisk::Builder b;
    b.owner(owner);
    for (const auto& [key, value] : slots) {
        b.slot(key, value);
    }
    return std::move(b).done();
}

// The disk that a state text of a 0.3.2 or 0.4.0 logic stands for: the 0.4.0 state is a disk
// itself, the 0.3.2 state a driver whose slots belong to its address.
Expected<MemoryDisk> state_disk(Version version, std::string_view state) {
    if (version == Version::V0_4_0) {
        return decode_hex_zorn<MemoryDisk>(state);
    }
    auto driver = decode_hex_zorn<StateDriver>(state);
    if (!driver) {
        return fail_text(std::move(driver.error()));
    }
    return one_owner_disk(driver->address, driver->data);
}

// The state a sender of a 0.3.2 or 0.4.0 logic is sent: only ever the sender's own. The one
// the runtime last returned to this sender, else (after a snapshot restore) the slots the
// write-back stored in the sender's account; none: the sender starts afresh. A 0.4.0 state
// comes back holding the lent logics' scopes too, under names made anew each call and never
// bound again: only its own scope goes out, so the state stays the size of one call's.
Expected<std::optional<MemoryDisk>> own_sender_disk(const Environment& env, const Logic& l,
                                                    const Address& sender, Version version) {
    auto it = l.sender_states.find(sender);
    // A 0.3.2 state goes back whole, as the driver it came in. Only a 0.4.0 state needs its own
    // slots picked out first.
    if (it != l.sender_states.end() && version != Version::V0_4_0) {
        return state_disk(version, it->second);
    }
    std::unordered_map<Array32, Bytes, zorn::ByteArrayHash> slots;
    if (it != l.sender_states.end()) {
        auto own = own_slots_040(it->second);
        if (!own) {
            return fail_text(std::move(own.error()));
        }
        slots = std::move(*own);
    } else {
        slots = env.stored_slots(sender, l.logic_id);
        // No slots means no earlier state, which is not an error. The caller then leaves the disk
        // it had already given the sender.
        if (slots.empty()) {
            return std::optional<MemoryDisk>();
        }
    }
    // The slots are the same in both versions but their owner is not: 0.4.0 keeps them under a
    // fixed root, 0.3.2 under the sender's own address.
    return one_owner_disk(version == Version::V0_4_0 ? kSenderRoot040 : sender.bytes, slots);
}

// Pairs a decoder with the words that end the error message, so that one piece of code in
// check_calldata can report a mismatch of different types.
struct TypeCheck {
    std::string_view what;
    bool (*decodes)(zorn::ByteView bytes);
};

// The value is decoded and thrown away; only whether it could be decoded matters. As a plain
// function it fits the pointer in TypeCheck.
template <class T> bool decodes_as(zorn::ByteView bytes) {
    return zorn::dezornize<T>(bytes).has_value();
}

// How a call-data value of a type is tested; none for the types that are not.
std::optional<TypeCheck> type_check(const Type& type) {
    // Worked out once, on the first call. It is compared with the type's resource kind below,
    // because other resource kinds share Type::Kind::Identifier and are left untested.
    static const auto identifier_kind = Type::try_from("identifier")->resource_kind();
    switch (type.kind()) {
    case Type::Kind::Bool:
        return TypeCheck{"a boolean", decodes_as<bool>};
    case Type::Kind::Bytes:
        return TypeCheck{"bytes", decodes_as<zorn::Bytes>};
    case Type::Kind::String:
        return TypeCheck{"a string", decodes_as<std::string>};
    case Type::Kind::U64:
        return TypeCheck{"a u64", decodes_as<std::uint64_t>};
    case Type::Kind::I64:
        return TypeCheck{"a i64", decodes_as<std::int64_t>};
    case Type::Kind::U256:
        return TypeCheck{"a u256", decodes_as<zorn::U256>};
    case Type::Kind::Identifier:
        if (type.resource_kind() == identifier_kind) {
            return TypeCheck{"an identifier", decodes_as<Array32>};
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// The count is compared first, then each accepted label is looked up, then each value is decoded.
// With distinct labels the first two tests together leave no room for unknown keys. If the
// endpoint accepts a and b, then a, b and c fail by count, while a and c pass the count but fail
// on the missing b.
Expected<void> check_calldata(const manifest::Manifest& manifest, const manifest::Routine& endpoint,
                              const std::string& callsite, const zorn::Document& doc) {
    if (doc.size() > endpoint.accepts.size()) {
        return fail_text(fill(texts::too_many_inputs, callsite));
    }
    const auto& log = execute_log();
    for (const auto& arg : endpoint.accepts) {
        // The list of keys is built for the log alone, so the work is skipped unless debug logging
        // is on.
        if (log->should_log(spdlog::level::debug)) {
            std::string keys;
            for (const auto& [key, value] : doc.entries()) {
                keys += (keys.empty() ? "" : ",") + key;
            }
            log->debug("Checking field {} in [{}]", arg.label, keys);
        }
        if (!doc.entries().contains(arg.label)) {
            return fail_text(fill(texts::missing_input, callsite, arg.label));
        }
    }
    for (const auto& [key, value] : doc.entries()) {
        auto type = manifest.routine_argument_type_by_name(callsite, key);
        if (!type) {
            return fail_text(type.error().message());
        }
        const auto check = type_check(*type);
        // Types that type_check has no test for pass here unexamined, so a wrong value of such a
        // type is not reported by this method.
        if (check && !check->decodes(value)) {
            return fail_text(fill(texts::malformed_input, callsite, key) +
                             std::string(check->what));
        }
    }
    return {};
}

// A constraint's names as addresses; names that do not resolve are dropped.
execute::CallerConstraint
runtime_constraint(const Environment& env,
                   const protocol::access_control::CallerConstraintData& c) {
    execute::CallerConstraint out;
    // Kind 0 leaves the constraint as constructed. Other kinds clear the flag below and go by the
    // set of callers.
    if (c.kind == 0) {
        return out;
    }
    out.any = false;
    for (const auto& name : c.caller_set) {
        // If none of the names resolves, the flag is still false and the set is empty. The
        // constraint does not turn back into an open one.
        if (auto a = env.get_participant_addr(name)) {
            out.set.push_back(a->bytes);
        }
    }
    return out;
}

} // namespace

execute::AccessControl Environment::runtime_access_control() const {
    const auto& log = execute_log();
    execute::AccessControl out;
    for (const auto& [key, policy] : access_policies) {
        if (log->should_log(spdlog::level::trace)) {
            log->trace("Converting access policy data: {} {} {}", key.first.to_0x_string(),
                       key.second.to_0x_string(), policy.debug());
        }
        auto type = execute::resource_type_try_from(policy.resource_type);
        auto action = execute::access_action_try_from(policy.action_type);
        // A policy whose resource type or action type has no runtime counterpart is left out of
        // the result, and the others are still converted.
        if (!type || !action) {
            continue;
        }
        execute::AccessPolicy p;
        p.resource_type = *type;
        p.resource_id = key.second.bytes;
        p.action_type = *action;
        p.caller_constraint = runtime_constraint(*this, policy.caller_constraint);
        p.origin_constraint = runtime_constraint(*this, policy.origin_constraint);
        out.policies.insert_or_assign({key.first.bytes, key.second.bytes}, std::move(p));
    }
    return out;
}

// None means that the text is not hex or does not decode as call results. That differs from a
// decoded list with no entries, and execute relies on the difference to decide whether to write
// anything.
std::optional<std::vector<execute::CallResult>> call_results(std::string_view text) {
    auto bytes = decode_hex_digits(text);
    if (!bytes) {
        return std::nullopt;
    }
    auto results = execute::dezornize_results(*bytes);
    if (!results) {
        return std::nullopt;
    }
    return std::move(*results);
}

namespace {
bool any_exception(const std::vector<execute::CallResult>& results) {
    return std::any_of(results.begin(), results.end(),
                       [](const auto& r) { return r.exception.has_value(); });
}
} // namespace

// True only for a text that decodes and holds an exception. A text that is no call-result list
// gives false, so a caller that must tell the two apart has to use call_results.
bool is_error(std::string_view result) {
    const auto results = call_results(result);
    return results && any_exception(*results);
}

// The returned text may describe a failed call: an exception inside the runtime's results comes
// back as a value, not as an error. The error side is for requests that are refused, for a run
// that fails and for output that cannot be used. The decoded argument may be null and is filled
// only when a result text is returned.
Expected<std::string> Environment::execute(IxnKind kind, const InteractionRequest& request,
                                           const Array32& target, const RunFn& run,
                                           Decoded* decoded) {
    const auto& log = execute_log();
    const Logic* found = logic(request.name);
    if (found == nullptr) {
        return fail(Message::Kind::LogicNotFound);
    }
    // Read in place: nothing changes the logics before the call has returned.
    const Logic& target_logic = *found;
    // Deploying and creating an asset need a logic that is not yet deployed, while invoking and
    // enlisting need one that is. These tests come first, so a logic in the wrong state is
    // reported before faults in the callsite or call data.
    if (kind == IxnKind::Deploy && target_logic.deployed) {
        return fail(Message::Kind::LogicAlreadyDeployed);
    }
    if (kind == IxnKind::CreateAsset && target_logic.deployed) {
        return fail(Message::Kind::AssetAlreadyCreated);
    }
    if ((kind == IxnKind::Invoke || kind == IxnKind::Enlist) && !target_logic.deployed) {
        return fail(Message::Kind::LogicNotReady);
    }
    // Asset creation leaves here. It needs no endpoint and does not reach the run function or the
    // write-back below.
    if (kind == IxnKind::CreateAsset) {
        return create_asset(request, target_logic);
    }
    const manifest::Manifest& manifest = target_logic.manifest;
    auto endpoint = manifest.endpoint(request.callsite);
    if (!endpoint) {
        return fail(Message::Kind::CallsiteNotFound);
    }
    if (auto admitted = execute::check_endpoint_kind(*endpoint, kind); !admitted) {
        return fail_text(std::move(admitted.error()));
    }
    auto sender = resolve_sender(request.sender);
    if (!sender) {
        return fail_text(std::move(sender.error()));
    }
    auto calldata = zorn::dezornize<zorn::Document>(request.calldata.bytes);
    if (!calldata) {
        return fail_text(std::string(texts::calldata_not_document));
    }
    if (auto checked = check_calldata(manifest, *endpoint, request.callsite, *calldata); !checked) {
        return fail_text(std::move(checked.error()));
    }
    execute::Ixn ixn;
    ixn.kind = kind;
    ixn.fuel_price = 1;
    // The request's own limits win, and the environment's defaults fill in for those it leaves
    // out.
    ixn.fuel_limit = request.fuel.value_or(default_fuel);
    ixn.volume_limit = request.volume.value_or(default_volume);
    ixn.callsite = request.callsite;
    ixn.calldata = std::move(*calldata);
    // The hashed interaction is made once the fields are set. The local one keeps its call data,
    // which hand_on later gives to the caller.
    const std::vector<execute::IxnWithHash> ixns{execute::IxnWithHash::from(ixn)};

    ParticipantList participants;
    participants.reserve(request.participants.size());
    for (const auto& [text, level_text] : request.participants) {
        std::optional<Address> a;
        // The text is tried as an address before it is looked up as a user name, so a name that is
        // itself a valid address is taken as that address.
        if (auto parsed = Address::try_from(text)) {
            a = *parsed;
        } else if (const Address* u = user(text)) {
            a = *u;
        } else {
            return fail_text(fill(texts::unknown_participant, text));
        }
        // A participant listed without a level gets write access.
        AccessLevel level = AccessLevel::Write;
        if (level_text) {
            auto l = artifact::access_level_try_from(*level_text);
            if (!l) {
                return fail_text(l.error().message());
            }
            level = *l;
        }
        participants.emplace_back(*a, level);
    }

    // 0.3.2 and 0.4.0 logics keep their state in the logic, not in the disks: send it back.
    const Version version = manifest.version;
    const bool old_engine = is_old_engine(version);
    std::vector<LogicWithDisk> call_logics;
    call_logics.reserve(logics.size());
    // A logic's stored disk goes to the call in place of a copy and comes back after it,
    // unless the write-back has replaced it.
    struct LentDisks {
        // A reference to the vector with positions into it, rather than pointers to its elements,
        // stays right while call_logics grows. The vector is declared before this object and so is
        // destroyed after it, which lets the destructor still reach the disks.
        std::vector<LogicWithDisk>& sent;
        std::vector<std::pair<MemoryDisk*, std::size_t>> stored; // the stored one, its logic
        bool replaced = false;
        // Runs on each way out of the method, error returns included. Swapping a second time puts
        // each stored disk back and leaves the placeholder in the list that is about to go.
        ~LentDisks() {
            if (!replaced) {
                for (auto& [disk, at] : stored) {
                    std::swap(*disk, sent[at].disk);
                }
            }
        }
    } lent{call_logics, {}};
    // The logics whose disks are lent once every actor has its copy: a user may share an
    // address with a logic.
    std::vector<std::size_t> to_lend;
    {
        const auto& art = target_logic.artifact();
        if (!art) {
            return fail_text(art.error());
        }
        MemoryDisk target_disk;
        // An older logic that has a state gets a disk decoded from it, and its stored disk is not
        // lent. Otherwise position 0 is noted for lending, since the target is the first logic in
        // the list.
        if (old_engine && !target_logic.logic_state.empty()) {
            auto state = state_disk(version, target_logic.logic_state);
            if (!state) {
                return fail_text(std::move(state.error()));
            }
            target_disk = std::move(*state);
        } else {
            to_lend.push_back(0);
        }
        // The artifact is bound to the logic's own identifier; a target named otherwise is
        // stamped into a copy.
        std::shared_ptr<const artifact::Artifact> shared = target_logic.shared_artifact();
        std::shared_ptr<const Bytes> form060 = target_logic.shared_form060();
        if (target != target_logic.address().bytes) {
            artifact::Artifact copy = *art;
            shared = std::make_shared<const artifact::Artifact>(copy.with_logic_id(target));
            // The shared form belongs to the logic's own artifact, so the stamped copy goes
            // without one.
            form060 = nullptr;
        }
        call_logics.push_back(
            {std::move(shared), target, std::move(target_disk), std::move(form060)});
    }
    for (const auto& [name, l] : logics) {
        const Address id = l.address();
        // The target is already in the list at position 0 and must not be sent twice.
        if (id.bytes == target) {
            continue;
        }
        const auto& art = l.artifact();
        if (!art) {
            return fail_text(art.error());
        }
        // The size before the push is the position the new logic will have.
        to_lend.push_back(call_logics.size());
        call_logics.push_back({l.shared_artifact(), id.bytes, {}, l.shared_form060()});
    }

    std::vector<ActorWithDisk> actors;
    actors.reserve(users.size() + 1);
    // The sender goes first. The lines below reach it through front(), and the returned actor
    // disks are matched to this list by position.
    actors.push_back(actor_with_disk(*sender, participants));
    // A sender without access is not given its earlier state either; it keeps the fresh disk it
    // was sent with.
    if (old_engine && actors.front().access_level != AccessLevel::None) {
        auto state = own_sender_disk(*this, target_logic, *sender, version);
        if (!state) {
            return fail_text(std::move(state.error()));
        }
        if (*state) {
            actors.front().disk = std::move(**state);
        }
    }
    for (const auto& [name, a] : users) {
        if (a == *sender) {
            continue;
        }
        const bool listed = std::any_of(participants.begin(), participants.end(),
                                        [&](const auto& p) { return p.first == a; });
        // With no participants named, each user goes along; otherwise only the listed ones do.
        // With users a, b and c, sender a and participant b, the actors are a and b.
        if (participants.empty() || listed) {
            actors.push_back(actor_with_disk(a, participants));
        }
    }

    for (std::size_t i : to_lend) {
        LogicWithDisk& l = call_logics[i];
        auto it = disks.find(Address(l.logic_id));
        if (it == disks.end()) {
            // A logic with nothing stored starts on a new disk. It is not noted as lent, since
            // there is nothing to give back.
            l.disk = MemoryDisk::make(l.logic_id);
        } else {
            std::swap(l.disk, it->second);
            // From here to the return of the call the environment's own entry holds only the empty
            // placeholder. This method does not touch the stored disks in between, so the pointer
            // stays good until the destructor or the write-back.
            lent.stored.emplace_back(&it->second, i);
        }
    }

    // Only the holdings of actors that take part are sent. An actor that holds nothing gets no
    // entry.
    AssetStore store;
    for (const ActorWithDisk& actor : actors) {
        if (const Holding* h = assets_by_user(Address(actor.actor_id))) {
            AssetHolding copy;
            for (const auto& [asset, object] : *h) {
                copy.emplace(asset.bytes, object);
            }
            store.objects.insert_or_assign(actor.actor_id, std::move(copy));
        }
    }
    for (const LogicWithDisk& l : call_logics) {
        // The target is matched by the identifier it was sent under, which may not be its own
        // address. A lookup by that identifier could then miss it, so the logic already at hand is
        // used.
        const Logic* owner = l.logic_id == target ? &target_logic : logic_by_id(l.logic_id);
        if (owner != nullptr && owner->manifest.kind == manifest::ManifestKind::Asset) {
            // An asset logic without a stored descriptor is still listed, with one made from its
            // identifier.
            store.assets.insert_or_assign(
                l.logic_id, owner->asset_descriptor.value_or(AssetDescriptor::make(l.logic_id)));
        }
    }
    if (log->should_log(spdlog::level::trace)) {
        log->trace("Asset Store: {}", store.debug());
    }
    const execute::AccessControl access = runtime_access_control();

    // The order of the logics and actors given here is the order in which their disks are expected
    // back.
    auto out = run(call_logics, actors, ixns, execute::AssetStore{zorn::zornize(store)}, access);
    if (!out) {
        return fail_text(std::move(out.error()));
    }
    // A text that is no call-result list is the runtime's own failure: nothing is written.
    auto results = call_results(out->result);
    // What was decoded goes to the caller with the text.
    const auto hand_on = [&] {
        // The call data and results are moved out, so this must be the last step on a path. The
        // results are handed over even when they are absent, which tells the caller that the text
        // did not decode.
        if (decoded != nullptr) {
            decoded->calldata = std::move(ixn.calldata);
            decoded->results = std::move(results);
        }
        return std::move(out->result);
    };
    // Returns before anything is written. The lent disks go back through the destructor, so a
    // failed call leaves the stored disks as they were.
    if (!results || any_exception(*results)) {
        return hand_on();
    }

    if (old_engine) {
        // The logic is looked up again by name because the reference used so far is read-only.
        Logic* l = logic_mut(request.name);
        if (l == nullptr) {
            return fail(Message::Kind::LogicNotFound);
        }
        // Only the target's state and the sender's state are stored. The disks of the other logics
        // were lent too, and as replaced is still false they return unchanged.
        l->set_logic_state(std::move(out->logic_states));
        l->set_sender_state(*sender, std::move(out->actor_states));
        return hand_on();
    }

    // Everything is decoded before the first write, so a fault leaves the environment whole.
    const auto returned_disks = [](const std::shared_ptr<const Bytes>& bytes,
                                   const std::string& text) {
        // The raw bytes are used when the runtime supplied them, which saves a pass through hex.
        // Otherwise the same list is read from the text.
        return bytes ? decode_zorn<std::vector<MemoryDisk>>(*bytes)
                     : decode_hex_zorn<std::vector<MemoryDisk>>(text);
    };
    auto logic_disks = returned_disks(out->logic_bytes, out->logic_states);
    if (!logic_disks) {
        return fail_text(std::move(logic_disks.error()));
    }
    auto actor_disks = returned_disks(out->actor_bytes, out->actor_states);
    if (!actor_disks) {
        return fail_text(std::move(actor_disks.error()));
    }
    std::optional<AssetStore> returned_store;
    // An empty text means that no store came back, and the holdings and descriptors then stay as
    // they are.
    if (!out->asset_store.empty()) {
        log->trace("Dezornizing returned asset store: {}", out->asset_store);
        auto s = decode_hex_zorn<AssetStore>(out->asset_store);
        if (!s) {
            return fail_text(std::move(s.error()));
        }
        if (log->should_log(spdlog::level::trace)) {
            log->trace("Returned asset store: {}", s->debug());
        }
        returned_store = std::move(*s);
    }
    // Disks are paired with logics by position, so a short list cannot be applied. With three
    // logics and two disks the call fails here, before a write. Disks beyond the number sent are
    // ignored.
    if (logic_disks->size() < call_logics.size()) {
        return fail(Message::Kind::ExecutionError,
                    "expected " + std::to_string(call_logics.size()) + " logic disks, got " +
                        std::to_string(logic_disks->size()));
    }
    if (actor_disks->size() < actors.size()) {
        return fail(Message::Kind::ExecutionError, "expected " + std::to_string(actors.size()) +
                                                       " actor disks, got " +
                                                       std::to_string(actor_disks->size()));
    }
    const bool trace = log->should_log(spdlog::level::trace);
    // Set before the first write: from here on the destructor must not swap, or it would put the
    // sent disks over the new ones. The steps below have no error return, because what could fail
    // was checked above.
    lent.replaced = true;
    for (std::size_t i = 0; i < call_logics.size(); ++i) {
        if (trace) {
            log->trace("Disk of logic {}{}", velk::support::to_hex(call_logics[i].logic_id),
                       disk_text((*logic_disks)[i]));
        }
        // A disk keeps an encoding for the calls that send it again: the one it came back in
        // where that is the form it is written in, else, where it came back as it went, the
        // one made of it.
        MemoryDisk& sent = call_logics[i].disk;
        MemoryDisk& back = (*logic_disks)[i];
        if (!back.keeps_encoding() && back == sent) {
            sent.keep_encoding();
            set_disk(Address(call_logics[i].logic_id), std::move(sent));
        } else {
            set_disk(Address(call_logics[i].logic_id), std::move(back));
        }
    }
    for (std::size_t j = 0; j < actors.size(); ++j) {
        if (trace) {
            log->trace("Disk of actor {}{}", velk::support::to_hex(actors[j].actor_id),
                       disk_text((*actor_disks)[j]));
        }
        // An actor without access was sent a fresh disk: what returns is not its own.
        if (actors[j].access_level != AccessLevel::None) {
            set_disk(Address(actors[j].actor_id), std::move((*actor_disks)[j]));
        }
    }
    if (returned_store) {
        for (auto& [id, descriptor] : returned_store->assets) {
            // A descriptor whose identifier matches no logic of this environment is passed over.
            if (Logic* l = logic_by_id_mut(id)) {
                l->set_asset_descriptor(std::move(descriptor));
            }
        }
        for (auto& [holder, holding] : returned_store->objects) {
            Holding kept;
            for (auto& [asset, object] : holding) {
                kept.emplace(Address(asset), std::move(object));
            }
            // The holding is handed over as a whole for its holder, not merged asset by asset
            // here. Holders that the returned store does not list are not touched.
            set_assets(Address(holder), std::move(kept));
        }
    }
    return hand_on();
}

} // namespace ulvo::engine
