// Account details and the stored values a logic holds for an account.

#include <spdlog/spdlog.h>

#include "support/hex.h"
#include "support/log/log.h"
#include "ulvo/engine/engine.h"
#include "ulvo/engine/handler_util.h"

namespace ulvo::engine {

using namespace handlers;
using protocol::accounts::AccountDetails;
using protocol::accounts::AccountsResponse;
using protocol::logic_storage::GetLogicStorage;
using protocol::logic_storage::LogicStorageResponse;
using Kind = Message::Kind;

namespace {

const std::shared_ptr<spdlog::logger>& accounts_log() {
    static const auto log = velk::log::logger("ulvo_engine::engine::accounts");
    return log;
}

// Exactly 35 bytes of hex digits, no prefix.
std::optional<protocol::LogicId> parse_logic_id(std::string_view text) {
    auto bytes = decode_hex_digits(text);
    if (!bytes) {
        return std::nullopt;
    }
    auto id = protocol::LogicId::try_from(*bytes);
    return id ? std::optional(*id) : std::nullopt;
}

// The account of a hex text, or the answer for a text that is no address or no account.
template <class Response>
tl::expected<const Account*, Response> find_account(const Environment& e, std::string_view text) {
    auto found = e.get_account_by_hex(text);
    if (!found) {
        return tl::unexpected(failure<Response>(Kind::InvalidHex, std::move(found.error())));
    }
    if (*found == nullptr) {
        return tl::unexpected(failure<Response>(Kind::AccountNotFound));
    }
    return *found;
}

} // namespace

AccountsResponse Engine::get_account_details(std::string_view account,
                                             const std::string& env_name) {
    auto env = environment(env_name);
    if (!env) {
        return failure<AccountsResponse>(Kind::EnvironmentNotFound);
    }
    auto guard = (*env)->read();
    auto found = find_account<AccountsResponse>(*guard, account);
    if (!found) {
        return std::move(found.error());
    }
    return success<AccountsResponse>(
        AccountDetails{std::string(to_string((*found)->kind)), std::string(account)});
}

LogicStorageResponse Engine::get_account_storage(std::string_view account,
                                                 std::string_view logic_id, std::string_view slot,
                                                 const std::string& env_name) {
    auto env = environment(env_name);
    if (!env) {
        return failure<LogicStorageResponse>(Kind::EnvironmentNotFound);
    }
    auto guard = (*env)->read();
    auto found = find_account<LogicStorageResponse>(*guard, account);
    if (!found) {
        return std::move(found.error());
    }
    const auto& log = accounts_log();
    log->trace("Getting addr: {}", account);
    log->trace("Getting LogicId: {}", logic_id);
    log->trace("Getting Key: {}", slot);
    const auto id = parse_logic_id(logic_id);
    if (!id) {
        return failure<LogicStorageResponse>(Kind::LogicNotFound);
    }
    auto address = Address::try_from(account);
    if (!address) {
        return failure<LogicStorageResponse>(Kind::AccountNotFound);
    }
    const auto slot_key = Address::try_from(slot);
    // Read in place: a disk that is not stored holds no slots.
    const MemoryDisk* disk = guard->stored_disk(*address);
    const MemoryDisk::Owner* slots = disk != nullptr ? disk->find(id->identifier().bytes) : nullptr;
    if (slots != nullptr && slot_key) {
        if (const MemoryDisk::Slot* v = disk->find(*slots, slot_key->bytes)) {
            return success<LogicStorageResponse>(
                GetLogicStorage{std::string(slot), velk::support::to_hex(disk->value(*v))});
        }
    }
    // Values written back from older engines, keyed as the write-back keys them.
    if (slot_key) {
        const std::string key = address->to_string() + id->to_string() + slot_key->to_string();
        if (auto v = (*found)->storage.find(key); v != (*found)->storage.end()) {
            log->trace("Found value: {}", v->second);
            return success<LogicStorageResponse>(GetLogicStorage{std::string(slot), v->second});
        }
    }
    return failure<LogicStorageResponse>(Kind::ValueNotFound);
}

} // namespace ulvo::engine
