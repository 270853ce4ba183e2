#pragma once

// Built-in method tables of the primitive values, and the names of method codes.

#include <cstdint>
#include <string>

#include "ulvo/runtime/common/method_code.h"
#include "ulvo/runtime/v083/value.h"

namespace ulvo::runtime::v083 {

using runtime::method_code_string;

} // namespace ulvo::runtime::v083
