#include "ulvo/runtime/common/error.h"

#include <algorithm>

#include "ulvo/runtime/zorn/errors.h"

namespace ulvo::runtime {

Error::Error(const zorn::Error& codec) : message_(codec.text()) {}

Error Error::wrap(std::string_view context, const Error& cause) {
    std::string message;
    message.reserve(context.size() + 2 + cause.message_.size());
    message.append(context).append(": ").append(cause.message_);
    return with_cause(std::move(message), cause);
}

Error Error::with_cause(std::string message, const Error& cause) {
    Error e(std::move(message));
    e.ids_ = cause.ids_;
    return e;
}

bool Error::is(const ErrorId& id) const {
    return std::find(ids_.begin(), ids_.end(), &id) != ids_.end();
}

} // namespace ulvo::runtime
