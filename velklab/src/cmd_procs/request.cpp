// Sending one request to the engine, and the listings that need nothing else.

#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "velklab/src/exec_env.h"

namespace velklab {

namespace proto = ulvo::protocol;

tl::expected<std::string, LabError> path_segment(std::string_view text) {
    // "?" or "#" would end the path and leave the rest to the query or the fragment.
    if (text.find_first_of("?#") != std::string_view::npos) {
        return tl::unexpected(
            LabError::message("invalid name for a request path: " + std::string(text)));
    }
    return std::string(text);
}

std::string query_value(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '%' || c == '&' || c == '=' || c == '?' || c == '#') {
            auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kDigits[b >> 4];
            out += kDigits[b & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

tl::expected<std::string, LabError>
ExecutionEnvironment::make_request(std::string_view path,
                                   const std::optional<velk::support::JsonValue>& body,
                                   proto::HttpMethod method, bool env_header) const {
    proto::Headers headers;
    if (env_header) {
        headers.emplace(proto::kEnvironmentHeader, name_);
    }
    velk::log::logger("velklab::cmd_procs")->debug("Making request to: {}", path);
    std::string text = body ? body->to_compact() : std::string();
    auto answer = request_->make_request(path, method, text, headers);
    if (!answer) {
        return tl::unexpected(
            LabError(LabErrorKind::HttpError, "Request failed: " + answer.error().to_string()));
    }
    return std::move(*answer);
}

template <class V>
tl::expected<ActionSchema, LabError> ExecutionEnvironment::fetch(std::string_view path,
                                                                 bool env_header) const {
    auto answer = make_request(path, std::nullopt, proto::HttpMethod::Get, env_header);
    if (!answer) {
        return tl::unexpected(std::move(answer.error()));
    }
    return ActionSchema::deserialize_json<V>(*answer);
}

tl::expected<ActionSchema, LabError> ExecutionEnvironment::get_env_list() const {
    auto list = fetch<GetEnvList>("/environments", false);
    if (list) {
        list->get_if<GetEnvList>()->context.env_name = name_;
    }
    return list;
}

tl::expected<ActionSchema, LabError> ExecutionEnvironment::get_logics() const {
    return fetch<GetLogics>("/logics", true);
}

tl::expected<ActionSchema, LabError> ExecutionEnvironment::get_users() const {
    return fetch<GetUsers>("/users", true);
}

tl::expected<ActionSchema, LabError> ExecutionEnvironment::get_default_sender() const {
    return fetch<GetDefaultSender>("/defaults/sender", true);
}

} // namespace velklab
