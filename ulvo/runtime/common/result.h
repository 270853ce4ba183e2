#pragma once

// Results of the descriptor and value layers: a value or a plain error whose text is all there
// is.

#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/zorn/errors.h"

namespace ulvo::runtime {

template <class T> using Result = tl::expected<T, Error>;

inline Error plain_error(std::string text) {
    return Error(std::move(text));
}
// Passes an error on: a codec error keeps its text.
inline tl::unexpected<Error> pass(const zorn::Error& e) {
    return tl::unexpected(Error(e));
}
inline tl::unexpected<Error> pass(Error e) {
    return tl::unexpected(std::move(e));
}

} // namespace ulvo::runtime
