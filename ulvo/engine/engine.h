#pragma once

// The in-process engine: the named environments, each behind its own lock, and the router
// that answers every request of the lab protocol with the compact JSON of its record.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ulvo/engine/environment.h"
#include "ulvo/engine/locked_environment.h"
#include "ulvo/protocol/endpoint.h"
#include "ulvo/protocol/lab_request.h"
#include "ulvo/protocol/records.h"

namespace ulvo::engine {

using SharedEnvironment = std::shared_ptr<LockedEnvironment>;
using Segments = std::vector<std::string>;

// The documentation address of the engines answer.
inline constexpr std::string_view kWebsite = "https://docs.velklang.dev";

class Engine final : public protocol::LabRequest {
public:
    // The one environment "main"; interactions run through the real bridge.
    Engine();
    // The same with the bridge's call replaced.
    explicit Engine(RunFn run);

    // LabRequest.
    tl::expected<std::string, protocol::RequestError>
    make_request(std::string_view path, protocol::HttpMethod method, std::string_view body,
                 const protocol::Headers& headers) override;
    std::optional<std::vector<std::uint8_t>> snapshot_state(std::string_view environment) override;
    tl::expected<bool, std::string> restore_state(std::string_view environment,
                                                  std::span<const std::uint8_t> snapshot) override;
    void set_memory(std::string_view environment, std::string_view key,
                    std::string_view value) override;
    void remove_memory(std::string_view environment, std::string_view key) override;
    protocol::Memory memory_values(std::string_view environment) override;
    std::unique_ptr<protocol::LabRequest> box_clone() const override;

    // The environment registered under the name, or "environment not found".
    Expected<SharedEnvironment> environment(std::string_view name) const;
    // A copy of the environment's users, taken under its read lock.
    Expected<std::unordered_map<std::string, Address>> users(std::string_view name) const;
    Expected<void> wipe_environment(std::string_view name);
    std::optional<zorn::Bytes> snapshot_env(std::string_view name);
    Expected<bool> restore_env(std::string_view name, zorn::ByteView bytes);

    // Root and environments.
    protocol::PrimitivesResponse get_engines() const;
    protocol::EnvironmentResponse get_environments() const;
    protocol::EnvironmentResponse add_environment() const;
    protocol::EnvironmentResponse delete_environment() const;

    // Interact.
    protocol::interaction::InteractionResponse
    interact(std::string_view body, const Segments& segments, const std::string& env_name);

    // Logics.
    protocol::logics::LogicResponse add_logic(std::string_view body, const std::string& env_name);
    protocol::logics::LogicResponse get_logics(const Segments& segments,
                                               const std::string& env_name);
    protocol::logic_manifest::LogicManifestResponse get_logic_manifest(const Segments& segments,
                                                                       const std::string& env_name);
    protocol::logics::LogicResponse wipe_logic(const Segments& segments,
                                               const std::string& env_name);

    // Users.
    protocol::users::UserResponse add_user(std::string_view body, const std::string& env_name);
    protocol::users::UserResponse get_users(const Segments& segments, const std::string& env_name);
    protocol::users::UserResponse wipe_user(const Segments& segments, const std::string& env_name);

    // Defaults.
    protocol::defaults::DefaultsResponse get_defaults(const Segments& segments,
                                                      const std::string& env_name);
    protocol::defaults::DefaultsResponse
    set_defaults(std::string_view body, const Segments& segments, const std::string& env_name);
    protocol::defaults::DefaultsResponse wipe_defaults(const Segments& segments,
                                                       const std::string& env_name);

    // Events.
    protocol::events::EventsResponse get_events(const protocol::Request& request,
                                                const std::string& env_name);

    // Accounts.
    protocol::accounts::AccountsResponse get_account_details(std::string_view account,
                                                             const std::string& env_name);
    protocol::logic_storage::LogicStorageResponse get_account_storage(std::string_view account,
                                                                      std::string_view logic_id,
                                                                      std::string_view slot,
                                                                      const std::string& env_name);

    // Storage-mutate access control.
    protocol::access_control::AccessControlResponse get_storage_mutate(std::string_view body,
                                                                       const std::string& env_name);
    protocol::access_control::AccessControlResponse
    grant_storage_mutate(std::string_view body, const std::string& env_name);
    protocol::access_control::AccessControlResponse
    wipe_storage_mutate(std::string_view body, const std::string& env_name);

private:
    std::unordered_map<std::string, SharedEnvironment> environments_;
    RunFn run_;
};

// The answer of the "accounts" route, chosen by the shape of its segments.
std::string route_accounts(Engine& engine, const Segments& segments, const std::string& env_name);
// Removes every leading "0x" (lower case only).
std::string_view strip_all_0x(std::string_view text);

} // namespace ulvo::engine
