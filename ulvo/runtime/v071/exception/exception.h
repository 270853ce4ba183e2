#pragma once

// Exceptions of the 0.7.1 engine: the built-in kinds and shared constructors (the same as
// every generation with assets has), and the storing failure, which names a primitive of this
// generation.

#include <cstdint>

#include "ulvo/runtime/common/exception.h"

namespace ulvo::runtime::v071 {

using runtime::Builtin;
using runtime::builtin_name;
using runtime::Exception;
using runtime::ExceptMapKeyCondemned;
using runtime::ExceptMapKeyDoesNotExist;
using runtime::ExceptMapKeyInvalidType;
using runtime::ExceptMapValInvalidType;
using runtime::NewException;
using runtime::NewExceptionf;
using runtime::share;
using runtime::StorageIssue;

// StorageError "unable to store <primitive>: <cause's text>"; fatal for a primitive outside
// the name table.
Exception UnableToStore(int64_t primitive, const Exception& cause);

} // namespace ulvo::runtime::v071
