#include "velklab/src/cmd_procs/defaults.h"

#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "velklab/src/cmd_procs/procedures.h"
#include "velklab/src/exec_env.h"

namespace velklab {

namespace proto = ulvo::protocol;
using velk::support::JsonValue;

namespace {

/// Sends the request and decodes the answer as the variant.
template <class V>
tl::expected<ActionSchema, LabError> exchange(ExecutionEnvironment& env, std::string_view path,
                                              std::optional<JsonValue> body,
                                              proto::HttpMethod method) {
    auto answer = env.make_request(path, body, method, true);
    if (!answer) {
        return tl::unexpected(std::move(answer.error()));
    }
    return ActionSchema::deserialize_json<V>(*answer);
}

template <class V> bool succeeded(const ActionSchema& a) {
    return a.get_if<V>()->response.status == "success";
}

JsonValue object(std::string key, JsonValue value) {
    JsonValue::Object o;
    o.emplace(std::move(key), std::move(value));
    return JsonValue(std::move(o));
}

} // namespace

tl::expected<ActionSchema, LabError> get_default_fuel(ExecutionEnvironment& env) {
    return exchange<GetDefaultFuel>(env, "/defaults/fuel", std::nullopt, proto::HttpMethod::Get);
}

tl::expected<ActionSchema, LabError> set_default_fuel(ExecutionEnvironment& env,
                                                      std::uint64_t fuel) {
    auto body = object(
        "fuel", JsonValue(velk::support::JsonNumber{velk::support::JsonNumber::Kind::U64, fuel}));
    auto a =
        exchange<SetDefaultFuel>(env, "/defaults/fuel", std::move(body), proto::HttpMethod::Post);
    if (a) {
        a->get_if<SetDefaultFuel>()->context.fuel = fuel;
    }
    return a;
}

tl::expected<ActionSchema, LabError> set_default_sender(ExecutionEnvironment& env,
                                                        std::string_view name) {
    auto a = exchange<SetDefaultSender>(env, "/defaults/sender",
                                        object("username", JsonValue(std::string(name))),
                                        proto::HttpMethod::Post);
    if (!a) {
        return a;
    }
    a->get_if<SetDefaultSender>()->context.sender = std::string(name);
    if (succeeded<SetDefaultSender>(*a)) {
        if (auto added = env.cache_add_sender(std::string(name)); !added) {
            return tl::unexpected(std::move(added.error()));
        }
    }
    return a;
}

tl::expected<ActionSchema, LabError> wipe_default_sender(ExecutionEnvironment& env) {
    auto a = exchange<WipeDefaultSender>(env, "/defaults/sender", std::nullopt,
                                         proto::HttpMethod::Delete);
    if (a && succeeded<WipeDefaultSender>(*a)) {
        (void)env.cache_delete_exist_sender(); // no sender cached is no failure here
    }
    return a;
}

tl::expected<ActionSchema, LabError> wipe_users(ExecutionEnvironment& env) {
    auto a = exchange<WipeUsers>(env, "/users", std::nullopt, proto::HttpMethod::Delete);
    if (a && succeeded<WipeUsers>(*a)) {
        if (auto removed = env.cache_delete_users(); !removed) {
            return tl::unexpected(std::move(removed.error()));
        }
        velk::log::logger("velklab::cmd_procs::users")->debug("all users removed from cache");
    }
    return a;
}

tl::expected<ActionSchema, LabError> wipe_logics(ExecutionEnvironment& env) {
    auto a = exchange<WipeLogics>(env, "/logics", std::nullopt, proto::HttpMethod::Delete);
    if (a && succeeded<WipeLogics>(*a)) {
        if (auto removed = env.cache_delete_logics(); !removed) {
            return tl::unexpected(std::move(removed.error()));
        }
    }
    return a;
}

tl::expected<ActionSchema, LabError> get_logics_details(ExecutionEnvironment& env,
                                                        std::string_view name) {
    auto segment = path_segment(name);
    if (!segment) {
        return tl::unexpected(std::move(segment.error()));
    }
    return exchange<GetLogicDetails>(env, "/logics/" + *segment, std::nullopt,
                                     proto::HttpMethod::Get);
}

tl::expected<ActionSchema, LabError> wipe_logics_details(ExecutionEnvironment& env,
                                                         std::string_view name) {
    auto segment = path_segment(name);
    if (!segment) {
        return tl::unexpected(std::move(segment.error()));
    }
    auto a = exchange<WipeLogicDetails>(env, "/logics/" + *segment, std::nullopt,
                                        proto::HttpMethod::Delete);
    if (a && succeeded<WipeLogicDetails>(*a)) {
        if (auto removed = env.cache_delete_logic(name); !removed) {
            return tl::unexpected(std::move(removed.error()));
        }
    }
    return a;
}

tl::expected<ActionSchema, LabError> set_mem_var(ExecutionEnvironment& env, std::string_view name,
                                                 std::string_view value) {
    std::string_view key = strip_key(name);
    if (auto k = env.kind(key)) {
        return tl::unexpected(
            LabError(LabErrorKind::VarNameUsed, std::string(key), std::string(display(*k))));
    }
    return env.insert_mem_value(key, value);
}

tl::expected<ActionSchema, LabError> get_other(ExecutionEnvironment& env, std::string_view name) {
    auto k = env.kind(name);
    if (!k) {
        return tl::unexpected(LabError(LabErrorKind::VarNotFound, std::string(name)));
    }
    switch (*k) {
    case Kind::Memory:
        return env.get_mem_val(strip_key(name));
    case Kind::Logics:
        return get_logics_details(env, name);
    case Kind::Users:
    case Kind::Sender:
        break;
    }
    return env.get_users_details(name);
}

tl::expected<ActionSchema, LabError> wipe_other(ExecutionEnvironment& env, std::string_view name) {
    auto k = env.kind(name);
    if (!k) {
        return tl::unexpected(LabError(LabErrorKind::VarNotFound, std::string(name)));
    }
    switch (*k) {
    case Kind::Memory:
        return env.wipe_mem_value(strip_key(name));
    case Kind::Logics:
        return wipe_logics_details(env, name);
    case Kind::Users:
    case Kind::Sender:
        break;
    }
    return env.wipe_users_details(name);
}

} // namespace velklab
