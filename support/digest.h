#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace velk::support {

using Digest32 = std::array<std::uint8_t, 32>;

Digest32 blake2b_256(std::span<const std::uint8_t> data);
Digest32 sha256(std::span<const std::uint8_t> data);
Digest32 sha3_256(std::span<const std::uint8_t> data);

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// Incremental BLAKE2b-256, for digests over data that arrives in pieces.
class Blake2b256 {
public:
    Blake2b256();
    void update(std::span<const std::uint8_t> data);
    Digest32 finish();

private:
    alignas(64) unsigned char state_[384];
};

/// Fills `out` with random bytes from the system's secure source.
void random_bytes(std::span<std::uint8_t> out);

} // namespace velk::support
