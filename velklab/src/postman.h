#pragma once

// A request object that sends each lab request over HTTP; it holds no engine state.

#include <chrono>
#include <cstddef>
#include <memory>

#include "ulvo/protocol/lab_request.h"

namespace velklab {

class Postman final : public ulvo::protocol::LabRequest {
public:
    /// The largest answer body taken; a lab answer stays far below it.
    static constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;
    /// The most bytes read before the answer's headers are complete.
    static constexpr std::size_t kMaxHeaderBytes = std::size_t{1} << 20;

    /// `timeout` bounds each request as a whole: connecting, sending and reading the whole
    /// answer.
    explicit Postman(std::chrono::milliseconds timeout = std::chrono::seconds(5),
                     std::size_t max_answer_bytes = kMaxAnswerBytes)
        : timeout_(timeout), max_answer_bytes_(max_answer_bytes) {}

    /// The path is the whole URL ("http://host:port/users"); the body goes always, the
    /// answer's body comes back whatever its status.
    tl::expected<std::string, ulvo::protocol::RequestError>
    make_request(std::string_view path, ulvo::protocol::HttpMethod method, std::string_view body,
                 const ulvo::protocol::Headers& headers) override;
    std::unique_ptr<LabRequest> box_clone() const override {
        return std::make_unique<Postman>(timeout_, max_answer_bytes_);
    }

private:
    std::chrono::milliseconds timeout_;
    std::size_t max_answer_bytes_;
};

/// Header names are tokens; values hold no control characters but tab.
tl::expected<void, std::string> check_header(std::string_view name, std::string_view value);

/// The body text by the charset of its content type (a BOM first), lossy.
std::string decode_body(std::string_view body, std::string_view content_type);

} // namespace velklab
