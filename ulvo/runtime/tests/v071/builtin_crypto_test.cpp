/*
 * Runs the rows of the cryptography builtin table directly, with no engine around them. Inputs are
 * packed into a register set, a row's run is called with a service pointer or null, and the answer
 * is read from register 0 of the result. The digest rows work with a null service, while the
 * signature row needs one and gets either a configurable fake or the mock from the entry library.
 * Failures are compared as one text, the exception's kind followed by its error.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/digest.h"
#include "support/hex.h"
#include "ulvo/runtime/entry/host080.h"
#include "ulvo/runtime/v071/builtins/cryptography.h"
#include "ulvo/runtime/v071/values/primitive.h"

namespace {

namespace rt = ulvo::runtime::v071;
using rt::RegisterSet;

// The outer order is the input order of a row: slot i becomes register i, so {data, sig, key}
// fills registers 0, 1 and 2.
RegisterSet bytes_in(std::vector<std::vector<uint8_t>> slots) {
    RegisterSet s;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        s.set(static_cast<uint8_t>(i), rt::make_bytes(slots[i]));
    }
    return s;
}

std::string what(const rt::Exception& e) {
    return e->kind + ": " + e->error;
}

// The point doubles as the table index, so it must be below 4 and the rows must stay in point
// order; RowsByPoint checks both facts.
const rt::CryptoBuiltin& row(uint64_t point) {
    return rt::CryptographyBuiltins()[point];
}

std::string digest_hex(uint64_t point, const std::vector<uint8_t>& data) {
    auto r = row(point).run(nullptr, bytes_in({data}));
    EXPECT_TRUE(r);
    const auto& v = dynamic_cast<const rt::MemoryU256&>(*r->get(0));
    // to_be32 gives the full 32 bytes, so a digest with leading zeros still prints as 64 hex
    // digits.
    return velk::support::to_hex(v.Value().to_be32());
}

TEST(V071CryptoBuiltins, RowsByPoint) {
    const char* names[] = {"SHA256", "Keccak256", "BLAKE2b", "SignatureVerify"};
    ASSERT_EQ(rt::CryptographyBuiltins().size(), 4u);
    for (uint64_t p = 0; p < 4; ++p) {
        EXPECT_EQ(row(p).point, p);
        EXPECT_EQ(row(p).name, names[p]);
        EXPECT_EQ(row(p).cost, 50u);
        EXPECT_EQ(row(p).outputs->size(), 1u);
    }
    EXPECT_EQ(row(0).inputs->at(0)->Name, "data");
    EXPECT_EQ(row(0).outputs->at(0)->Name, "hash");
    EXPECT_EQ(row(3).inputs->size(), 3u);
    EXPECT_EQ(row(3).inputs->at(2)->Name, "pubkey");
    EXPECT_EQ(row(3).outputs->at(0)->Name, "ok");
}

TEST(V071CryptoBuiltins, DigestsOfEmptyData) {
    EXPECT_EQ(digest_hex(0, {}),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // SHA3-256, not the pre-standard Keccak-256 (c5d2460186f7...).
    EXPECT_EQ(digest_hex(1, {}),
              "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
    EXPECT_EQ(digest_hex(2, {}),
              "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
}

TEST(V071CryptoBuiltins, LeadingZeroBytesMakeASmallNumber) {
    // The first input whose SHA-256 digest starts with a zero byte.
    std::vector<uint8_t> data(2);
    // About one digest in 256 starts with a zero byte, so the search ends quickly. The counter is
    // split low byte first: i = 258 gives the bytes 02 01.
    for (unsigned i = 0; velk::support::sha256(data)[0] != 0; ++i) {
        data = {uint8_t(i), uint8_t(i >> 8)};
    }
    auto r = row(0).run(nullptr, bytes_in({data}));
    ASSERT_TRUE(r);
    const auto& v = dynamic_cast<const rt::MemoryU256&>(*r->get(0));
    EXPECT_EQ(v.Value().to_be32(), velk::support::sha256(data));
    // A 32-byte big-endian number whose top byte is zero is below 2^248.
    EXPECT_LT(v.Value(), ulvo::runtime::U256(1) << 248);
}

class FakeService final : public ulvo::runtime::Cryptography {
public:
    bool form = true;
    bool fail = false;
    tl::expected<bool, ulvo::runtime::Error>
    AuthenticateSignature(std::span<const uint8_t> data, std::span<const uint8_t>,
                          std::span<const uint8_t>) override {
        // An error is a third outcome beside true and false, and the builtin must turn it into an
        // exception rather than a false answer.
        if (fail) {
            return tl::unexpected(ulvo::runtime::Error("service down"));
        }
        // Only the data's length decides: {1} verifies and {1, 1} does not.
        return data.size() == 1;
    }
    bool IsSignature(std::span<const uint8_t>) override { return form; }
};

TEST(V071CryptoBuiltins, SignatureVerifyAsksTheService) {
    const auto in = bytes_in({{1}, {2}, {3}});
    auto none = row(3).run(nullptr, in);
    ASSERT_FALSE(none);
    EXPECT_EQ(what(none.error()), "builtin.ReferenceNotFound: cryptography runtime is unavailable");
    EXPECT_FALSE(none.error()->revert);

    FakeService s;
    auto ok = row(3).run(&s, in);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->get(0)->Norm(), rt::Plain{true});
    auto no = row(3).run(&s, bytes_in({{1, 1}, {2}, {3}}));
    ASSERT_TRUE(no); // an invalid signature is a false answer
    EXPECT_EQ(no->get(0)->Norm(), rt::Plain{false});
    // The one-byte data would verify, so the exception shows that a malformed signature is refused
    // before any answer is given.
    s.form = false;
    EXPECT_EQ(what(row(3).run(&s, in).error()),
              "builtin.CallFailure: insufficient length for signature");
    s.form = true;
    s.fail = true;
    EXPECT_EQ(what(row(3).run(&s, in).error()), "builtin.RuntimeFailure: service down");
}

TEST(V071CryptoBuiltins, BridgeServiceKnowsOneTriple) {
    namespace entry = ulvo::runtime::entry;
    entry::MockCryptography050 mock;
    auto v = [](std::span<const uint8_t> s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    const auto data = v(entry::mock_message()), sig = v(entry::mock_signature()),
               key = v(entry::mock_key());
    auto shorter = data;
    shorter.pop_back();
    struct Case {
        std::vector<std::vector<uint8_t>> in;
        bool ok;
    };
    // Besides the right triple, each case breaks one input: a message one byte short, the key in
    // the signature's place, the signature in the key's place. The last leaves all three empty,
    // which is still a plain false and not an exception.
    const Case cases[] = {
        {{data, sig, key}, true},  {{shorter, sig, key}, false}, {{data, key, key}, false},
        {{data, sig, sig}, false}, {{{}, {}, {}}, false},
    };
    for (const Case& c : cases) {
        auto r = row(3).run(&mock, bytes_in(c.in));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->get(0)->Norm(), rt::Plain{c.ok});
    }
}

} // namespace
