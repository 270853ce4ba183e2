// Deploying, invoking and enlisting logics and creating assets: one interaction through the
// environment, its events recorded and its hash answered.

#include "support/hex.h"
#include "ulvo/engine/engine.h"
#include "ulvo/engine/handler_util.h"

namespace ulvo::engine {

using namespace handlers;
using execute::CallResult;
using execute::IxnKind;
using protocol::Hash32;
using protocol::interaction::InteractionResponse;
using protocol::interaction::InvokeDeployEnlist;
using protocol::interaction::ResultData;
using Kind = Message::Kind;

namespace {

protocol::Identifier identifier(const Array32& bytes) {
    protocol::Identifier id;
    id.bytes = bytes;
    return id;
}

std::vector<Hash32> topics(const std::vector<Array32>& from) {
    std::vector<Hash32> out;
    out.reserve(from.size());
    for (const auto& t : from) {
        Hash32 h;
        h.bytes = t;
        out.push_back(h);
    }
    return out;
}

// One protocol event per runtime event, in the form of the call's engine generation.
std::vector<Event> convert_events(const Environment& env, const execute::VersionedEvents& events,
                                  const Hash32& ixhash, const LogicId& target) {
    std::vector<Event> out;
    std::visit(
        [&](const auto& list) {
            for (const auto& ev : list) {
                Event e;
                e.ixhash = ixhash;
                e.logic_id = target;
                e.topics = topics(ev.topics);
                e.data.bytes = zorn::zornize(ev.values());
                using T = std::decay_t<decltype(ev)>;
                if constexpr (std::is_same_v<T, execute::UlvoEvent032>) {
                    e.address = identifier(ev.address);
                } else if constexpr (std::is_same_v<T, execute::UlvoEvent050>) {
                    e.address = identifier(ev.actor_id);
                    if (const Logic* l = env.logic_by_id(ev.logic_id)) {
                        e.logic_id = l->logic_id;
                    }
                }
                out.push_back(std::move(e));
            }
        },
        events);
    return out;
}

std::string exception_text(const execute::CallException& ex, const std::string& callsite) {
    if (ex.cls == "builtin.CallFailure" && ex.error.find("missing data for") != std::string::npos) {
        return "invalid calldata for callsite '" + callsite + "': " + ex.error;
    }
    return ex.error;
}

} // namespace

InteractionResponse Engine::interact(std::string_view body, const Segments& segments,
                                     const std::string& env_name) {
    auto req = decode_body<protocol::interaction::InteractionRequest>(body);
    if (!req) {
        return failure<InteractionResponse>(std::move(req.error()));
    }
    auto env = environment(env_name);
    if (!env) {
        return failure<InteractionResponse>(Kind::EnvironmentNotFound);
    }
    auto& locked = **env;
    if (!req->sender) {
        const bool none =
            locked.with_read([](const Environment& e) { return e.default_sender.empty(); });
        if (none) {
            return failure<InteractionResponse>(Kind::SenderNotConfigured);
        }
    }
    if (segments.size() != 2) {
        return failure<InteractionResponse>(Kind::EmptyRequestBody);
    }
    const auto target = locked.with_read([&](const Environment& e) {
        const Logic* l = e.logic(req->name);
        return l ? std::optional(std::pair(l->logic_id, l->manifest.version)) : std::nullopt;
    });
    if (!target) {
        return failure<InteractionResponse>(Kind::LogicNotFound);
    }
    const auto& [logic_id, version] = *target;
    const auto kind = execute::ixn_kind_try_from(segments[1]);
    if (!kind) {
        return failure<InteractionResponse>(Kind::InvalidCallsiteKind, segments[1]);
    }
    Environment::Decoded decoded;
    auto text = locked.with_write([&](Environment& e) {
        return e.execute(*kind, *req, logic_id.identifier().bytes, run_, &decoded);
    });
    if (!text) {
        return failure<InteractionResponse>(std::move(text.error()));
    }
    // An asset creation never reaches the runtime: its text is read here.
    auto results = decoded.calldata ? std::move(decoded.results) : call_results(*text);
    if (!results) {
        return failure<InteractionResponse>(std::move(*text));
    }
    if (results->size() != 1) {
        return failure<InteractionResponse>(Kind::ExecutionError,
                                            "expected 1 message from ULVO engine, got " +
                                                std::to_string(results->size()));
    }
    CallResult& result = results->front();
    // A call that raised, or an asset creation, leaves no state to write back.
    if (!result.exception && *kind != IxnKind::CreateAsset) {
        auto stored =
            locked.with_write([&](Environment& e) { return e.update_storage(req->name, version); });
        if (!stored) {
            return failure<InteractionResponse>(std::move(stored.error()));
        }
    }
    auto calldata = decoded.calldata ? zorn::Result<zorn::Document>(std::move(*decoded.calldata))
                                     : zorn::dezornize<zorn::Document>(req->calldata.bytes);
    if (!calldata) {
        return failure<InteractionResponse>(std::string(texts::calldata_not_document));
    }
    execute::Ixn record{*kind, 1, 1000000, 100000, req->callsite, std::move(*calldata)};
    Hash32 ixhash;
    ixhash.bytes = record.hash();
    auto events = locked.with_read(
        [&](const Environment& e) { return convert_events(e, result.events, ixhash, logic_id); });
    locked.with_write([&](Environment& e) { e.add_events(events); });
    std::optional<protocol::ZornBytes> output;
    if (result.output) {
        output = protocol::ZornBytes{zorn::zornize(*result.output)};
    }
    if (result.exception) {
        auto r = failure<InteractionResponse>(exception_text(*result.exception, req->callsite));
        r.fuel = result.fuel;
        r.events = std::move(events);
        return r;
    }
    if (*kind == IxnKind::Deploy) {
        locked.with_write([&](Environment& e) {
            if (Logic* l = e.logic_mut(req->name)) {
                l->deployed = true;
            }
        });
    }
    auto r = success<InteractionResponse>(
        InvokeDeployEnlist{ixhash, ResultData{true, result.fuel, std::move(output), ""}});
    r.fuel = result.fuel;
    r.events = std::move(events);
    return r;
}

} // namespace ulvo::engine
