#pragma once

// The plain error value of the engines: a message, and the identities of the named errors it
// is or wraps. Wrapping with a text gives "text: cause".

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ulvo/runtime/common/format.h"

namespace ulvo::runtime {

namespace zorn {
class Error;
}

// A named error; its address is its identity. Declare as `inline constexpr ErrorId`.
struct ErrorId {
    std::string_view text;
};

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(const ErrorId& id) : message_(id.text), ids_{&id} {}
    // The codec's error, by its text.
    explicit Error(const zorn::Error& codec);

    template <class... A> static Error format(std::string_view fmt, const A&... args) {
        return Error(runtime::format(fmt, args...));
    }
    // "context: cause", still the named errors the cause is.
    static Error wrap(std::string_view context, const Error& cause);
    // A message of the caller's own that stands for the cause and keeps its identities.
    static Error with_cause(std::string message, const Error& cause);

    const std::string& message() const { return message_; }
    // Whether this error is, or wraps, the named error.
    bool is(const ErrorId& id) const;

private:
    std::string message_;
    std::vector<const ErrorId*> ids_;
};

inline void append_text(std::string& out, const Error& e) {
    out += e.message();
}

} // namespace ulvo::runtime
