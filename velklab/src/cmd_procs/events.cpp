// Event queries: the filter becomes the query of one request.

#include "support/hex.h"
#include "ulvo/execute/typed_decode.h"
#include "velklab/src/exec_env.h"
#include "velklab/src/numbers.h"

namespace velklab {

namespace proto = ulvo::protocol;

namespace {

/// The query value of one topic, or nothing for "*".
tl::expected<std::optional<std::string>, LabError> topic_value(const ExecutionEnvironment& env,
                                                               const std::string& topic) {
    using ulvo::execute::zorn_hash;
    if (topic == "*") {
        return std::nullopt;
    }
    if (topic.size() >= 2 && topic.front() == '"' && topic.back() == '"') {
        return zorn_hash(topic.substr(1, topic.size() - 2));
    }
    if (auto user = env.cache_user_address(topic)) {
        return zorn_hash(velk::support::to_hex(user->bytes));
    }
    if (topic.starts_with("0x")) {
        return query_value(topic);
    }
    if (auto u = parse_unsigned(topic)) {
        return zorn_hash(*u);
    }
    if (auto i = parse_signed(topic)) {
        return zorn_hash(*i);
    }
    if (parse_u256_digits(topic)) {
        // the digest takes texts and 64-bit integers only
        return tl::unexpected(
            LabError(LabErrorKind::ZornHashError, "Data is not of a supported type"));
    }
    return tl::unexpected(LabError(LabErrorKind::TopicTypeNotSupported));
}

} // namespace

tl::expected<ActionSchema, LabError>
ExecutionEnvironment::get_events_by_filter(const EventsFilter& filter,
                                           const std::optional<std::string>& name) const {
    std::vector<std::string> query;
    if (name) {
        query.push_back("name=" + query_value(*name));
    }
    if (filter.logic_id) {
        auto id = cache_logic_id(*filter.logic_id);
        query.push_back("logicid=" + (id ? id->to_string() : query_value(*filter.logic_id)));
    }
    if (filter.ix_hash) {
        query.push_back("ixhash=" + query_value(*filter.ix_hash));
    }
    if (filter.addr) {
        auto address = named_address(*filter.addr);
        query.push_back("address=" + (address ? address->to_string() : query_value(*filter.addr)));
    }
    if (filter.topics) {
        for (std::size_t n = 0; n < filter.topics->size(); ++n) {
            auto value = topic_value(*this, (*filter.topics)[n]);
            if (!value) {
                return tl::unexpected(std::move(value.error()));
            }
            if (*value) {
                query.push_back("topic" + std::to_string(n + 1) + "=" + **value);
            }
        }
    }
    std::string path = "/events";
    for (std::size_t i = 0; i < query.size(); ++i) {
        path += i == 0 ? '?' : '&';
        path += query[i];
    }
    auto answer = make_request(path, std::nullopt, proto::HttpMethod::Get, true);
    if (!answer) {
        return tl::unexpected(std::move(answer.error()));
    }
    return ActionSchema::deserialize_json<GetEventsByFilter>(*answer);
}

} // namespace velklab
