/*
 * Maintains the cache that resolves names for a lab session, and moves the environment's state
 * between the engine and stored bytes. Each name maps to one Cache entry whose variant alternative
 * is its kind, so lookups find the name first and then check the alternative, answering
 * EntryNotFound when either step fails. Users, logics and the sender are changed here in cache_
 * alone, while inserting or wiping a memory variable also updates the engine through request_. A
 * restore goes to the engine first and empties the cache afterwards, so names must be loaded again
 * before they resolve.
 */
#include "velklab/src/exec_env.h"

#include <new>

#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "support/unicode.h"
#include "velklab/storage/lab_snapshot.h"

namespace velklab {

namespace proto = ulvo::protocol;

namespace {

const char* const kCacheSet = "velklab::exec_env::cache_set";
const char* const kCacheDel = "velklab::exec_env::cache_del";

LabError not_found(std::string text) {
    return LabError(LabErrorKind::EntryNotFound, std::move(text));
}

std::string quoted(std::string_view text) {
    return std::string("'").append(text) + "'";
}

} // namespace

std::string_view display(Kind kind) {
    switch (kind) {
    case Kind::Memory:
        return "Memory";
    case Kind::Logics:
        return "Logics";
    case Kind::Users:
        return "Users";
    case Kind::Sender:
        break;
    }
    // Sender leaves the switch by break and is answered here, so the function returns a value on
    // every path, even for a value outside the enumerators.
    return "Sender";
}

std::string Cache::debug() const {
    struct Visit {
        std::string operator()(const Memory& m) const {
            return "Memory(" + velk::support::debug_str(m.text) + ")";
        }
        std::string operator()(const Logic& l) const {
            return "Logic { logic_id: " + l.logic_id.debug() + ", manifest: " + l.manifest.debug() +
                   " }";
        }
        std::string operator()(const User& u) const { return "User(" + u.address.debug() + ")"; }
        std::string operator()(const Sender& s) const {
            return "Sender(" + s.address.debug() + ")";
        }
    };
    // std::visit chooses the overload by the alternative held. A new alternative in Cache needs
    // its own operator() in Visit, or this call stops compiling.
    return std::visit(Visit{}, value);
}

ExecutionEnvironment::ExecutionEnvironment(std::string name,
                                           std::unique_ptr<proto::LabRequest> request,
                                           std::unique_ptr<velkbrax::VelkbraxRW> project,
                                           std::unique_ptr<LabStorage> storage)
    : name_(std::move(name)), request_(std::move(request)), project_(std::move(project)),
      storage_(std::move(storage)) {}

// The unique_ptr members make the class movable but not copyable. A moved-from environment holds
// null request_, project_ and storage_, so methods that dereference them must not be called on it.
ExecutionEnvironment::~ExecutionEnvironment() = default;
ExecutionEnvironment::ExecutionEnvironment(ExecutionEnvironment&&) noexcept = default;
ExecutionEnvironment& ExecutionEnvironment::operator=(ExecutionEnvironment&&) noexcept = default;

std::string ExecutionEnvironment::display() const {
    std::string out =
        "env: " + name_ + ", suppress: " + (suppress ? "true" : "false") + " cache: {";
    bool first = true;
    // The map is unordered, so the order of entries can differ between runs and must not be relied
    // on. With no entries, an environment named dev prints as "env: dev, suppress: false cache:
    // {}".
    for (const auto& [name, entry] : cache_) {
        if (!first) {
            out += ", ";
        }
        first = false;
        velk::support::append_debug_str(out, name);
        out += ": ";
        out += entry.debug();
    }
    out += '}';
    return out;
}

// The returned pointer refers into cache_. It survives insertions, even those that rehash, but
// dangles once its entry is erased or the cache is cleared.
const Cache* ExecutionEnvironment::find(std::string_view name) const {
    auto it = cache_.find(std::string(name));
    return it == cache_.end() ? nullptr : &it->second;
}

std::optional<Kind> ExecutionEnvironment::kind(std::string_view name) const {
    const Cache* c = find(name);
    // Cache::kind() casts the variant's index, so the alternatives in Cache and the enumerators of
    // Kind must stay in the same order: index 2 is User and has to match Kind::Users.
    return c ? std::optional<Kind>(c->kind()) : std::nullopt;
}

tl::expected<proto::Identifier, LabError>
ExecutionEnvironment::cache_user_address(std::string_view name) const {
    if (const Cache* c = find(name)) {
        if (const auto* u = std::get_if<Cache::User>(&c->value)) {
            return u->address;
        }
        // Promotion replaces the User entry with a Sender one, so both alternatives are tried;
        // otherwise the current sender could not be addressed by name.
        if (const auto* s = std::get_if<Cache::Sender>(&c->value)) {
            return s->address;
        }
    }
    return tl::unexpected(not_found("User " + quoted(name) + " not found"));
}

tl::expected<proto::Identifier, LabError> ExecutionEnvironment::cache_sender_address() const {
    // The sender's name is not stored separately, so the entries are scanned until one holds the
    // Sender alternative. The answer is unambiguous only while a single entry does, which
    // cache_add_sender maintains by demoting the earlier one.
    for (const auto& [name, entry] : cache_) {
        if (const auto* s = std::get_if<Cache::Sender>(&entry.value)) {
            return s->address;
        }
    }
    return tl::unexpected(not_found("Sender address not found"));
}

tl::expected<proto::LogicId, LabError>
ExecutionEnvironment::cache_logic_id(std::string_view name) const {
    if (const Cache* c = find(name)) {
        // Names share one map across all kinds, so a name held by a user or a memory variable ends
        // in the same error as an unknown one.
        if (const auto* l = std::get_if<Cache::Logic>(&c->value)) {
            return l->logic_id;
        }
    }
    return tl::unexpected(not_found("Logic ID for logic name " + quoted(name) + " not found"));
}

tl::expected<proto::ZornBytes, LabError>
ExecutionEnvironment::cache_get_enc_manifest(std::string_view name) const {
    if (const Cache* c = find(name)) {
        if (const auto* l = std::get_if<Cache::Logic>(&c->value)) {
            return l->manifest;
        }
    }
    return tl::unexpected(
        not_found("Encoded manifest for logic name " + quoted(name) + " not found"));
}

std::vector<std::string> ExecutionEnvironment::cache_get_users_list() const {
    std::vector<std::string> out;
    for (const auto& [name, entry] : cache_) {
        // The sender is listed among the users, with nothing to mark it. The names come out in the
        // map's unspecified order.
        if (entry.kind() == Kind::Users || entry.kind() == Kind::Sender) {
            out.push_back(name);
        }
    }
    return out;
}

std::vector<std::string> ExecutionEnvironment::cache_get_logics_list() const {
    std::vector<std::string> out;
    for (const auto& [name, entry] : cache_) {
        if (entry.kind() == Kind::Logics) {
            out.push_back(name);
        }
    }
    return out;
}

void ExecutionEnvironment::cache_add_user(std::string name, proto::Identifier address) {
    // Logged before the insertion because name is moved from on the next line. insert_or_assign
    // replaces whatever the name held, of any kind, so adding a user under the sender's name also
    // drops the sender role.
    velk::log::logger(kCacheSet)->debug("user {} inserted to cache", name);
    cache_.insert_or_assign(std::move(name), Cache{Cache::User{address}});
}

void ExecutionEnvironment::cache_add_logic(std::string name, proto::LogicId logic_id,
                                           proto::ZornBytes manifest) {
    velk::log::logger(kCacheSet)->debug("logic {} inserted to cache", name);
    cache_.insert_or_assign(std::move(name), Cache{Cache::Logic{logic_id, std::move(manifest)}});
}

Status ExecutionEnvironment::cache_add_sender(std::string name) {
    // The lookup comes first so that an unknown name fails while the earlier sender is still in
    // place. It also yields a copy of the address, which stays usable after the entries change.
    // With alice as sender and bob as user, adding bob turns alice into a User and bob into the
    // Sender. Naming the current sender demotes it and promotes it again. The demotion's result is
    // discarded because having no earlier sender is not an error here.
    auto address = cache_user_address(name);
    if (!address) {
        return tl::unexpected(std::move(address.error()));
    }
    (void)cache_delete_exist_sender();
    velk::log::logger(kCacheSet)->debug("sender {} inserted to cache", name);
    cache_.insert_or_assign(std::move(name), Cache{Cache::Sender{*address}});
    return {};
}

Status ExecutionEnvironment::cache_delete_user(std::string_view name) {
    auto it = cache_.find(std::string(name));
    // The kind is checked along with the name, so a logic or memory variable of that name is
    // reported as not found and kept. Deleting the sender is allowed and leaves the cache without
    // one.
    if (it == cache_.end() ||
        (it->second.kind() != Kind::Users && it->second.kind() != Kind::Sender)) {
        return tl::unexpected(not_found("User " + quoted(name) + " not found"));
    }
    cache_.erase(it);
    return {};
}

Status ExecutionEnvironment::cache_delete_logic(std::string_view name) {
    auto it = cache_.find(std::string(name));
    if (it == cache_.end() || it->second.kind() != Kind::Logics) {
        return tl::unexpected(not_found("Logic " + quoted(name) + " not found"));
    }
    cache_.erase(it);
    velk::log::logger(kCacheDel)->debug("logic {} removed from cache", name);
    return {};
}

Status ExecutionEnvironment::cache_delete_users() {
    // std::erase_if returns the number of entries removed, which lets the check below report an
    // error when there was nothing to delete. The sender goes together with the users.
    auto removed = std::erase_if(cache_, [](const auto& e) {
        return e.second.kind() == Kind::Users || e.second.kind() == Kind::Sender;
    });
    if (removed == 0) {
        return tl::unexpected(not_found("No users found to delete"));
    }
    return {};
}

Status ExecutionEnvironment::cache_delete_logics() {
    auto removed =
        std::erase_if(cache_, [](const auto& e) { return e.second.kind() == Kind::Logics; });
    if (removed == 0) {
        return tl::unexpected(not_found("No logics found to delete"));
    }
    velk::log::logger(kCacheDel)->debug("all logics cleared from cache");
    return {};
}

Status ExecutionEnvironment::cache_delete_exist_sender() {
    for (auto& [name, entry] : cache_) {
        if (const auto* s = std::get_if<Cache::Sender>(&entry.value)) {
            // The new User is fully built from s->address before the assignment destroys the
            // Sender that s points to, so s must not be used after this line. Only the mapped
            // value changes, not the key, so the entry keeps its name and address.
            entry.value = Cache::User{s->address};
            velk::log::logger(kCacheDel)->debug("sender {} deleted from cache", name);
            return {};
        }
    }
    return tl::unexpected(not_found("No existing sender found to delete"));
}

// ---- Memory variables ----------------------------------------------------------------

bool valid_memory_key(std::string_view key) {
    if (key.starts_with("0x") || key.find('"') != std::string_view::npos) {
        return false;
    }
    // An empty key is accepted here, before the decoding below, which needs at least one
    // character.
    if (key.empty()) {
        return true;
    }
    std::size_t pos = 0;
    // Only the first code point is tested, so "1abc" is refused while "abc1" passes. Decoding it
    // as UTF-8 means a multi-byte first character is judged whole, not by its first byte.
    return !velk::support::is_number(velk::support::decode_utf8(key, pos));
}

std::string_view trim_parentheses(std::string_view value) {
    // The two ends are stripped independently and not as matched pairs: "((5))" becomes "5" and
    // "()" becomes empty. The result is a view into the caller's text and lives no longer than
    // that text.
    while (value.starts_with('(')) {
        value.remove_prefix(1);
    }
    while (value.ends_with(')')) {
        value.remove_suffix(1);
    }
    return value;
}

tl::expected<ActionSchema, LabError>
ExecutionEnvironment::insert_mem_value(std::string_view key, std::string_view value) {
    if (!valid_memory_key(key)) {
        return tl::unexpected(LabError(
            LabErrorKind::InvalidMemoryKey,
            "Key " + quoted(key) + " cannot start with '0x' a number or containing quotes"));
    }
    // Copied because the trimmed view still points into the caller's text, while this value is
    // stored, sent to the engine and returned.
    std::string trimmed(trim_parentheses(value));
    auto it = cache_.find(std::string(key));
    if (it != cache_.end()) {
        auto* m = std::get_if<Cache::Memory>(&it->second.value);
        // A name held by a user, sender or logic is refused, unlike in cache_add_user, which
        // overwrites. The check runs before anything is written, so cache and engine both keep
        // their old state.
        if (m == nullptr) {
            return tl::unexpected(
                LabError(LabErrorKind::MemoryTypeMismatch,
                         "Existing cache entry for " + quoted(key) + " is not a Memory type"));
        }
        m->text = trimmed;
    } else {
        velk::log::logger(kCacheSet)->debug("memory {} inserted to cache with value {}", key,
                                            trimmed);
        cache_.emplace(std::string(key), Cache{Cache::Memory{trimmed}});
    }
    // Both branches end here, so a new and an updated variable alike reach the engine, with the
    // same trimmed text as the cache. The move on the next line has to come after this use.
    request_->set_memory(name_, key, trimmed);
    return ActionSchema(GetMemVar{{std::string(key), std::move(trimmed)}});
}

tl::expected<std::string, LabError>
ExecutionEnvironment::cache_get_mem_val(std::string_view key) const {
    if (const Cache* c = find(key)) {
        if (const auto* m = std::get_if<Cache::Memory>(&c->value)) {
            return m->text;
        }
    }
    return tl::unexpected(not_found("Memory value for key " + quoted(key) + " not found"));
}

tl::expected<ActionSchema, LabError> ExecutionEnvironment::get_mem_val(std::string_view key) const {
    auto value = cache_get_mem_val(key);
    if (!value) {
        return tl::unexpected(std::move(value.error()));
    }
    // Answers with the same GetMemVar shape as insert_mem_value, so setting and reading a variable
    // give the caller the same kind of result.
    return ActionSchema(GetMemVar{{std::string(key), std::move(*value)}});
}

tl::expected<ActionSchema, LabError> ExecutionEnvironment::wipe_mem_value(std::string_view key) {
    auto it = cache_.find(std::string(key));
    if (it == cache_.end()) {
        return tl::unexpected(not_found("Memory value for key " + quoted(key) + " not found"));
    }
    // A name of another kind gets its own message, though the error kind is the same as for a
    // missing one. Nothing is erased, and the engine is not called.
    if (it->second.kind() != Kind::Memory) {
        return tl::unexpected(not_found("Memory value for key " + quoted(key) +
                                        " found, but it is not of type Memory"));
    }
    cache_.erase(it);
    request_->remove_memory(name_, key);
    // The nullopt stands where a read would carry the value; the wiped text is not returned.
    return ActionSchema(WipeMemVar{{std::string(key), std::nullopt}});
}

// ---- Snapshots -----------------------------------------------------------------------

tl::expected<std::vector<std::uint8_t>, std::string> ExecutionEnvironment::snapshot_bytes() const {
    // An empty result is how the engine signals that it cannot produce a snapshot, and it becomes
    // an ordinary error here.
    auto state = request_->snapshot_state(name_);
    if (!state) {
        return tl::unexpected(std::string("engine does not support snapshotting"));
    }
    LabSnapshot snapshot{std::move(*state)};
    auto buf = zorn::ZornWriteBuffer::with_capacity(256);
    zorn::write(buf, snapshot);
    return buf.output();
}

tl::expected<void, std::string>
ExecutionEnvironment::restore_from_bytes(std::span<const std::uint8_t> bytes) {
    // Decoding and restoring both happen inside the try because either may allocate in proportion
    // to the snapshot. Only bad_alloc becomes an error value; other exceptions pass on to the
    // caller.
    try {
        auto snapshot = zorn::dezornize<LabSnapshot>(bytes);
        if (!snapshot) {
            return tl::unexpected("failed to decode lab snapshot: " + snapshot.error().to_string());
        }
        auto restored = request_->restore_state(name_, snapshot->engine_state);
        if (!restored) {
            return tl::unexpected(std::move(restored.error()));
        }
    } catch (const std::bad_alloc&) {
        // The engine builds the environment aside, so it is left as it was.
        return tl::unexpected(std::string("not enough memory to restore the snapshot"));
    }
    // Reached only once the engine has accepted the state, so a failed restore keeps the cached
    // names. After a successful one the old entries may describe users, logics or values that the
    // restored state does not have.
    cache_.clear();
    return {};
}

tl::expected<void, std::string> ExecutionEnvironment::force_persist() {
    // If the snapshot cannot be made, the storage is not touched. The skip_persist flag is not
    // consulted here, so a caller that wants it honoured must test it first.
    auto bytes = snapshot_bytes();
    if (!bytes) {
        return tl::unexpected(std::move(bytes.error()));
    }
    auto saved = storage_->save(name_, *bytes);
    if (!saved) {
        return tl::unexpected("persistence error: " + saved.error().to_string());
    }
    return {};
}

} // namespace velklab
