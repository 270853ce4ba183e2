#pragma once

// How the lab reaches an engine: requests, snapshots and per-environment memory. The inert
// answers of a remote transport are the defaults; an in-process engine overrides them.
// Requests are answered synchronously: the engine carries a request out completely at once
// and the lab awaits one request at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace ulvo::protocol {

enum class HttpMethod : std::uint8_t { Get, Post, Delete };

/// "Get", "Post", "Delete".
std::string_view debug_name(HttpMethod method);

using Headers = std::map<std::string, std::string>;
using Memory = std::map<std::string, std::string>;

/// The header naming the environment a request is meant for.
inline constexpr std::string_view kEnvironmentHeader = "X-Fennik-Environment";

/// A request that failed as a whole ("unknown endpoint: {}", "invalid method").
struct RequestError {
    std::string text;
    const std::string& to_string() const { return text; }
    bool operator==(const RequestError&) const = default;
};

class LabRequest {
public:
    virtual ~LabRequest() = default;

    /// The answer text of one request; `body` is empty when the request has none.
    virtual tl::expected<std::string, RequestError> make_request(std::string_view path,
                                                                 HttpMethod method,
                                                                 std::string_view body,
                                                                 const Headers& headers) = 0;
    /// The environment's whole state, or none when it cannot be taken.
    virtual std::optional<std::vector<std::uint8_t>> snapshot_state(std::string_view environment);
    /// True when the environment was restored from the bytes.
    virtual tl::expected<bool, std::string> restore_state(std::string_view environment,
                                                          std::span<const std::uint8_t> snapshot);
    virtual void set_memory(std::string_view environment, std::string_view key,
                            std::string_view value);
    virtual void remove_memory(std::string_view environment, std::string_view key);
    virtual Memory memory_values(std::string_view environment);
    /// A separately owned object of the same implementation.
    virtual std::unique_ptr<LabRequest> box_clone() const = 0;
};

} // namespace ulvo::protocol
