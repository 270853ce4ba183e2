#pragma once

// Exceptions of the engine as the value system raises them: an absent record is success.
// Fixed records are made once and handed out as they are.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/common/u256.h"

namespace ulvo::runtime::v083 {

using runtime::Builtin;
using runtime::builtin_name;
using runtime::Exception;
using runtime::NewException;
using runtime::share;
using runtime::StorageIssue;

// An untraced record of a built-in kind, its text as given or formatted.
inline Untraced builtin_exception(Builtin k, std::string text) {
    return new_exception(builtin_name(k), std::move(text));
}
template <class... A> Untraced builtin_exceptionf(Builtin k, std::string_view fmt, const A&... a) {
    return new_exceptionf(builtin_name(k), fmt, a...);
}

// "unable to store <primitive>: <inner text>", of kind StorageError.
Exception UnableToStore(int64_t primitive, const Exception& inner);

// Shared records of the value system.
using runtime::ExceptMapKeyCondemned;
using runtime::ExceptMapKeyDoesNotExist;
using runtime::ExceptMapKeyInvalidType;
using runtime::ExceptMapValInvalidType;
extern const OnFirstUse<Exception> ExceptStorableSwept;

} // namespace ulvo::runtime::v083
