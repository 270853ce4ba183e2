/*
 * Copies the slots held in a logic's state texts into the hex-keyed storage of accounts, and reads
 * them back from there. update_storage decodes the states of the logic and its senders into slot
 * maps, in one of two formats chosen by version, and only then writes. A stored key starts with
 * the owner's address and the logic id, which keeps the slots of several logics apart in one
 * account. stored_slots and any_sender_slots depend on that key layout.
 */
#include <algorithm>

#include <spdlog/spdlog.h>

#include "support/hex.h"
#include "support/log/log.h"
#include "ulvo/engine/environment.h"
#include "ulvo/engine/message.h"

namespace ulvo::engine {

namespace {

using SlotMap = std::unordered_map<Array32, Bytes, zorn::ByteArrayHash>;
using ScopeMap = std::unordered_map<Array32, SlotMap, zorn::ByteArrayHash>;

// Stores each slot under "address hex, 0x logic id hex, slot hex".
void store_slots(Account& account, const Address& address, const LogicId& logic_id,
                 const SlotMap& slots) {
    static const auto log = velk::log::logger("ulvo_engine::engine::environment");
    // Asked once per call, so that the loop skips the extra text conversions when trace is off.
    const bool trace = log->should_log(spdlog::level::trace);
    const std::string prefix = address.to_string() + logic_id.to_string();
    for (const auto& [slot, value] : slots) {
        std::string key = prefix;
        velk::support::append_hex(key, slot);
        std::string hex = velk::support::to_hex(value);
        if (trace) {
            log->trace("Adding addr: {}", address.to_string());
            log->trace("Adding LogicId: {}", logic_id.to_string());
            log->trace("Adding Key: {}", velk::support::to_hex(slot));
            log->trace("Adding value: {}", hex);
        }
        // Key and value are moved from here, so the trace above must come first. An existing slot
        // takes the new value; stored slots missing from the map stay as they are.
        account.storage.insert_or_assign(std::move(key), std::move(hex));
    }
}

// Replaces the owner's slots of the logic: what the state no longer holds goes too.
void replace_slots(Account& account, const Address& owner, const LogicId& logic_id,
                   const SlotMap& slots) {
    // The prefix covers one owner and one logic, so other logics' slots in the same account
    // survive. Erasing has to precede storing, or the new slots would be erased with the old.
    const std::string prefix = owner.to_string() + logic_id.to_string();
    std::erase_if(account.storage,
                  [&](const auto& entry) { return entry.first.starts_with(prefix); });
    store_slots(account, owner, logic_id, slots);
}

} // namespace

// A state without an entry under kSenderRoot040 is no error: it gives an empty map, and
// replace_slots then clears what the sender had stored for this logic.
Expected<std::unordered_map<Array32, Bytes, zorn::ByteArrayHash>>
own_slots_040(std::string_view state) {
    auto scopes = decode_hex_zorn<ScopeMap>(state);
    if (!scopes) {
        return tl::unexpected(std::move(scopes.error()));
    }
    auto own = scopes->find(kSenderRoot040);
    return own == scopes->end() ? SlotMap{} : std::move(own->second);
}

Expected<void> Environment::update_storage(std::string_view logic_name, Version version) {
    // Other versions succeed at once without looking up the logic, so even an unknown name is no
    // error for them.
    if (version != Version::V0_3_2 && version != Version::V0_4_0) {
        return {};
    }
    const Logic* l = logic(logic_name);
    if (l == nullptr) {
        return tl::unexpected(message(Message::Kind::LogicNotFound));
    }
    const Address address = l->address();
    // Every state is read before anything is written.
    std::vector<SlotMap> logic_slots;
    std::vector<std::pair<Address, SlotMap>> sender_slots;
    if (version == Version::V0_4_0) {
        auto state = decode_hex_zorn<ScopeMap>(l->logic_state);
        if (!state) {
            return tl::unexpected(std::move(state.error()));
        }
        for (auto& [scope, slots] : *state) {
            logic_slots.push_back(std::move(slots));
        }
        for (const auto& [sender, text] : l->sender_states) {
            auto own = own_slots_040(text);
            if (!own) {
                return tl::unexpected(std::move(own.error()));
            }
            sender_slots.emplace_back(sender, std::move(*own));
        }
    } else {
        auto logic_state = decode_hex_zorn<StateDriver>(l->logic_state);
        if (!logic_state) {
            return tl::unexpected(std::move(logic_state.error()));
        }
        logic_slots.push_back(std::move(logic_state->data));
        // The last state returned names its owner: a state kept without one (a restored
        // snapshot) goes to that owner.
        auto last = decode_hex_zorn<StateDriver>(l->sender_state);
        if (!last) {
            return tl::unexpected(std::move(last.error()));
        }
        // An entry in sender_states wins over the last state for the same address; with both in
        // the list, the second replace_slots would undo the first.
        if (!l->sender_states.contains(Address(last->address))) {
            sender_slots.emplace_back(Address(last->address), std::move(last->data));
        }
        for (const auto& [sender, text] : l->sender_states) {
            auto sender_state = decode_hex_zorn<StateDriver>(text);
            if (!sender_state) {
                return tl::unexpected(std::move(sender_state.error()));
            }
            sender_slots.emplace_back(sender, std::move(sender_state->data));
        }
    }
    // A missing account is passed over, not reported. The slots go in through store_slots because
    // there can be one map per scope: replace_slots would let each map erase the one stored before
    // it.
    if (Account* account = get_mut_account_by_address(address)) {
        for (const SlotMap& slots : logic_slots) {
            store_slots(*account, address, l->logic_id, slots);
        }
    }
    for (const auto& [sender, slots] : sender_slots) {
        if (Account* account = get_mut_account_by_address(sender)) {
            replace_slots(*account, sender, l->logic_id, slots);
        }
    }
    return {};
}

std::unordered_map<Array32, Bytes, zorn::ByteArrayHash>
Environment::stored_slots(const Address& owner, const LogicId& logic) const {
    std::unordered_map<Array32, Bytes, zorn::ByteArrayHash> out;
    auto account = accounts.find(owner);
    if (account == accounts.end()) {
        return out;
    }
    const std::string prefix = owner.to_string() + logic.to_string();
    for (const auto& [key, value] : account->second.storage) {
        if (!key.starts_with(prefix)) {
            continue;
        }
        // What follows the prefix must decode to exactly 32 bytes, that is 64 hex digits. Entries
        // that don't, or whose value does not decode, are left out silently.
        auto slot = decode_hex_digits(std::string_view(key).substr(prefix.size()));
        auto bytes = decode_hex_digits(value);
        if (slot && bytes && slot->size() == 32) {
            Array32 k;
            std::copy(slot->begin(), slot->end(), k.begin());
            out.insert_or_assign(k, std::move(*bytes));
        }
    }
    return out;
}

bool Environment::any_sender_slots(const Logic& logic) const {
    const Address own = logic.address();
    const std::string id = logic.logic_id.to_string();
    const std::size_t at = own.to_string().size();
    for (const auto& [address, account] : accounts) {
        // The logic's own account can carry this id in its keys too, so it must not count as a
        // sender.
        if (address == own) {
            continue;
        }
        for (const auto& entry : account.storage) {
            // The id is sought right behind the address, which relies on address texts having one
            // length. If addresses took 64 characters and ids 66, a key would need at least 130.
            // The size test comes first because compare throws when the offset lies past the end.
            if (entry.first.size() >= at + id.size() &&
                entry.first.compare(at, id.size(), id) == 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace ulvo::engine
