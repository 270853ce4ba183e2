#pragma once

// The names of the method protocol's codes, as error texts print them.

#include <cstdint>
#include <string>

namespace ulvo::runtime {

// The special methods' codes that every generation gives the same meaning.
namespace method_code {
inline constexpr uint8_t kBuild = 0, kExcept = 1, kEvent = 2, kJoin = 3, kLt = 4, kGt = 5, kEq = 6,
                         kBool = 7, kStr = 8, kLen = 10;
} // namespace method_code

// "__build__" to "__len__" for codes 0 to 10, "method(0x..)" for any other.
std::string method_code_string(uint8_t code);

} // namespace ulvo::runtime
