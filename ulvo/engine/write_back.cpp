#include <spdlog/spdlog.h>

#include "support/hex.h"
#include "support/log/log.h"
#include "ulvo/engine/environment.h"
#include "ulvo/engine/message.h"

namespace ulvo::engine {

namespace {

using SlotMap = std::unordered_map<Array32, Bytes, zorn::ByteArrayHash>;
using ScopeMap = std::unordered_map<Array32, SlotMap, zorn::ByteArrayHash>;

template <class T> Expected<T> decode_state(std::string_view text) {
    auto bytes = decode_hex_digits(text);
    if (!bytes) {
        return tl::unexpected(std::move(bytes.error()));
    }
    auto value = zorn::dezornize<T>(*bytes);
    if (!value) {
        return tl::unexpected(value.error().to_string());
    }
    return std::move(*value);
}

// Stores each slot under "address hex, 0x logic id hex, slot hex".
void store_slots(Account& account, const Address& address, const LogicId& logic_id,
                 const SlotMap& slots) {
    static const auto log = velk::log::logger("ulvo_engine::engine::environment");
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
        account.storage.insert_or_assign(std::move(key), std::move(hex));
    }
}

} // namespace

Expected<void> Environment::update_storage(std::string_view logic_name, Version version) {
    if (version != Version::V0_3_2 && version != Version::V0_4_0) {
        return {};
    }
    const Logic* l = logic(logic_name);
    if (l == nullptr) {
        return tl::unexpected(message(Message::Kind::LogicNotFound));
    }
    const Address address = l->address();
    if (version == Version::V0_4_0) {
        auto state = decode_state<ScopeMap>(l->logic_state);
        if (!state) {
            return tl::unexpected(std::move(state.error()));
        }
        if (Account* account = get_mut_account_by_address(address)) {
            for (const auto& [scope, slots] : *state) {
                store_slots(*account, address, l->logic_id, slots);
            }
        }
        return {};
    }
    // Both states are read before anything is written.
    auto logic_state = decode_state<StateDriver>(l->logic_state);
    if (!logic_state) {
        return tl::unexpected(std::move(logic_state.error()));
    }
    auto sender_state = decode_state<StateDriver>(l->sender_state);
    if (!sender_state) {
        return tl::unexpected(std::move(sender_state.error()));
    }
    if (Account* account = get_mut_account_by_address(address)) {
        store_slots(*account, address, l->logic_id, logic_state->data);
    }
    if (!default_sender.empty()) {
        if (const Address* sender = user(default_sender)) {
            if (Account* account = get_mut_account_by_address(*sender)) {
                store_slots(*account, *sender, l->logic_id, sender_state->data);
            }
        }
    }
    return {};
}

} // namespace ulvo::engine
