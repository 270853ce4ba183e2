// Reading, setting and clearing the default sender and the default fuel.

#include "ulvo/engine/bodies.h"
#include "ulvo/engine/engine.h"
#include "ulvo/engine/handler_util.h"

namespace ulvo::engine {

using namespace handlers;
using protocol::defaults::DefaultsResponse;
using protocol::defaults::GetFuel;
using protocol::defaults::GetSender;
using Kind = Message::Kind;

namespace {

GetSender sender(std::string name, const Address& a) {
    protocol::Identifier id;
    id.bytes = a.bytes;
    return GetSender{std::move(name), id};
}

// The environment and the one segment every defaults path has.
Expected<SharedEnvironment> opening(const Engine& engine, const Segments& segments,
                                    const std::string& env_name) {
    auto env = engine.environment(env_name);
    if (!env) {
        return tl::unexpected(message(Kind::EnvironmentNotFound));
    }
    if (segments.size() != 1) {
        return tl::unexpected(message(Kind::EmptyRequestBody));
    }
    return env;
}

} // namespace

DefaultsResponse Engine::get_defaults(const Segments& segments, const std::string& env_name) {
    auto env = opening(*this, segments, env_name);
    if (!env) {
        return failure<DefaultsResponse>(std::move(env.error()));
    }
    auto& locked = **env;
    if (segments[0] == "fuel") {
        return success<DefaultsResponse>(
            GetFuel{locked.with_read([](const Environment& e) { return e.default_fuel; })});
    }
    if (segments[0] != "sender") {
        return failure<DefaultsResponse>(Kind::NotImplemented);
    }
    const std::string name =
        locked.with_read([](const Environment& e) { return e.default_sender; });
    if (name.empty()) {
        return failure<DefaultsResponse>(Kind::SenderNotConfigured);
    }
    const auto address = locked.with_read([&](const Environment& e) -> std::optional<Address> {
        const Address* a = e.user(name);
        return a ? std::optional<Address>(*a) : std::nullopt;
    });
    if (!address) {
        return failure<DefaultsResponse>(Kind::SenderNotConfigured);
    }
    return success<DefaultsResponse>(sender(name, *address));
}

DefaultsResponse Engine::set_defaults(std::string_view body, const Segments& segments,
                                      const std::string& env_name) {
    auto env = opening(*this, segments, env_name);
    if (!env) {
        return failure<DefaultsResponse>(std::move(env.error()));
    }
    auto& locked = **env;
    if (segments[0] == "fuel") {
        auto fuel = decode_body<Fuel>(body);
        if (!fuel) {
            return failure<DefaultsResponse>(std::move(fuel.error()));
        }
        locked.with_write([&](Environment& e) { e.default_fuel = fuel->fuel; });
        return success<DefaultsResponse>(GetFuel{fuel->fuel});
    }
    if (segments[0] != "sender") {
        return failure<DefaultsResponse>(Kind::NotImplemented);
    }
    auto user = decode_body<Username>(body);
    if (!user) {
        return failure<DefaultsResponse>(std::move(user.error()));
    }
    if (user->username.empty()) {
        return failure<DefaultsResponse>(Kind::SenderNotConfigured);
    }
    const auto address = locked.with_read([&](const Environment& e) -> std::optional<Address> {
        const Address* a = e.user(user->username);
        return a ? std::optional<Address>(*a) : std::nullopt;
    });
    if (!address) {
        return failure<DefaultsResponse>(Kind::UserNotFound);
    }
    locked.with_write([&](Environment& e) { e.set_default_sender(user->username); });
    return success<DefaultsResponse>(sender(user->username, *address));
}

DefaultsResponse Engine::wipe_defaults(const Segments& segments, const std::string& env_name) {
    auto env = opening(*this, segments, env_name);
    if (!env) {
        return failure<DefaultsResponse>(std::move(env.error()));
    }
    if (segments[0] != "sender") {
        return failure<DefaultsResponse>(Kind::NotImplemented);
    }
    (*env)->with_write([](Environment& e) { e.set_default_sender({}); });
    return success<DefaultsResponse>(sender({}, Address{}));
}

} // namespace ulvo::engine
