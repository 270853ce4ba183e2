#pragma once

// The lab session: the environment it works on, its engine, project files and snapshot
// store, and the name cache that maps the names a developer types to what they stand for.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/velkbrax/rw/velkbrax_rw.h"
#include "parser/ast/ast.h"
#include "support/json_value.h"
#include "ulvo/protocol/ids.h"
#include "ulvo/protocol/lab_request.h"
#include "velklab/parser/ast.h"
#include "velklab/res_handlers/errors.h"
#include "velklab/res_handlers/schemas.h"
#include "velklab/storage/lab_storage.h"

namespace ulvo::manifest {
class Manifest;
}

namespace velklab {

enum class Kind : std::uint8_t { Memory, Logics, Users, Sender };

/// Which interaction endpoint a call goes to.
enum class InteractionKind : std::uint8_t { Invoke, Deploy, Enlist, CreateAsset };

/// "Memory", "Logics", "Users", "Sender".
std::string_view display(Kind kind);

/// One name-cache entry.
struct Cache {
    struct Memory {
        std::string text;
        bool operator==(const Memory&) const = default;
    };
    struct Logic {
        ulvo::protocol::LogicId logic_id;
        ulvo::protocol::ZornBytes manifest;
        bool operator==(const Logic&) const = default;
    };
    struct User {
        ulvo::protocol::Identifier address;
        bool operator==(const User&) const = default;
    };
    struct Sender {
        ulvo::protocol::Identifier address;
        bool operator==(const Sender&) const = default;
    };
    std::variant<Memory, Logic, User, Sender> value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    /// `Memory("x")`, `Logic { logic_id: .., manifest: .. }`, `User(Identifier(0x..))`.
    std::string debug() const;
    bool operator==(const Cache&) const = default;
};

using Status = tl::expected<void, LabError>;

class ExecutionEnvironment {
public:
    ExecutionEnvironment(std::string name, std::unique_ptr<ulvo::protocol::LabRequest> request,
                         std::unique_ptr<velkbrax::VelkbraxRW> project,
                         std::unique_ptr<LabStorage> storage);
    ~ExecutionEnvironment();
    ExecutionEnvironment(ExecutionEnvironment&&) noexcept;
    ExecutionEnvironment& operator=(ExecutionEnvironment&&) noexcept;

    const std::string& name() const { return name_; }
    ulvo::protocol::LabRequest& request() { return *request_; }
    velkbrax::VelkbraxRW* project() { return project_.get(); }
    LabStorage& storage() { return *storage_; }
    const std::unordered_map<std::string, Cache>& cache() const { return cache_; }

    bool suppress = false;
    bool skip_persist = false;

    /// "env: {}, suppress: {} cache: {}".
    std::string display() const;

    // ---- Name cache ------------------------------------------------------------------
    std::optional<Kind> kind(std::string_view name) const;

    tl::expected<ulvo::protocol::Identifier, LabError>
    cache_user_address(std::string_view name) const;
    tl::expected<ulvo::protocol::Identifier, LabError> cache_sender_address() const;
    tl::expected<ulvo::protocol::LogicId, LabError> cache_logic_id(std::string_view name) const;
    tl::expected<ulvo::protocol::ZornBytes, LabError>
    cache_get_enc_manifest(std::string_view name) const;
    std::vector<std::string> cache_get_users_list() const;
    std::vector<std::string> cache_get_logics_list() const;

    void cache_add_user(std::string name, ulvo::protocol::Identifier address);
    void cache_add_logic(std::string name, ulvo::protocol::LogicId logic_id,
                         ulvo::protocol::ZornBytes manifest);
    /// Makes a cached user the sender; an earlier sender becomes a plain user.
    Status cache_add_sender(std::string name);

    Status cache_delete_user(std::string_view name);
    Status cache_delete_logic(std::string_view name);
    Status cache_delete_users();
    Status cache_delete_logics();
    /// Turns the sender back into a plain user.
    Status cache_delete_exist_sender();
    /// Empties the cache, every kind alike.
    void cache_clear() { cache_.clear(); }

    // ---- Memory variables ------------------------------------------------------------
    tl::expected<ActionSchema, LabError> insert_mem_value(std::string_view key,
                                                          std::string_view value);
    tl::expected<ActionSchema, LabError> get_mem_val(std::string_view key) const;
    tl::expected<std::string, LabError> cache_get_mem_val(std::string_view key) const;
    tl::expected<ActionSchema, LabError> wipe_mem_value(std::string_view key);

    // ---- Requests --------------------------------------------------------------------
    /// The engine's answer text; the body goes as compact JSON, the environment header
    /// names the session's environment when asked for.
    tl::expected<std::string, LabError>
    make_request(std::string_view path, const std::optional<velk::support::JsonValue>& body,
                 ulvo::protocol::HttpMethod method, bool env_header) const;
    tl::expected<ActionSchema, LabError> get_env_list() const;
    tl::expected<ActionSchema, LabError> get_logics() const;
    tl::expected<ActionSchema, LabError> get_users() const;
    tl::expected<ActionSchema, LabError> get_default_sender() const;

    // ---- Users -----------------------------------------------------------------------
    /// Refused before any request when the name is a cached user or the sender.
    tl::expected<ActionSchema, LabError> register_user(std::string_view name,
                                                       std::string_view address);
    tl::expected<ActionSchema, LabError> get_users_details(std::string_view name) const;
    /// Removes the name from the cache once the engine confirms.
    tl::expected<ActionSchema, LabError> wipe_users_details(std::string_view name);

    // ---- Events ----------------------------------------------------------------------
    /// One query of the engine's events; names in the filter stand for their identifiers.
    tl::expected<ActionSchema, LabError>
    get_events_by_filter(const EventsFilter& filter, const std::optional<std::string>& name) const;

    // ---- Interactions ----------------------------------------------------------------
    /// One interaction; call data not written as "0x" hex is parsed and encoded first.
    tl::expected<ActionSchema, LabError>
    invoke_deploy_enlist(InteractionKind kind, std::string_view logic, std::string_view callsite,
                         std::string_view calldata, const std::optional<std::string>& sender,
                         const std::vector<Participant>& participants,
                         std::optional<std::uint64_t> fuel) const;

    // ---- Logics ----------------------------------------------------------------------
    /// A logic from inline hex, a manifest file or the compiled project; cached once the
    /// engine confirms it.
    tl::expected<ActionSchema, LabError>
    create_logic(std::string_view name, std::string_view manifest, std::string_view velk);

    // ---- Storage-mutate access -------------------------------------------------------
    tl::expected<ActionSchema, LabError>
    grant_storage_mutate(const std::string& logic, const std::optional<std::string>& participant,
                         const CallerConstraint& caller, const CallerConstraint& origin) const;
    tl::expected<ActionSchema, LabError>
    wipe_storage_mutate(const std::string& logic,
                        const std::optional<std::string>& participant) const;
    tl::expected<ActionSchema, LabError>
    get_storage_mutate(const std::optional<std::string>& logic,
                       const std::optional<std::string>& participant) const;

    // ---- Storage observation ---------------------------------------------------------
    /// logic.holder.field...: the stored value under the derived (or raw) key.
    tl::expected<ActionSchema, LabError>
    get_observe_storagekey(const std::vector<std::string>& parts) const;

    // ---- Call data, documents, compiling ---------------------------------------------
    /// An expression text to zorn bytes, bare names resolved from the cache.
    tl::expected<std::vector<std::uint8_t>, LabError>
    parse_zornize_ast(std::string_view text) const;
    /// The named arguments of a call, or the fields of a struct, resolved from the cache.
    velk::ast::Expr identified_named_values(const velk::ast::Expr& expr) const;
    velk::ast::NamedValue identified_named_value(const velk::ast::NamedValue& named) const;
    tl::expected<ActionSchema, LabError> docencode(std::string_view text) const;
    tl::expected<ActionSchema, LabError> docdecode(std::string_view text) const;
    /// The project compiled to its manifest's zorn encoding, as lower-case hex.
    tl::expected<std::string, LabError> compile_velkbrax(const velkbrax::VelkBrax& project) const;

    // ---- Router ----------------------------------------------------------------------
    /// Carries out one parsed lab command: what the shell calls for every line.
    tl::expected<ActionSchema, LabError> router(Located<Cmd> cmd);

    // ---- Storage keys ----------------------------------------------------------------
    /// The key of a state slot and its accessors, as the `GetStorageKey` answer.
    tl::expected<ActionSchema, LabError>
    get_storagekey(std::uint8_t slot,
                   const std::optional<std::vector<StorageKeyElement>>& keys) const;
    /// A cached user's (or sender's) address, else a cached logic's identifier.
    std::optional<ulvo::protocol::Identifier> named_address(std::string_view name) const;

    // ---- State-field paths -----------------------------------------------------------
    /// The state slot and checked accessors of a path such as people[bob].age.
    tl::expected<std::pair<std::uint8_t, std::vector<StorageKeyElement>>, LabError>
    parse_statefields(bool persistent, std::string_view path,
                      const ulvo::manifest::Manifest& manifest) const;
    /// The accessors an expression stands for; unsupported parts are reported and skipped.
    void exprkind_to_storagekey_elems(const velk::ast::Expr& expr,
                                      std::vector<StorageKeyElement>& out) const;

    // ---- Snapshots -------------------------------------------------------------------
    /// The engine's state of the environment wrapped as a lab snapshot.
    tl::expected<std::vector<std::uint8_t>, std::string> snapshot_bytes() const;
    /// Hands a lab snapshot back to the engine; on success the name cache is emptied.
    tl::expected<void, std::string> restore_from_bytes(std::span<const std::uint8_t> bytes);
    /// Saves a snapshot of the environment to the storage back end.
    tl::expected<void, std::string> force_persist();

    /// Fills the name cache from the engine: logics with their manifests, users, the default
    /// sender and the memory variables.
    Status begin_cache_population();

private:
    const Cache* find(std::string_view name) const;
    /// GET of a path, decoded as the variant.
    template <class V>
    tl::expected<ActionSchema, LabError> fetch(std::string_view path, bool env_header) const;

    std::string name_;
    std::unordered_map<std::string, Cache> cache_;
    std::unique_ptr<ulvo::protocol::LabRequest> request_;
    std::unique_ptr<velkbrax::VelkbraxRW> project_;
    std::unique_ptr<LabStorage> storage_;
};

/// A name as one path segment: refused when it holds "?" or "#".
tl::expected<std::string, LabError> path_segment(std::string_view text);
/// A query value with "%", "&", "=", "?" and "#" percent-encoded.
std::string query_value(std::string_view text);

/// The memory-key check: no leading "0x", no leading number character, no double quote.
bool valid_memory_key(std::string_view key);
/// Every leading "(" and every trailing ")" removed.
std::string_view trim_parentheses(std::string_view value);

} // namespace velklab
