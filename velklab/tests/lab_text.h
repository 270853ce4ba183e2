#pragma once

// Colour codes as std::string for building expected texts with "+".

#include <string>

#include "velklab/aesthetics/colours.h"

namespace velklab::testing {

inline const std::string R(aesthetics::RED);
inline const std::string G(aesthetics::GREEN);
inline const std::string Z(aesthetics::RESET);
inline const std::string M(aesthetics::MAGENTA);
inline const std::string C(aesthetics::CYAN);

inline std::string red(const std::string& t) {
    return R + t + Z;
}
inline std::string green(const std::string& t) {
    return G + t + Z;
}

/// "0x" and 2n hex digits of the byte b repeated n times.
inline std::string hexrep(const char* byte, int n) {
    std::string out = "0x";
    for (int i = 0; i < n; ++i) {
        out += byte;
    }
    return out;
}

} // namespace velklab::testing
