#include "support/digest.h"
#include "support/hex.h"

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

TEST(Digest, IncrementalMatchesOneShot) {
    Blake2b256 h;
    h.update(as_bytes("a"));
    h.update(as_bytes("bc"));
    EXPECT_EQ(h.finish(), blake2b_256(as_bytes("abc")));
}
