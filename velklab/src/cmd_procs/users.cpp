// Registering, reading, wiping and listing users.

#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "velklab/src/exec_env.h"

namespace velklab {

namespace proto = ulvo::protocol;
using velk::support::JsonValue;

// The cache changes only after the engine has answered, so every early error return leaves it as
// it was.
tl::expected<ActionSchema, LabError> ExecutionEnvironment::register_user(std::string_view name,
                                                                         std::string_view address) {
    // A name that no request path can carry could never be shown, used or wiped.
    if (auto segment = path_segment(name); !segment) {
        return tl::unexpected(std::move(segment.error()));
    }
    // An uncached name makes kind() return nullopt, which equals neither kind, so it passes. The
    // sender counts as taken too, because it is a user holding an extra role.
    if (auto k = kind(name); k == Kind::Users || k == Kind::Sender) {
        return tl::unexpected(LabError(LabErrorKind::UserAlreadyExists, std::string(name)));
    }
    JsonValue::Object body;
    body.emplace("username", JsonValue(std::string(name)));
    // An empty address means none was given. The key is then left out of the body instead of being
    // sent as an empty string.
    if (!address.empty()) {
        body.emplace("address", JsonValue(std::string(address)));
    }
    auto answer = make_request("/users", JsonValue(std::move(body)), proto::HttpMethod::Post, true);
    if (!answer) {
        return tl::unexpected(std::move(answer.error()));
    }
    auto decoded = ActionSchema::deserialize_json<RegisterUser>(*answer);
    if (!decoded) {
        return decoded;
    }
    // This dereference relies on a successful deserialize_json<RegisterUser> holding that
    // alternative. Since reg refers into decoded, the username set below is part of the returned
    // answer.
    auto& reg = *decoded->get_if<RegisterUser>();
    reg.context.username = std::string(name);
    // The entry is cached under the username and address the engine reports, not under the
    // arguments. An answer without data, or with another alternative, is still returned but adds
    // nothing to the cache.
    if (reg.response.data) {
        if (const auto* user = std::get_if<proto::users::UserAddr>(&*reg.response.data)) {
            cache_add_user(user->username, user->address);
        }
    }
    return decoded;
}

tl::expected<ActionSchema, LabError>
ExecutionEnvironment::get_users_details(std::string_view name) const {
    // The cache plays no part here, so a name it does not hold can be looked up as well.
    auto segment = path_segment(name);
    if (!segment) {
        return tl::unexpected(std::move(segment.error()));
    }
    auto answer = make_request("/users/" + *segment, std::nullopt, proto::HttpMethod::Get, true);
    if (!answer) {
        return tl::unexpected(std::move(answer.error()));
    }
    return ActionSchema::deserialize_json<GetUsersDetails>(*answer);
}

tl::expected<ActionSchema, LabError>
ExecutionEnvironment::wipe_users_details(std::string_view name) {
    auto segment = path_segment(name);
    if (!segment) {
        return tl::unexpected(std::move(segment.error()));
    }
    auto answer = make_request("/users/" + *segment, std::nullopt, proto::HttpMethod::Delete, true);
    if (!answer) {
        return tl::unexpected(std::move(answer.error()));
    }
    auto decoded = ActionSchema::deserialize_json<WipeUsersDetails>(*answer);
    if (!decoded) {
        return decoded;
    }
    auto& wipe = *decoded->get_if<WipeUsersDetails>();
    wipe.context.username = std::string(name);
    // Any other status leaves the entry cached and hands the engine's answer back. On success an
    // error from cache_delete_user replaces that answer, so the caller gets EntryNotFound when the
    // name is not cached as a user or sender.
    if (wipe.response.status == "success") {
        if (auto removed = cache_delete_user(name); !removed) {
            return tl::unexpected(std::move(removed.error()));
        }
        velk::log::logger("velklab::cmd_procs::users")->debug("user {} removed from cache", name);
    }
    return decoded;
}

} // namespace velklab
