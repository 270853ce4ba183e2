#include "ulvo/runtime/v083/exception.h"

#include "ulvo/runtime/v083/datatypes.h"

namespace ulvo::runtime::v083 {

const std::string& builtin_name(Builtin kind) {
    return asset_generation_kinds().name(static_cast<int64_t>(kind));
}

Exception NewException(Builtin kind, std::string text) {
    return share(asset_generation_kinds().make(static_cast<int64_t>(kind), std::move(text)));
}

Exception UnableToStore(int64_t primitive, const Exception& inner) {
    return share(unable_to_store(datatypes::primitive_string(primitive),
                                 inner ? std::string_view(inner->error) : std::string_view()));
}

Exception StorageIssue(std::string text) {
    return share(new_exception(kind::StorageError, std::move(text)));
}

const Exception ExceptMapValInvalidType =
    share(new_exception(kind::TypeError, "invalid map value"));
const Exception ExceptMapKeyInvalidType = share(new_exception(kind::TypeError, "invalid map key"));
const Exception ExceptMapKeyDoesNotExist =
    share(new_exception(kind::AccessError, "map key does not exist"));
const Exception ExceptMapKeyCondemned =
    share(new_exception(kind::AccessError, "map key has been condemned"));
const Exception ExceptStorableSwept =
    share(new_exception(kind::AccessError, "storable has been swept"));

} // namespace ulvo::runtime::v083
