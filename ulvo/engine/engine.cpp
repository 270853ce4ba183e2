#include "ulvo/engine/engine.h"

#include <array>

#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "ulvo/engine/handler_util.h"
#include "ulvo/execute/run.h"

namespace ulvo::engine {

using namespace handlers;
using protocol::Endpoint;
using protocol::HttpMethod;
using Kind = Message::Kind;

namespace {

const std::shared_ptr<spdlog::logger>& engine_log() {
    static const auto log = velk::log::logger("ulvo_engine::engine");
    return log;
}

// One cell of the route table: the handler's answer text, or none for "invalid method".
using Handler = std::string (*)(Engine&, const Endpoint&, std::string_view body,
                                const std::string& env_name);

template <class T> std::string json(const T& record) {
    return protocol::to_json(record);
}

// Every method of the root answers the engines.
std::string root(Engine& e, const Endpoint&, std::string_view, const std::string&) {
    return json(e.get_engines());
}

// GET /logics: the list with at most one segment, the manifest query with more.
std::string route_logics_get(Engine& e, const Endpoint& p, std::string_view,
                             const std::string& env) {
    const auto& s = p.request.segments;
    return s.size() <= 1 ? json(e.get_logics(s, env)) : json(e.get_logic_manifest(s, env));
}

constexpr std::size_t kKinds = 9;
constexpr std::size_t kMethods = 3;

// Rows in the order of `Endpoint::Kind`, columns Get, Post, Delete.
const std::array<std::array<Handler, kMethods>, kKinds> kRoutes = {{
    {root, root, root},
    // accounts
    {[](Engine& e, const Endpoint& p, std::string_view, const std::string& env) {
         return route_accounts(e, p.request.segments, env);
     },
     nullptr, nullptr},
    // defaults
    {[](Engine& e, const Endpoint& p, std::string_view, const std::string& env) {
         return json(e.get_defaults(p.request.segments, env));
     },
     [](Engine& e, const Endpoint& p, std::string_view body, const std::string& env) {
         return json(e.set_defaults(body, p.request.segments, env));
     },
     [](Engine& e, const Endpoint& p, std::string_view, const std::string& env) {
         return json(e.wipe_defaults(p.request.segments, env));
     }},
    // environments
    {[](Engine& e, const Endpoint&, std::string_view, const std::string&) {
         return json(e.get_environments());
     },
     [](Engine& e, const Endpoint&, std::string_view, const std::string&) {
         return json(e.add_environment());
     },
     [](Engine& e, const Endpoint&, std::string_view, const std::string&) {
         return json(e.delete_environment());
     }},
    // events
    {[](Engine& e, const Endpoint& p, std::string_view, const std::string& env) {
         return json(e.get_events(p.request, env));
     },
     nullptr, nullptr},
    // interact
    {nullptr,
     [](Engine& e, const Endpoint& p, std::string_view body, const std::string& env) {
         return json(e.interact(body, p.request.segments, env));
     },
     nullptr},
    // logics
    {route_logics_get,
     [](Engine& e, const Endpoint&, std::string_view body, const std::string& env) {
         return json(e.add_logic(body, env));
     },
     [](Engine& e, const Endpoint& p, std::string_view, const std::string& env) {
         return json(e.wipe_logic(p.request.segments, env));
     }},
    // users
    {[](Engine& e, const Endpoint& p, std::string_view, const std::string& env) {
         return json(e.get_users(p.request.segments, env));
     },
     [](Engine& e, const Endpoint&, std::string_view body, const std::string& env) {
         return json(e.add_user(body, env));
     },
     [](Engine& e, const Endpoint& p, std::string_view, const std::string& env) {
         return json(e.wipe_user(p.request.segments, env));
     }},
    // access
    {[](Engine& e, const Endpoint&, std::string_view body, const std::string& env) {
         return json(e.get_storage_mutate(body, env));
     },
     [](Engine& e, const Endpoint&, std::string_view body, const std::string& env) {
         return json(e.grant_storage_mutate(body, env));
     },
     [](Engine& e, const Endpoint&, std::string_view body, const std::string& env) {
         return json(e.wipe_storage_mutate(body, env));
     }},
}};

} // namespace

std::string_view strip_all_0x(std::string_view text) {
    while (text.starts_with("0x")) {
        text.remove_prefix(2);
    }
    return text;
}

std::string route_accounts(Engine& engine, const Segments& segments, const std::string& env_name) {
    if (segments.size() == 1) {
        return protocol::to_json(engine.get_account_details(segments[0], env_name));
    }
    if (segments.size() == 4 && segments[1] == "storage") {
        return protocol::to_json(engine.get_account_storage(
            strip_all_0x(segments[0]), strip_all_0x(segments[2]), segments[3], env_name));
    }
    return protocol::to_json(
        failure<protocol::accounts::AccountsResponse>(Kind::InvalidAccountRequest));
}

Engine::Engine() : Engine(RunFn(execute::run)) {}

Engine::Engine(RunFn run) : run_(std::move(run)) {
    environments_.emplace("main", std::make_shared<LockedEnvironment>());
}

tl::expected<std::string, protocol::RequestError>
Engine::make_request(std::string_view path, HttpMethod method, std::string_view body,
                     const protocol::Headers& headers) {
    auto endpoint = Endpoint::try_from(path);
    if (!endpoint) {
        return tl::unexpected(protocol::RequestError{std::move(endpoint.error())});
    }
    const auto header = headers.find(std::string(protocol::kEnvironmentHeader));
    const std::string env_name = header == headers.end() ? std::string() : header->second;
    const Handler handler =
        kRoutes[static_cast<std::size_t>(endpoint->kind)][static_cast<std::size_t>(method)];
    if (handler == nullptr) {
        return tl::unexpected(protocol::RequestError{"invalid method"});
    }
    return handler(*this, *endpoint, body, env_name);
}

Expected<SharedEnvironment> Engine::environment(std::string_view name) const {
    auto it = environments_.find(std::string(name));
    if (it == environments_.end()) {
        engine_log()->debug("Environment '{}' not found", name);
        return tl::unexpected(message(Kind::EnvironmentNotFound));
    }
    return it->second;
}

Expected<std::unordered_map<std::string, Address>> Engine::users(std::string_view name) const {
    auto env = environment(name);
    if (!env) {
        return tl::unexpected(std::move(env.error()));
    }
    return (*env)->with_read([](const Environment& e) { return e.users; });
}

Expected<void> Engine::wipe_environment(std::string_view name) {
    if (environments_.erase(std::string(name)) == 0) {
        return tl::unexpected(message(Kind::EnvironmentNotFound));
    }
    return {};
}

std::optional<zorn::Bytes> Engine::snapshot_env(std::string_view name) {
    auto env = environment(name);
    if (!env) {
        return std::nullopt;
    }
    return (*env)->with_read([](const Environment& e) { return e.to_snapshot_bytes(); });
}

Expected<bool> Engine::restore_env(std::string_view name, zorn::ByteView bytes) {
    auto env = environment(name);
    if (!env) {
        return tl::unexpected(std::move(env.error()));
    }
    auto done =
        (*env)->with_write([&](Environment& e) { return e.restore_from_snapshot_bytes(bytes); });
    if (!done) {
        return tl::unexpected(std::move(done.error()));
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> Engine::snapshot_state(std::string_view environment) {
    return snapshot_env(environment);
}

tl::expected<bool, std::string> Engine::restore_state(std::string_view environment,
                                                      std::span<const std::uint8_t> snapshot) {
    return restore_env(environment, snapshot);
}

void Engine::set_memory(std::string_view environment_name, std::string_view key,
                        std::string_view value) {
    if (auto env = environment(environment_name)) {
        (*env)->with_write(
            [&](Environment& e) { e.set_memory(std::string(key), std::string(value)); });
    }
}

void Engine::remove_memory(std::string_view environment_name, std::string_view key) {
    if (auto env = environment(environment_name)) {
        (*env)->with_write([&](Environment& e) { e.remove_memory(key); });
    }
}

protocol::Memory Engine::memory_values(std::string_view environment_name) {
    auto env = environment(environment_name);
    if (!env) {
        return {};
    }
    return (*env)->with_read(
        [](const Environment& e) { return protocol::Memory(e.memory.begin(), e.memory.end()); });
}

std::unique_ptr<protocol::LabRequest> Engine::box_clone() const {
    return std::make_unique<Engine>(*this);
}

protocol::PrimitivesResponse Engine::get_engines() const {
    protocol::primitives::GetEngines engines{
        "0.8.3", {{"ULVO", "[v0.8.3]"}}, std::string(kWebsite)};
    return success<protocol::PrimitivesResponse>(protocol::primitives::Data(std::move(engines)));
}

protocol::EnvironmentResponse Engine::get_environments() const {
    protocol::environments::Data data;
    for (const auto& [name, env] : environments_) {
        data.environments.push_back(name);
    }
    return success<protocol::EnvironmentResponse>(std::move(data));
}

protocol::EnvironmentResponse Engine::add_environment() const {
    return failure<protocol::EnvironmentResponse>(Kind::NotImplemented);
}

protocol::EnvironmentResponse Engine::delete_environment() const {
    return failure<protocol::EnvironmentResponse>(Kind::NotImplemented);
}

} // namespace ulvo::engine
