/*
 * Words the storing failure with this generation's primitive names; a null cause contributes empty
 * text.
 */
#include "ulvo/runtime/v071/exception/exception.h"

#include "ulvo/runtime/v071/datatypes/datatypes.h"

namespace ulvo::runtime::v071 {

Exception UnableToStore(int64_t primitive, const Exception& cause) {
    return share(unable_to_store(datatypes::primitive_string(primitive),
                                 cause ? std::string_view(cause->error) : std::string_view()));
}

} // namespace ulvo::runtime::v071
