#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zorn {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
/// A fixed 32-byte array (digests, identifiers), encoded as a Word of exactly 32 bytes.
using Array32 = std::array<std::uint8_t, 32>;

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

} // namespace zorn
