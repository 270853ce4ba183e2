// Storage-mutate policies: granted, wiped and read back through the access endpoint.

#include "velklab/src/cmd_procs/procedures.h"
#include "velklab/src/exec_env.h"

namespace velklab {

namespace proto = ulvo::protocol;
using velk::support::JsonValue;

namespace {

constexpr std::string_view kStorageMutate = "/access/storage_mutate";

/// Sends the body, decodes the variant and names the logic and the participant it concerns.
template <class V>
tl::expected<ActionSchema, LabError>
access_exchange(const ExecutionEnvironment& env, JsonValue::Object body, proto::HttpMethod method,
                const std::optional<std::string>& logic,
                const std::optional<std::string>& participant) {
    auto answer = env.make_request(kStorageMutate, JsonValue(std::move(body)), method, true);
    if (!answer) {
        return tl::unexpected(std::move(answer.error()));
    }
    auto decoded = ActionSchema::deserialize_json<V>(*answer);
    if (decoded) {
        auto& v = *decoded->template get_if<V>();
        v.context.logic_name = logic;
        v.context.target = participant_name(env, v.response.target, participant);
    }
    return decoded;
}

} // namespace

tl::expected<ActionSchema, LabError> ExecutionEnvironment::grant_storage_mutate(
    const std::string& logic, const std::optional<std::string>& participant,
    const CallerConstraint& caller, const CallerConstraint& origin) const {
    JsonValue::Object body;
    body.emplace("logic", JsonValue(logic));
    body.emplace("participant", json_or_null(participant));
    body.emplace("caller", caller_constraint_json(caller));
    body.emplace("origin", caller_constraint_json(origin));
    return access_exchange<GrantStorageMutate>(*this, std::move(body), proto::HttpMethod::Post,
                                               logic, participant);
}

tl::expected<ActionSchema, LabError>
ExecutionEnvironment::wipe_storage_mutate(const std::string& logic,
                                          const std::optional<std::string>& participant) const {
    JsonValue::Object body;
    body.emplace("logic", JsonValue(logic));
    body.emplace("participant", json_or_null(participant));
    return access_exchange<WipeStorageMutate>(*this, std::move(body), proto::HttpMethod::Delete,
                                              logic, participant);
}

tl::expected<ActionSchema, LabError>
ExecutionEnvironment::get_storage_mutate(const std::optional<std::string>& logic,
                                         const std::optional<std::string>& participant) const {
    JsonValue::Object body;
    body.emplace("logic", json_or_null(logic));
    body.emplace("participant", json_or_null(participant));
    return access_exchange<GetStorageMutate>(*this, std::move(body), proto::HttpMethod::Get, logic,
                                             participant);
}

} // namespace velklab
