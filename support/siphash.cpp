/*
 * Computes SipHash-1-3 over input that may come in pieces. Updates pack bytes into little-endian
 * 64-bit words and mix each full word into four words of state, while a partial word waits for the
 * next call, so the way the input is split does not change the hash. Finishing works on a copy of
 * the state, so more bytes may be added afterwards.
 */
#include "support/siphash.h"

#include <bit>

namespace velk::support {

namespace {

// Holds references so that the same round changes the hasher's members in `compress` and local
// copies in `finish`.
struct State {
    std::uint64_t& v0;
    std::uint64_t& v1;
    std::uint64_t& v2;
    std::uint64_t& v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

} // namespace

SipHash13::SipHash13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL), v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL), v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHash13::compress(std::uint64_t m) {
    v3_ ^= m;
    State{v0_, v1_, v2_, v3_}.round();
    v0_ ^= m;
}

void SipHash13::update(std::span<const std::uint8_t> data) {
    length_ += data.size();
    std::size_t i = 0;
    // With 3 bytes pending, the next lands at bits 24 to 31. Input that ends here leaves the loops
    // below nothing to do.
    while (pending_ != 0 && i < data.size()) {
        tail_ |= std::uint64_t{data[i++]} << (8 * pending_);
        if (++pending_ == 8) {
            compress(tail_);
            tail_ = 0;
            pending_ = 0;
        }
    }
    for (; i + 8 <= data.size(); i += 8) {
        std::uint64_t m = 0;
        for (int b = 7; b >= 0; --b) {
            m = (m << 8) | data[i + static_cast<std::size_t>(b)];
        }
        compress(m);
    }
    for (; i < data.size(); ++i) {
        tail_ |= std::uint64_t{data[i]} << (8 * pending_++);
    }
}

void SipHash13::update_u64_le(std::uint64_t v) {
    std::uint8_t bytes[8];
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
    update(bytes);
}

std::uint64_t SipHash13::finish() const {
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    State s{v0, v1, v2, v3};
    // At most 7 bytes are pending, so the top byte is free for the length modulo 256: bytes 01 02
    // 03 give 0x0300000000030201.
    const std::uint64_t last = (length_ << 56) | tail_;
    v3 ^= last;
    s.round();
    v0 ^= last;
    v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::span<const std::uint8_t> data) {
    SipHash13 h;
    h.update(data);
    return h.finish();
}

} // namespace velk::support
