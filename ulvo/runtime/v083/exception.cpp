#include "ulvo/runtime/v083/exception.h"

#include "support/fatal.h"
#include "ulvo/runtime/v083/datatypes.h"

namespace ulvo::runtime::v083 {

namespace {

constexpr std::string_view builtin_names[] = {
    "builtin.Ok",
    "builtin.MeterExhausted",
    "builtin.RuntimeFailure",
    "builtin.CallFailure",
    "builtin.ReferenceNotFound",
    "builtin.NotImplemented",
    "builtin.NonMutableMethod",
    "builtin.TypeError",
    "builtin.ValueError",
    "builtin.AccessError",
    "builtin.StorageError",
    "builtin.AssetError",
    "builtin.ArithmeticOverflow",
    "builtin.DivisionByZero",
};

} // namespace

std::string_view builtin_name(Builtin kind) {
    auto n = static_cast<int64_t>(kind);
    if (n < 0 || n > 13) {
        velk::support::fatal("unknown builtin ErrorKind variant");
    }
    return builtin_names[n];
}

Exception NewException(Builtin kind, std::string text) {
    return std::make_shared<const Untraced>(
        Untraced{std::string(builtin_name(kind)), std::move(text), false});
}

Exception UnableToStore(int64_t primitive, const Exception& inner) {
    return NewException(Builtin::StorageError,
                        "unable to store " + std::string(datatypes::primitive_string(primitive)) +
                            ": " + (inner ? inner->Error : std::string()));
}

Exception StorageIssue(std::string text) {
    return NewException(Builtin::StorageError, std::move(text));
}

const Exception ExceptMapValInvalidType = NewException(Builtin::TypeError, "invalid map value");
const Exception ExceptMapKeyInvalidType = NewException(Builtin::TypeError, "invalid map key");
const Exception ExceptMapKeyDoesNotExist =
    NewException(Builtin::AccessError, "map key does not exist");
const Exception ExceptMapKeyCondemned =
    NewException(Builtin::AccessError, "map key has been condemned");
const Exception ExceptStorableSwept = NewException(Builtin::AccessError, "storable has been swept");

} // namespace ulvo::runtime::v083
