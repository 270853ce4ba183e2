/*
 * Builds a new record for each failed store and shares one for swept storables.
 */
#include "ulvo/runtime/v083/exception.h"

#include "ulvo/runtime/v083/datatypes.h"

namespace ulvo::runtime::v083 {

Exception UnableToStore(int64_t primitive, const Exception& inner) {
    // A null `inner` has no text to read, so an empty one is passed.
    return share(unable_to_store(datatypes::primitive_string(primitive),
                                 inner ? std::string_view(inner->error) : std::string_view()));
}

// Constant-initialized, so it has no static initialization order to depend on.
constinit const OnFirstUse<Exception> ExceptStorableSwept = on_first_use<[] {
    return share(new_exception(kind::AccessError, "storable has been swept"));
}>();

} // namespace ulvo::runtime::v083
