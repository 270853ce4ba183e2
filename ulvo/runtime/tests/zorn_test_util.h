#pragma once

#include <pthread.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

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

// A copy of the bytes a view shows, if any, to compare.
inline std::optional<ulvo::runtime::zorn::Buffer>
held(const std::optional<std::span<const uint8_t>>& view) {
    if (!view) {
        return std::nullopt;
    }
    return ulvo::runtime::zorn::Buffer(view->begin(), view->end());
}

// Decoders recurse once per nesting level; runs `f` with the room a deep caller gives them.
template <class F> void on_big_stack(F f) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512u << 20);
    pthread_t t;
    auto run = [](void* p) -> void* {
        (*static_cast<F*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, run, &f), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

// The descriptor of varrays nested `depth` levels deep around a u64, written by hand.
inline ulvo::runtime::zorn::Buffer nested_varrays(int depth) {
    ulvo::runtime::zorn::Zornizer z;
    z.ZornizeUint(0);
    z.ZornizeInt(5);
    for (int i = 0; i < depth; ++i) {
        ulvo::runtime::zorn::Zornizer outer;
        outer.ZornizeUint(2);
        outer.embed(z);
        z = std::move(outer);
    }
    return z.Packed();
}

} // namespace zorn_test
