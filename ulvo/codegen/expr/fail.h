#pragma once

// The located-error helpers of the back end: errors of the module's services passed on
// unlocated, errors of the compiler's own checks located at the node concerned.

#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

#include "parser/location/location.h"
#include "ulvo/errors/located_error.h"
#include "ulvo/errors/ulvo_error.h"

namespace ulvo::codegen {

// An error located at the node (row 0 column 0 counts as none).
inline LocatedErrors at(const UlvoError& error, const velk::ast::Location& location) {
    return LocatedErrors(error.locate(location));
}
inline tl::unexpected<LocatedErrors> fail(const UlvoError& error) {
    return tl::unexpected(LocatedErrors(error));
}
inline tl::unexpected<LocatedErrors> fail_at(const UlvoError& error,
                                             const velk::ast::Location& location) {
    return tl::unexpected(at(error, location));
}

// An error of the module's services, unlocated.
template <typename T> tl::expected<T, LocatedErrors> lift(tl::expected<T, UlvoError> result) {
    if (!result) {
        return tl::unexpected(LocatedErrors(std::move(result.error())));
    }
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

} // namespace ulvo::codegen
