#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/hex.h"
#include "zorn/codec.h"

namespace zorn::test {

inline Bytes hex(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    auto bytes = velk::support::from_hex(digits);
    if (!bytes) {
        ADD_FAILURE() << "bad hex in test: " << text;
        return {};
    }
    return *bytes;
}

inline std::string hex(ByteView bytes) {
    return velk::support::to_hex(bytes);
}

/// Decodes through the decode entry (fast path first).
template <class T> Result<T> decode(std::string_view hex_text) {
    const Bytes bytes = hex(hex_text);
    return dezornize<T>(bytes);
}

/// Decodes through the reader alone, never the fast path.
template <class T> Result<T> decode_full(std::string_view hex_text) {
    const Bytes bytes = hex(hex_text);
    auto buf = ZornBuffer::try_from(bytes);
    if (!buf) {
        return fail(buf.error());
    }
    return from_zorn<T>(*buf);
}

/// The message of the error a decode gives, or "ok" when it succeeds.
template <class T> std::string error_of(const Result<T>& r) {
    return r ? std::string("ok") : r.error().to_string();
}

/// The value read back from its own encoding.
template <class T> Result<T> round_trip(const T& value) {
    return dezornize<T>(zornize(value));
}

inline std::string encode_hex(const auto& value) {
    return hex(zornize(value));
}

} // namespace zorn::test
