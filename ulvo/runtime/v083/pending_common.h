#pragma once

// Stand-ins for units of the runtime's common layer that have not landed yet: the untraced
// exception record, the 256-bit integer, and the storage-key steps. Replaced by the common
// layer's own headers once they land; nothing else may grow here.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include <boost/multiprecision/cpp_int.hpp>

namespace ulvo::runtime::v083 {

struct Untraced {
    std::string Kind;
    std::string Error;
    bool Revert = false;
};

using U256 = boost::multiprecision::uint256_t;

std::array<uint8_t, 32> u256_bytes(const U256& v);
U256 u256_from(std::span<const uint8_t> big_endian);

// Keys below a base key: class field f and array element i at H(base) + n, map entry m at
// BLAKE2b-256(base || "." || m).
U256 class_field_key(const U256& base, uint8_t field);
U256 array_index_key(const U256& base, uint64_t index);
U256 map_key(const U256& base, const std::array<uint8_t, 32>& digest);

} // namespace ulvo::runtime::v083
