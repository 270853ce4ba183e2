/*
 * Checks the SHA-256, SHA3-256 and BLAKE2b-256 digests against fixed hex strings, and the
 * incremental BLAKE2b hasher against its one-shot function. The one-shot functions share a
 * signature, so tables of function, input and expected text drive one loop per test. A mismatch
 * does not stop the loop, so one run shows every failing row.
 */
#include "support/digest.h"
#include "support/hex.h"

#include <string>

#include <gtest/gtest.h>

using namespace velk::support;

TEST(Digest, StandardVectors) {
    struct Case {
        Digest32 (*fn)(std::span<const std::uint8_t>);
        const char* input;
        const char* expected;
    } cases[] = {
        {sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {sha3_256, "", "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
        {sha3_256, "abc", "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
        {blake2b_256, "", "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
        {blake2b_256, "abc", "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_hex(c.fn(as_bytes(c.input))), c.expected) << c.input;
}

// Texts of 'a' about the block boundaries: SHA-256's 64-byte blocks with their 9 bytes of
// padding, SHA3-256's 136-byte steps, one byte short of, at and past one and two of them.
TEST(Digest, AtBlockBoundaries) {
    // For SHA-256, 55 + 9 bytes fill one block exactly, while 56 + 9 = 65 need a second. For
    // SHA3-256, 135 leaves a single byte for the padding, and 136 or 272 = 2 * 136 leave none, so
    // a block of padding alone follows.
    struct Case {
        Digest32 (*fn)(std::span<const std::uint8_t>);
        std::size_t length;
        const char* expected;
    } cases[] = {
        {sha256, 55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {sha256, 56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {sha256, 64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {sha256, 1000, "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
        {sha3_256, 135, "8094bb53c44cfb1e67b7c30447f9a1c33696d2463ecc1d9c92538913392843c9"},
        {sha3_256, 136, "3fc5559f14db8e453a0a3091edbd2bc25e11528d81c66fa570a4efdcc2695ee1"},
        {sha3_256, 137, "f8d6846cedd2ccfadf15c5879ef95af724d799eed7391fb1c91f95344e738614"},
        {sha3_256, 272, "a490357b9b3fb39d0a89a117734e5b020b1f33c7bf3fa3575c396425432003d3"},
        {sha3_256, 1000, "8f3934e6f7a15698fe0f396b95d8c4440929a8fa6eae140171c068b4549fbf81"},
    };
    for (const auto& c : cases) {
        const std::string input(c.length, 'a');
        EXPECT_EQ(to_hex(c.fn(as_bytes(input))), c.expected) << c.length;
    }
}

TEST(Digest, IncrementalMatchesOneShot) {
    // Both pieces fit in one 128-byte BLAKE2b block, so the second must join the first rather than
    // start afresh. The one-shot digest compared with is itself pinned by the "abc" row above.
    Blake2b256 h;
    h.update(as_bytes("a"));
    h.update(as_bytes("bc"));
    EXPECT_EQ(h.finish(), blake2b_256(as_bytes("abc")));
}
