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
    // A named error's text is made only when asked for: most are told apart by identity.
    Error(const ErrorId& id) : id_(&id), unmade_(true) {}
    // The codec's error, by its text.
    explicit Error(const zorn::Error& codec);

    template <class... A> static Error format(std::string_view fmt, const A&... args) {
        return Error(runtime::format(fmt, args...));
    }
    // "context: cause", still the named errors the cause is.
    static Error wrap(std::string_view context, const Error& cause);
    // A message of the caller's own that stands for the cause and keeps its identities.
    static Error with_cause(std::string message, const Error& cause);

    const std::string& message() const {
        if (unmade_) [[unlikely]] {
            message_ = id_->text;
            unmade_ = false;
        }
        return message_;
    }
    // The message, read without making it.
    std::string_view text() const { return unmade_ ? id_->text : std::string_view(message_); }
    // Whether this error is, or wraps, the named error.
    bool is(const ErrorId& id) const { return id_ == &id; }

private:
    mutable std::string message_;
    // The named error this is or wraps, if any.
    const ErrorId* id_ = nullptr;
    // The message is the named error's text, not yet made.
    mutable bool unmade_ = false;
};

inline void append_text(std::string& out, const Error& e) {
    out += e.message();
}

} // namespace ulvo::runtime
