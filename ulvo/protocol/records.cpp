#include "ulvo/protocol/records.h"

namespace ulvo::protocol {

namespace primitives {
ULVO_PROTOCOL_DEFINE(GetEngines, field<&GetEngines::version>("version"),
                     field<&GetEngines::engines>("engines"), field<&GetEngines::website>("website"))
} // namespace primitives

ULVO_PROTOCOL_DEFINE(PrimitivesResponse, field<&PrimitivesResponse::status>("status"),
                     field<&PrimitivesResponse::message>("message"),
                     field<&PrimitivesResponse::data>("data"))

namespace environments {
ULVO_PROTOCOL_DEFINE(Data, field<&Data::environments>("environments"))
} // namespace environments

ULVO_PROTOCOL_DEFINE(EnvironmentResponse, field<&EnvironmentResponse::status>("status"),
                     field<&EnvironmentResponse::message>("message"),
                     field<&EnvironmentResponse::data>("data"))

namespace interaction {
ULVO_PROTOCOL_DEFINE(InteractionRequest, field<&InteractionRequest::name>("name"),
                     field<&InteractionRequest::callsite>("callsite"),
                     field<&InteractionRequest::calldata>("calldata"),
                     field<&InteractionRequest::sender>("sender"),
                     field<&InteractionRequest::participants>("participants"),
                     field<&InteractionRequest::fuel>("fuel"),
                     field<&InteractionRequest::volume>("volume"))
ULVO_PROTOCOL_DEFINE(ResultData, field<&ResultData::ok>("ok"), field<&ResultData::fuel>("fuel"),
                     field<&ResultData::output>("output"), field<&ResultData::error>("error"))
ULVO_PROTOCOL_DEFINE(InvokeDeployEnlist, field<&InvokeDeployEnlist::ixhash>("ixhash"),
                     field<&InvokeDeployEnlist::result>("result"))
ULVO_PROTOCOL_DEFINE(Event, field<&Event::ixhash>("ixhash"), field<&Event::address>("address"),
                     field<&Event::logic_id>("logicID"), field<&Event::topics>("topics"),
                     field<&Event::data>("data"))
ULVO_PROTOCOL_DEFINE(InteractionResponse, field<&InteractionResponse::status>("status"),
                     field<&InteractionResponse::message>("message"),
                     field<&InteractionResponse::data>("data"),
                     with_default<&InteractionResponse::fuel>("fuel"),
                     with_default<&InteractionResponse::events>("events"))
} // namespace interaction

namespace events {
ULVO_PROTOCOL_DEFINE(EventsResponse, field<&EventsResponse::status>("status"),
                     field<&EventsResponse::message>("message"),
                     field<&EventsResponse::data>("data"))
} // namespace events

namespace access_control {
ULVO_PROTOCOL_DEFINE(CallerConstraintData, field<&CallerConstraintData::kind>("kind"),
                     with_default<&CallerConstraintData::caller_set>("caller_set"))
ULVO_PROTOCOL_DEFINE(AccessPolicyData, field<&AccessPolicyData::resource_type>("resource_type"),
                     field<&AccessPolicyData::resource_id>("resource_id"),
                     field<&AccessPolicyData::action_type>("action_type"),
                     field<&AccessPolicyData::caller_constraint>("caller_constraint"),
                     field<&AccessPolicyData::origin_constraint>("origin_constraint"))
ULVO_PROTOCOL_DEFINE(AccessControlResponse, field<&AccessControlResponse::status>("status"),
                     field<&AccessControlResponse::message>("message"),
                     field<&AccessControlResponse::data>("data"),
                     field<&AccessControlResponse::target>("target"))

std::string CallerConstraintData::to_string() const {
    switch (kind) {
    case 0:
        return "any";
    case 1: {
        std::string out = "set{";
        for (std::size_t i = 0; i < caller_set.size(); ++i) {
            out += i == 0 ? "" : ", ";
            out += caller_set[i];
        }
        return out + "}";
    }
    default:
        return "unknown(kind=" + std::to_string(kind) + ")";
    }
}

namespace {
void append_quoted_list(std::string& out, const std::vector<std::string>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += i == 0 ? "\"" : ", \"";
        out += items[i];
        out += '"';
    }
    out += ']';
}
} // namespace

std::string CallerConstraintData::debug() const {
    std::string out = "CallerConstraintData { kind: " + std::to_string(kind) + ", caller_set: ";
    append_quoted_list(out, caller_set);
    return out + " }";
}

std::string AccessPolicyData::debug() const {
    return "AccessPolicyData { resource_type: " + std::to_string(resource_type) +
           ", resource_id: \"" + resource_id + "\", action_type: " + std::to_string(action_type) +
           ", caller_constraint: " + caller_constraint.debug() +
           ", origin_constraint: " + origin_constraint.debug() + " }";
}
} // namespace access_control

} // namespace ulvo::protocol
