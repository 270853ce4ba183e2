// Registering, listing, showing and removing users.

#include "ulvo/engine/bodies.h"
#include "ulvo/engine/engine.h"
#include "ulvo/engine/handler_util.h"

namespace ulvo::engine {

using namespace handlers;
using protocol::users::UserAddr;
using protocol::users::UserResponse;
using Kind = Message::Kind;

namespace {

protocol::Identifier identifier(const Address& a) {
    protocol::Identifier id;
    id.bytes = a.bytes;
    return id;
}

// Rebuilds the unordered users as a std::map, so the reply lists them by name in ascending order
// and not in hash order, which may change as users are added.
UserResponse listing(const std::unordered_map<std::string, Address>& users) {
    std::map<std::string, protocol::Identifier> out;
    for (const auto& [name, a] : users) {
        out.emplace(name, identifier(a));
    }
    return success<UserResponse>(std::move(out));
}

} // namespace

UserResponse Engine::add_user(std::string_view body, const std::string& env_name) {
    // An empty body is answered before decoding, so it gets its own error kind and not a decode
    // failure.
    if (body.empty()) {
        return failure<UserResponse>(Kind::EmptyRequestBody);
    }
    auto req = decode_body<RegisterUser>(body);
    if (!req) {
        return failure<UserResponse>(std::move(req.error()));
    }
    if (req->username.empty()) {
        return failure<UserResponse>(Kind::MissingUsername);
    }
    auto env = environment(env_name);
    if (!env) {
        return failure<UserResponse>(Kind::EnvironmentNotFound);
    }
    // An early refusal with its own error kind. It settles nothing for the write below, because
    // another request may take the name between the two calls; the write callback therefore looks
    // again.
    const bool taken =
        (*env)->with_read([&](const Environment& e) { return e.user(req->username) != nullptr; });
    if (taken) {
        return failure<UserResponse>(Kind::UserAlreadyExists);
    }
    // The address is settled before the write, so the checks, the stored user and the reply all
    // use the same value, whether it came in the request or was just made.
    const Address address = req->address ? Address(req->address->bytes) : Address::make();
    auto added = (*env)->with_write([&](Environment& e) -> Expected<void> {
        if (e.user(req->username) != nullptr) {
            return tl::unexpected(fill(texts::user_exists, req->username));
        }
        // An existing account is never replaced: a user's stays as it is, a logic's refuses.
        const auto it = e.accounts.find(address);
        if (it != e.accounts.end() && it->second.kind == AccountKind::Logic) {
            return tl::unexpected(fill(texts::account_exists, address.to_0x_string()));
        }
        // Returning the error of add_user here keeps a refused registration from creating an
        // account.
        if (auto a = e.add_user(req->username, address); !a) {
            return a;
        }
        if (it == e.accounts.end()) {
            e.create_account(address, Account{{}, AccountKind::User});
        }
        return {};
    });
    if (!added) {
        return failure<UserResponse>(std::move(added.error()));
    }
    return success<UserResponse>(UserAddr{req->username, identifier(address)});
}

UserResponse Engine::get_users(const Segments& segments, const std::string& env_name) {
    auto copy = users(env_name);
    if (!copy) {
        return failure<UserResponse>(Kind::EnvironmentNotFound);
    }
    // The environment is looked up first, so two segments with an unknown environment report
    // EnvironmentNotFound, not TooManyArguments.
    if (segments.size() >= 2) {
        return failure<UserResponse>(Kind::TooManyArguments);
    }
    if (segments.size() == 1) {
        const std::string& key = segments[0];
        for (const auto& [name, a] : *copy) {
            // A user can be found by name or by either text form of the address.
            if (key == name || key == a.to_string() || key == a.to_0x_string()) {
                return success<UserResponse>(UserAddr{name, identifier(a)});
            }
        }
    }
    return listing(*copy);
}

UserResponse Engine::wipe_user(const Segments& segments, const std::string& env_name) {
    auto env = environment(env_name);
    if (!env) {
        return failure<UserResponse>(Kind::EnvironmentNotFound);
    }
    const bool removed = (*env)->with_write([&](Environment& e) {
        // Only the first segment is read. With none, the whole list goes, the default sender is
        // reset, and the call succeeds even if there were no users.
        if (!segments.empty()) {
            return e.remove_user(segments[0]).has_value();
        }
        e.clear_users();
        e.set_default_sender({});
        return true;
    });
    if (!removed) {
        return failure<UserResponse>(Kind::UserNotFound);
    }
    return success<UserResponse>();
}

} // namespace ulvo::engine
