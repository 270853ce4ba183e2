#pragma once

#include <cstdint>
#include <span>

namespace velk::support {

/// Incremental SipHash-1-3 (one compression and three finalization rounds) with a 128-bit
/// key given as two 64-bit halves; the default key is all zero.
class SipHash13 {
public:
    explicit SipHash13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
    void update(std::span<const std::uint8_t> data);
    void update_u64_le(std::uint64_t v);
    void update_byte(std::uint8_t b) { update(std::span<const std::uint8_t>(&b, 1)); }
    std::uint64_t finish() const;

private:
    void compress(std::uint64_t m);

    std::uint64_t v0_, v1_, v2_, v3_;
    // Bytes not yet compressed, packed little-endian; `pending_` of them.
    std::uint64_t tail_ = 0;
    unsigned pending_ = 0;
    std::uint64_t length_ = 0;
};

/// SipHash-1-3 of the bytes with both keys zero.
std::uint64_t siphash13(std::span<const std::uint8_t> data);

} // namespace velk::support
