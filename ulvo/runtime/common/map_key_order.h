#pragma once

// The order in which a mapping's entries are encoded: one total order over the keys'
// normalised forms. false before true; numbers by value (u256 numerically); texts, byte
// strings and 32-byte identifiers bytewise as unsigned bytes, a proper prefix first. Keys whose
// forms are equal are ordered by their encodings, so every mapping has one encoding.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "ulvo/runtime/common/u256.h"

namespace ulvo::runtime {

struct MapKeyForm {
    enum class Kind : uint8_t { Bool, Signed, Unsigned, Bytes, Big };

    Kind kind = Kind::Bool;
    uint64_t word = 0;                 // bool as 0/1, u64, or the i64's bits
    std::string_view bytes;            // texts, byte strings, identifiers
    U256 big;                          // u256
    std::span<const uint8_t> encoding; // the key's own encoding, for ties

    static MapKeyForm of_bool(bool v, std::span<const uint8_t> enc = {}) {
        return {Kind::Bool, v ? 1u : 0u, {}, {}, enc};
    }
    static MapKeyForm of_i64(int64_t v, std::span<const uint8_t> enc = {}) {
        return {Kind::Signed, static_cast<uint64_t>(v), {}, {}, enc};
    }
    static MapKeyForm of_u64(uint64_t v, std::span<const uint8_t> enc = {}) {
        return {Kind::Unsigned, v, {}, {}, enc};
    }
    static MapKeyForm of_bytes(std::string_view v, std::span<const uint8_t> enc = {}) {
        return {Kind::Bytes, 0, v, {}, enc};
    }
    static MapKeyForm of_bytes(std::span<const uint8_t> v, std::span<const uint8_t> enc = {}) {
        return of_bytes(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()), enc);
    }
    static MapKeyForm of_u256(const U256& v, std::span<const uint8_t> enc = {}) {
        return {Kind::Big, 0, {}, v, enc};
    }
};

// Negative, zero or positive as a sorts before, with or after b. Keys of different kinds
// (never in one mapping) are ordered by kind.
int compare_map_keys(const MapKeyForm& a, const MapKeyForm& b);

// Sorts entries ascending by the key form that `form` gives for each.
template <class It, class Form> void sort_by_map_key(It first, It last, Form form) {
    std::sort(first, last,
              [&](const auto& a, const auto& b) { return compare_map_keys(form(a), form(b)) < 0; });
}

} // namespace ulvo::runtime
