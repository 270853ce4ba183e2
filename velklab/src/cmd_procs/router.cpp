// The router: one parsed lab command to the procedure that carries it out.

#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "support/overload.h"
#include "velklab/src/cmd_procs/defaults.h"
#include "velklab/src/cmd_procs/procedures.h"
#include "velklab/src/exec_env.h"
#include "velklab/src/numbers.h"

namespace velklab {

namespace proto = ulvo::protocol;

namespace {

using Result = tl::expected<ActionSchema, LabError>;

using velk::support::Overload;

Result fail(LabErrorKind kind) {
    return tl::unexpected(LabError(kind));
}

Result route_get(ExecutionEnvironment& env, const Cmd::Get& get) {
    return std::visit(
        Overload{
            [&](const GetPrefix::Events& events) -> Result {
                std::optional<std::string> name;
                if (get.suffix) {
                    if (const auto* other = std::get_if<GetSuffix::Other>(&get.suffix->value)) {
                        name = other->text;
                    }
                }
                return env.get_events_by_filter(events.filter, name);
            },
            [&](const GetPrefix::Default&) -> Result {
                if (get.suffix && std::holds_alternative<GetSuffix::Basefuel>(get.suffix->value)) {
                    return get_default_fuel(env);
                }
                if (get.suffix && std::holds_alternative<GetSuffix::Sender>(get.suffix->value)) {
                    return env.get_default_sender();
                }
                return fail(LabErrorKind::MissingSenderOrBasefuel);
            },
            [&](const GetPrefix::Other& other) -> Result { return get_other(env, other.text); },
        },
        get.prefix.value);
}

Result route_set(ExecutionEnvironment& env, const Cmd::Set& set) {
    if (const auto* other = std::get_if<SetPrefix::Other>(&set.prefix.value)) {
        if (set.suffix) {
            return fail(LabErrorKind::MemVarSuffix);
        }
        return set_mem_var(env, other->text, set.value);
    }
    if (set.suffix && std::holds_alternative<SetSuffix::Basefuel>(set.suffix->value)) {
        auto fuel = parse_unsigned(set.value);
        if (!fuel) {
            return fail(LabErrorKind::FuelParse);
        }
        return set_default_fuel(env, *fuel);
    }
    if (set.suffix && std::holds_alternative<SetSuffix::Sender>(set.suffix->value)) {
        return set_default_sender(env, set.value);
    }
    return fail(LabErrorKind::MissingSenderOrBasefuel);
}

Result route_wipe(ExecutionEnvironment& env, const Cmd::Wipe& wipe) {
    return std::visit(
        Overload{
            [&](const WipePrefix::Default&) -> Result {
                if (wipe.suffix) { // the one suffix is the sender
                    return wipe_default_sender(env);
                }
                return fail(LabErrorKind::MissingSender);
            },
            [&](const WipePrefix::Users&) { return wipe_users(env); },
            [&](const WipePrefix::Logics&) { return wipe_logics(env); },
            [&](const WipePrefix::Other& other) { return wipe_other(env, other.text); },
        },
        wipe.prefix.value);
}

/// The error identifier's hex: a memory variable's value when it names one, every leading
/// "0x" removed.
Result errdecode(const ExecutionEnvironment& env, const Cmd::ErrorDecode& cmd) {
    std::string text = env.cache_get_mem_val(cmd.identifier).value_or(cmd.identifier);
    std::string_view rest = text;
    while (rest.starts_with("0x")) {
        rest.remove_prefix(2);
    }
    ErrDecode answer;
    answer.response.data = proto::primitives::ErrorHex{std::string(rest)};
    return ActionSchema(std::move(answer));
}

Result engines(const ExecutionEnvironment& env) {
    auto answer = env.make_request("/", std::nullopt, proto::HttpMethod::Get, true);
    if (!answer) {
        return tl::unexpected(std::move(answer.error()));
    }
    return ActionSchema::deserialize_json<GetEngines>(*answer);
}

template <class C>
Result interact(const ExecutionEnvironment& env, InteractionKind kind, const C& c) {
    return env.invoke_deploy_enlist(kind, c.logic, c.callsite, c.calldata, c.sender, c.participants,
                                    c.fuel);
}

} // namespace

tl::expected<ActionSchema, LabError> ExecutionEnvironment::router(Located<Cmd> located) {
    auto log = velk::log::logger("velklab::cmd_procs");
    if (log->should_log(spdlog::level::debug)) {
        log->debug("router data: {}", debug(located.node));
    }
    if (log->should_log(spdlog::level::trace)) {
        log->trace("Execution Environment: {}", display());
    }
    const Cmd& cmd = located.node;
    return std::visit(
        Overload{
            [&](const Cmd::Get& c) { return route_get(*this, c); },
            [&](const Cmd::Set& c) { return route_set(*this, c); },
            [&](const Cmd::Wipe& c) { return route_wipe(*this, c); },
            [&](const Cmd::ConvertDef&) -> Result {
                return tl::unexpected(LabError(LabErrorKind::NotImplemented,
                                               "conversion of manifest not imeplmented"));
            },
            [&](const Cmd::Users&) { return get_users(); },
            [&](const Cmd::Logics&) { return get_logics(); },
            [&](const Cmd::Engines&) { return engines(*this); },
            [&](const Cmd::Register& c) { return register_user(c.username, c.addr.value_or("")); },
            [&](const Cmd::Compile& c) { return create_logic(c.logic, c.manifest, c.velk); },
            [&](const Cmd::ErrorDecode& c) { return errdecode(*this, c); },
            [&](const Cmd::StorageKey& c) { return get_storagekey(c.slot, c.keys); },
            [&](const Cmd::Invoke& c) { return interact(*this, InteractionKind::Invoke, c); },
            [&](const Cmd::Deploy& c) { return interact(*this, InteractionKind::Deploy, c); },
            [&](const Cmd::Enlist& c) { return interact(*this, InteractionKind::Enlist, c); },
            [&](const Cmd::Create& c) {
                return invoke_deploy_enlist(InteractionKind::CreateAsset, c.logic, "CreateAsset",
                                            c.calldata, c.sender, {}, std::nullopt);
            },
            [&](const Cmd::DocEndec& c) {
                return c.enc_data ? docencode(*c.enc_data) : docdecode(c.de_data.value_or(""));
            },
            [&](const Cmd::ObserveStorageKey& c) {
                std::vector<std::string> parts;
                for (const auto& part : c.cmd_and_statefields) {
                    if (part != ".") {
                        parts.push_back(part);
                    }
                }
                return get_observe_storagekey(parts);
            },
            [&](const Cmd::Grant& c) {
                return grant_storage_mutate(c.logic, c.participant, c.caller, c.origin);
            },
            [&](const Cmd::WipeStorageMutate& c) {
                return wipe_storage_mutate(c.logic, c.participant);
            },
            [&](const Cmd::GetStorageMutate& c) {
                return get_storage_mutate(c.logic, c.participant);
            },
        },
        cmd.value);
}

} // namespace velklab
