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

enum class Builtin : int64_t {
    Ok = 0,
    MeterExhausted,
    RuntimeFailure,
    CallFailure,
    ReferenceNotFound,
    NotImplemented,
    NonMutableMethod,
    TypeError,
    ValueError,
    AccessError,
    StorageError,
    AssetError,
    ArithmeticOverflow,
    DivisionByZero,
};

// "builtin." and the kind's name; fatal outside the table.
const std::string& builtin_name(Builtin kind);

using Exception = std::shared_ptr<const Untraced>;

inline Exception share(Untraced e) {
    return std::make_shared<const Untraced>(std::move(e));
}
Exception NewException(Builtin kind, std::string text);
// "unable to store <primitive>: <inner text>", of kind StorageError.
Exception UnableToStore(int64_t primitive, const Exception& inner);
// A plain storage error as a StorageError exception.
Exception StorageIssue(std::string text);

// Shared records of the value system.
extern const Exception ExceptMapValInvalidType;
extern const Exception ExceptMapKeyInvalidType;
extern const Exception ExceptMapKeyDoesNotExist;
extern const Exception ExceptMapKeyCondemned;
extern const Exception ExceptStorableSwept;

} // namespace ulvo::runtime::v083
