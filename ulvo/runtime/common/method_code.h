#pragma once

// The names of the method protocol's codes, as error texts print them.

#include <cstdint>
#include <string>

namespace ulvo::runtime {

// "__build__" to "__len__" for codes 0 to 10, "method(0x..)" for any other.
std::string method_code_string(uint8_t code);

} // namespace ulvo::runtime
