#include "support/siphash.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "support/digest.h"

using namespace velk::support;

namespace {

std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t{0});
    return v;
}

} // namespace

// Expected values from a separate implementation written from the algorithm's description,
// with both keys zero; they cover every tail length class around the 8-byte blocks.
TEST(SipHash13, ZeroKeyVectors) {
    struct Case {
        std::vector<std::uint8_t> input;
        std::uint64_t expected;
    } cases[] = {
        {{}, 0xd1fba762150c532cULL},
        {{'a'}, 0x407448d2b89b1813ULL},
        {{'a', 'b', 'c'}, 0xc03bc3a0042630f2ULL},
        {counting(7), 0x2f098ab0c751325aULL},
        {counting(8), 0xead411e67ebe2eeaULL},
        {counting(9), 0x75927f9d95124362ULL},
        {counting(15), 0xf30eb725bb91c9eaULL},
        {counting(16), 0x8972188433a5c5b7ULL},
        {counting(63), 0x385d3e39e5f37359ULL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(siphash13(c.input), c.expected) << c.input.size();
    }
    EXPECT_EQ(siphash13(as_bytes("The quick brown fox jumps over the lazy dog")),
              0x8df676d3d00c451eULL);
}

TEST(SipHash13, PiecesMatchOneShot) {
    const auto data = counting(63);
    for (std::size_t split : {0u, 1u, 3u, 8u, 13u, 62u, 63u}) {
        SipHash13 h;
        h.update(std::span(data).first(split));
        h.update(std::span(data).subspan(split));
        EXPECT_EQ(h.finish(), siphash13(data)) << split;
    }
    // finish leaves the state as it was.
    SipHash13 h;
    h.update(as_bytes("abc"));
    EXPECT_EQ(h.finish(), h.finish());
}

TEST(SipHash13, LineListLayout) {
    // A count, then each line's index, text and a 0xFF byte.
    SipHash13 h;
    h.update_u64_le(2);
    h.update_u64_le(0);
    h.update(as_bytes("ZERO $1"));
    h.update_byte(0xff);
    h.update_u64_le(1);
    h.update(as_bytes("RETURN"));
    h.update_byte(0xff);
    EXPECT_EQ(h.finish(), 0xa794ee6321a20467ULL);
    SipHash13 empty;
    empty.update_u64_le(0);
    EXPECT_EQ(empty.finish(), 0xbd60acb658c79e45ULL);
}
