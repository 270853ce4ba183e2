#pragma once

#include <string>
#include <string_view>

#include "support/hex.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace zorn_test {

// Hex text with blanks allowed between bytes.
inline ulvo::runtime::zorn::Buffer hex(std::string_view text) {
    std::string packed;
    for (char c : text) {
        if (c != ' ') {
            packed += c;
        }
    }
    auto bytes = velk::support::from_hex(packed);
    if (!bytes) {
        throw std::invalid_argument("bad hex in test: " + std::string(text));
    }
    return *bytes;
}

inline std::string hexs(std::span<const uint8_t> bytes) {
    return velk::support::to_hex(bytes);
}

} // namespace zorn_test
