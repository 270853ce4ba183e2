/*
 * Turns a method code into printable text, by table lookup where the code is the index, else as
 * hexadecimal.
 */
#include "ulvo/runtime/common/method_code.h"

#include <iterator>
#include <string_view>

namespace ulvo::runtime {

std::string method_code_string(uint8_t code) {
    static constexpr std::string_view names[] = {
        "__build__", "__except__", "__event__", "__join__", "__lt__",  "__gt__",
        "__eq__",    "__bool__",   "__str__",   "__id__",   "__len__",
    };
    if (code < std::size(names)) {
        return std::string(names[code]);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "method(0x";
    // The high digit is left out when zero: 11 gives "method(0xb)", 31 gives "method(0x1f)".
    if (code >= 16) {
        out += digits[code >> 4];
    }
    out += digits[code & 15];
    out += ")";
    return out;
}

} // namespace ulvo::runtime
