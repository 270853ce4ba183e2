// Storage-mutate policies: granted, read and wiped per owner and logic.

#include "ulvo/engine/bodies.h"
#include "ulvo/engine/engine.h"
#include "ulvo/engine/handler_util.h"

namespace ulvo::engine {

using namespace handlers;
using protocol::access_control::AccessControlResponse;
using protocol::access_control::CallerConstraintData;
using Kind = Message::Kind;

namespace {

enum class ParticipantKind : std::uint8_t { User, Logic, Unknown };

// Tries the name as a user, then as a logic, then as a hex account address. A name known as both
// therefore counts as a user. A failed address lookup and a null account both end as `Unknown`.
ParticipantKind participant_kind(const Environment& e, std::string_view name) {
    if (e.user(name) != nullptr) {
        return ParticipantKind::User;
    }
    if (e.logic(name) != nullptr) {
        return ParticipantKind::Logic;
    }
    if (auto account = e.get_account_by_hex(name); account && *account != nullptr) {
        return (*account)->kind == AccountKind::User ? ParticipantKind::User
                                                     : ParticipantKind::Logic;
    }
    return ParticipantKind::Unknown;
}

// Callers have to be logics and origins have to be users. Names are checked only when the
// constraint kind is "set", callers before origins, and the first bad name decides the error.
Expected<void> validate_constraints(const Environment& e, const GrantStorageMutateBody& body) {
    if (body.caller.kind == "set") {
        for (const auto& name : body.caller.set) {
            switch (participant_kind(e, name)) {
            case ParticipantKind::Unknown:
                return tl::unexpected(message(Kind::UnknownCaller, name));
            case ParticipantKind::User:
                return tl::unexpected(message(Kind::CallerIsUser, name));
            case ParticipantKind::Logic:
                break;
            }
        }
    }
    if (body.origin.kind == "set") {
        for (const auto& name : body.origin.set) {
            switch (participant_kind(e, name)) {
            case ParticipantKind::Unknown:
                return tl::unexpected(message(Kind::UnknownOrigin, name));
            case ParticipantKind::Logic:
                return tl::unexpected(message(Kind::OriginIsLogic, name));
            case ParticipantKind::User:
                break;
            }
        }
    }
    return {};
}

// Gives the owner's address bytes for the reply, or nothing when the owner can't be resolved, so a
// missing target never fails a request.
std::optional<protocol::Identifier> target_identifier(const Environment& e,
                                                      std::string_view owner) {
    auto a = e.resolve_user(owner);
    if (!a) {
        return std::nullopt;
    }
    protocol::Identifier id;
    id.bytes = a->bytes;
    return id;
}

// Encodes the kind as 1 for "set" and 0 for any other text. The names are passed along in both
// cases.
CallerConstraintData constraint(const CallerConstraintBody& body) {
    return CallerConstraintData{static_cast<std::uint8_t>(body.kind == "set" ? 1 : 0), body.set};
}

// The environment, the body and the owner every policy request begins with.
template <class Body> struct Opening {
    SharedEnvironment env;
    Body body;
    std::string owner;
};

// Runs the shared checks in a fixed order: environment, body, required logic, owner. The first
// failure becomes the reply, and such replies carry no target because no owner has been
// established yet.
template <class Body>
tl::expected<Opening<Body>, AccessControlResponse>
open(const Engine& engine, std::string_view text, const std::string& env_name, bool needs_logic) {
    auto fail = [](auto&&... args) {
        return tl::unexpected(failure<AccessControlResponse>(args...));
    };
    auto env = engine.environment(env_name);
    if (!env) {
        return fail(Kind::EnvironmentNotFound);
    }
    auto body = decode_body<Body>(text);
    if (!body) {
        return fail(std::move(body.error()));
    }
    // Compiled only for bodies whose `logic` is optional; a body with a plain `logic` field skips
    // the test whatever `needs_logic` says.
    if constexpr (requires { body->logic.has_value(); }) {
        if (needs_logic && !body->logic) {
            return fail(Kind::EmptyRequestBody);
        }
    }
    // A participant named in the request takes precedence over the environment's default sender.
    // The lambda returns the name by value, so it stays usable after `with_read` ends.
    std::string owner =
        body->participant
            ? *body->participant
            : (*env)->with_read([](const Environment& e) { return e.default_sender; });
    if (owner.empty()) {
        return fail(Kind::SenderNotConfigured);
    }
    // Only checks that the owner can be resolved. The name itself, not the address, is handed on
    // and used for the policy calls.
    auto resolved = (*env)->with_read([&](const Environment& e) { return e.resolve_user(owner); });
    if (!resolved) {
        return fail(std::move(resolved.error()));
    }
    return Opening<Body>{std::move(*env), std::move(*body), std::move(owner)};
}

// Applied to successes and failures alike, so once a request has been opened its reply names the
// target.
AccessControlResponse with_target(AccessControlResponse r, std::optional<protocol::Identifier> t) {
    r.target = t;
    return r;
}

} // namespace

AccessControlResponse Engine::get_storage_mutate(std::string_view body,
                                                 const std::string& env_name) {
    auto o = open<StorageMutateQuery>(*this, body, env_name, false);
    if (!o) {
        return std::move(o.error());
    }
    auto& locked = *o->env;
    const auto& owner = o->owner;
    AccessControlResponse r;
    // Without a logic the reply lists the owner's policies; with one it holds that single policy
    // or the lookup error.
    if (!o->body.logic) {
        r = success<AccessControlResponse>(locked.with_read(
            [&](const Environment& e) { return e.access_policies_by_target(owner); }));
    } else {
        auto policy = locked.with_read(
            [&](const Environment& e) { return e.access_policy(owner, *o->body.logic); });
        r = policy ? success<AccessControlResponse>(std::move(*policy))
                   : failure<AccessControlResponse>(std::move(policy.error()));
    }
    return with_target(std::move(r), locked.with_read([&](const Environment& e) {
        return target_identifier(e, owner);
    }));
}

AccessControlResponse Engine::grant_storage_mutate(std::string_view body,
                                                   const std::string& env_name) {
    auto o = open<GrantStorageMutateBody>(*this, body, env_name, false);
    if (!o) {
        return std::move(o.error());
    }
    auto& locked = *o->env;
    const auto& owner = o->owner;
    const auto& req = o->body;
    // Worked out before validation, so that the refusals below can carry it as well.
    const auto target =
        locked.with_read([&](const Environment& e) { return target_identifier(e, owner); });
    auto valid =
        locked.with_read([&](const Environment& e) { return validate_constraints(e, req); });
    if (!valid) {
        return with_target(failure<AccessControlResponse>(std::move(valid.error())), target);
    }
    // A grant does not replace an existing policy: a second one for the same owner and logic is
    // answered with `AccessPolicyExists`, and the first has to be wiped before new constraints can
    // be set.
    const bool exists = locked.with_read(
        [&](const Environment& e) { return e.access_policy(owner, req.logic).has_value(); });
    if (exists) {
        return with_target(failure<AccessControlResponse>(Kind::AccessPolicyExists), target);
    }
    protocol::access_control::AccessPolicyData policy{1, req.logic, 1, constraint(req.caller),
                                                      constraint(req.origin)};
    // The policy is not moved here, because the same object is moved into the success reply below.
    auto stored =
        locked.with_write([&](Environment& e) { return e.set_access_policy(owner, policy); });
    if (!stored) {
        return with_target(failure<AccessControlResponse>(std::move(stored.error())), target);
    }
    return with_target(success<AccessControlResponse>(std::move(policy)), target);
}

AccessControlResponse Engine::wipe_storage_mutate(std::string_view body,
                                                  const std::string& env_name) {
    // Passing `true` makes `open` reject a body without a logic, which is what makes the
    // dereference of `body.logic` below valid. Changing it to `false` would require a check here.
    auto o = open<StorageMutateQuery>(*this, body, env_name, true);
    if (!o) {
        return std::move(o.error());
    }
    auto& locked = *o->env;
    const auto& owner = o->owner;
    const auto target =
        locked.with_read([&](const Environment& e) { return target_identifier(e, owner); });
    // The delete itself reports whether there was a policy, so no separate lookup comes first.
    // Wiping the same policy twice gives success, then `NoMatchingAccessPolicy`.
    const bool removed = locked.with_write(
        [&](Environment& e) { return e.delete_access_policy(owner, *o->body.logic); });
    if (!removed) {
        return with_target(failure<AccessControlResponse>(Kind::NoMatchingAccessPolicy), target);
    }
    return with_target(success<AccessControlResponse>(), target);
}

} // namespace ulvo::engine
