#pragma once

// What the handler families share: the two answer forms and the body decoding.

#include <string>
#include <string_view>
#include <utility>

#include "ulvo/engine/environment.h"
#include "ulvo/engine/message.h"
#include "ulvo/protocol/json.h"

namespace ulvo::engine::handlers {

template <class Response> Response failure(std::string text) {
    Response r;
    r.status = "error";
    r.message = std::move(text);
    return r;
}

template <class Response> Response failure(Message::Kind kind, std::string payload = {}) {
    return failure<Response>(message(kind, std::move(payload)));
}

template <class Response, class Data> Response success(Data data) {
    Response r;
    r.status = "success";
    r.data = std::move(data);
    return r;
}

template <class Response> Response success() {
    Response r;
    r.status = "success";
    return r;
}

// A body record, or the "invalid JSON request: {}" text.
template <class Body> Expected<Body> decode_body(std::string_view body) {
    auto v = protocol::from_json<Body>(body);
    if (!v) {
        return tl::unexpected(message(Message::Kind::InvalidJsonRequest, v.error().to_string()));
    }
    return std::move(*v);
}

} // namespace ulvo::engine::handlers
