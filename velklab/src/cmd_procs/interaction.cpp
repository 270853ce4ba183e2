// Invoke, deploy, enlist and create: one interaction posted to the logic's endpoint.

#include <spdlog/spdlog.h>

#include "support/hex.h"
#include "support/log/log.h"
#include "velklab/src/cmd_procs/procedures.h"
#include "velklab/src/exec_env.h"

namespace velklab {

namespace proto = ulvo::protocol;
using velk::support::JsonValue;

namespace {

std::string_view interaction_path(InteractionKind kind) {
    switch (kind) {
    case InteractionKind::Invoke:
        return "/interact/logic/invoke";
    case InteractionKind::Deploy:
        return "/interact/logic/deploy";
    case InteractionKind::Enlist:
        return "/interact/logic/enlist";
    case InteractionKind::CreateAsset:
        break;
    }
    return "/interact/logic/create_asset";
}

} // namespace

tl::expected<ActionSchema, LabError> ExecutionEnvironment::invoke_deploy_enlist(
    InteractionKind kind, std::string_view logic, std::string_view callsite,
    std::string_view calldata, const std::optional<std::string>& sender,
    const std::vector<Participant>& participants, std::optional<std::uint64_t> fuel) const {
    std::string converted;
    if (calldata.starts_with("0x")) {
        converted = calldata;
    } else {
        auto bytes = parse_zornize_ast("{" + std::string(calldata) + "}");
        if (!bytes) {
            return tl::unexpected(
                LabError(LabErrorKind::InteractionError, bytes.error().display()));
        }
        converted = "0x" + velk::support::to_hex(*bytes);
    }
    JsonValue::Object body;
    body.emplace("name", JsonValue(std::string(logic)));
    body.emplace("callsite", JsonValue(std::string(callsite)));
    body.emplace("calldata", JsonValue(std::move(converted)));
    body.emplace("sender", json_or_null(sender));
    JsonValue::Array list;
    for (const auto& [name, level] : participants) {
        JsonValue::Array pair;
        pair.emplace_back(name);
        pair.push_back(level ? JsonValue(std::string(level->text())) : JsonValue());
        list.emplace_back(std::move(pair));
    }
    body.emplace("participants", JsonValue(std::move(list)));
    body.emplace("fuel", fuel ? JsonValue(velk::support::JsonNumber{
                                    velk::support::JsonNumber::Kind::U64, *fuel})
                              : JsonValue());
    JsonValue json(std::move(body));
    auto log = velk::log::logger("velklab::cmd_procs::interaction");
    if (log->should_log(spdlog::level::debug)) {
        log->debug("json_body {}", json.to_compact());
    }
    auto answer = make_request(interaction_path(kind), json, proto::HttpMethod::Post, true);
    if (!answer) {
        return tl::unexpected(std::move(answer.error()));
    }
    return ActionSchema::deserialize_json<InvokeDeployEnlist>(*answer);
}

} // namespace velklab
