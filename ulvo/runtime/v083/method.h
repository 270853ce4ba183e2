#pragma once

// Built-in method tables of the primitive values, and the names of method codes.

#include <cstdint>
#include <string>

#include "ulvo/runtime/v083/value.h"

namespace ulvo::runtime::v083 {

// "__build__" to "__len__" for codes 0 to 10, "method(0x..)" for any other.
std::string method_code_string(uint8_t code);

} // namespace ulvo::runtime::v083
