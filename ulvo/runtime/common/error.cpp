/*
 * Builds errors out of other errors: the codec's keeps its text alone, while a wrapped cause also
 * passes on its identity.
 */
#include "ulvo/runtime/common/error.h"

#include "ulvo/runtime/zorn/errors.h"

namespace ulvo::runtime {

Error::Error(const zorn::Error& codec) : message_(codec.text()) {}

Error Error::wrap(std::string_view context, const Error& cause) {
    const std::string& text = cause.message();
    std::string message;
    message.reserve(context.size() + 2 + text.size());
    message.append(context).append(": ").append(text);
    return with_cause(std::move(message), cause);
}

Error Error::with_cause(std::string message, const Error& cause) {
    Error e(std::move(message));
    // The text is already made, so unmade_ stays false and message() won't overwrite it.
    e.id_ = cause.id_;
    return e;
}

} // namespace ulvo::runtime
