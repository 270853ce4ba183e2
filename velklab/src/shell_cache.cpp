// Filling a session's name cache from its engine at the start of a lab.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "velklab/src/exec_env.h"

namespace velklab {

namespace {

// Gives a text the CacheInitError kind, used here for answers of an unexpected shape.
LabError cache_error(std::string text) {
    return LabError(LabErrorKind::CacheInitError, std::move(text));
}

} // namespace

// Works in a fixed order: logics, users, default sender, then memory values. The first hard
// failure returns at once and nothing is rolled back, so entries cached before it stay.
Status ExecutionEnvironment::begin_cache_population() {
    auto logics = get_logics();
    if (!logics) {
        return tl::unexpected(std::move(logics.error()));
    }
    const auto* listing = logics->get_if<GetLogics>();
    if (listing == nullptr) {
        return tl::unexpected(cache_error("Unexpected schema for logics"));
    }
    using LogicMap = std::map<std::string, proto::logics::LogicManifestId>;
    const auto& data = listing->response.data;
    // An absent payload and a payload holding another alternative both end as a null pointer, so
    // one check covers them.
    const auto* entries = data ? std::get_if<LogicMap>(&*data) : nullptr;
    if (entries == nullptr) {
        return tl::unexpected(cache_error("Unexpected data format for logics"));
    }
    for (const auto& [name, entry] : *entries) {
        auto answer = make_request("/logics/" + name + "/manifest/ZORN", std::nullopt,
                                   proto::HttpMethod::Get, true);
        // A failed request skips this logic alone: the loop goes on and this pass caches nothing
        // under the name. An answer that does not decode is treated the same way.
        if (!answer) {
            continue;
        }
        auto decoded = ActionSchema::deserialize_json<GetEncLogicManifest>(*answer);
        if (!decoded) {
            continue;
        }
        // A decoded answer without a manifest weighs more than a failed request: it ends the whole
        // population and tells the user how to recover.
        const auto& manifest = decoded->get_if<GetEncLogicManifest>()->response.data;
        if (!manifest) {
            return tl::unexpected(cache_error(fmt::format(
                "Manifest couldn't be found on the server for logic name {}. Please shutdown "
                "the API server, run \"rm -rf ~/.velk/lab/badger/\" and recompile this logic.",
                name)));
        }
        const auto& content = std::get<proto::logic_manifest::GetEncLogicManifest>(*manifest);
        auto bytes = proto::ZornBytes::from_str(content.content);
        if (!bytes) {
            // Text that cannot be turned into bytes also ends the population, under its own error
            // kind and with the decoder's message.
            return tl::unexpected(LabError(LabErrorKind::ManifestZornToBytes, bytes.error()));
        }
        // The id comes from the listing entry; the manifest answer supplies only the bytes, which
        // are moved because they are not needed again.
        cache_add_logic(name, entry.logic_id, std::move(*bytes));
    }

    auto users = get_users();
    if (!users) {
        return tl::unexpected(std::move(users.error()));
    }
    const auto* user_list = users->get_if<GetUsers>();
    if (user_list == nullptr) {
        return tl::unexpected(cache_error("Unexpected schema for users"));
    }
    using UserMap = std::map<std::string, proto::Identifier>;
    const auto& user_data = user_list->response.data;
    const auto* addresses = user_data ? std::get_if<UserMap>(&*user_data) : nullptr;
    if (addresses == nullptr) {
        return tl::unexpected(cache_error("Unexpected data format for users"));
    }
    for (const auto& [name, address] : *addresses) {
        cache_add_user(name, address);
    }

    auto sender = get_default_sender();
    if (!sender) {
        return tl::unexpected(std::move(sender.error()));
    }
    const auto* defaults = sender->get_if<GetDefaultSender>();
    if (defaults == nullptr) {
        return tl::unexpected(cache_error("Unexpected schema for default sender"));
    }
    // A status other than "success" is no failure: no sender is cached, a message, if present,
    // goes to the debug log, and the memory values are still loaded.
    if (defaults->response.status == "success") {
        const auto& d = defaults->response.data;
        const auto* who = d ? std::get_if<proto::defaults::GetSender>(&*d) : nullptr;
        if (who == nullptr) {
            return tl::unexpected(cache_error("Unexpected data format for default sender"));
        }
        if (auto added = cache_add_sender(who->username); !added) {
            return added;
        }
    } else if (defaults->response.message) {
        velk::log::logger("velklab::velklab")->debug("{}", *defaults->response.message);
    }

    // Assigning through the index replaces what the cache held under that name, so on a clash the
    // memory value, coming last, wins.
    for (const auto& [name, value] : request_->memory_values(name_)) {
        cache_[name] = Cache{Cache::Memory{value}};
    }
    return {};
}

} // namespace velklab
