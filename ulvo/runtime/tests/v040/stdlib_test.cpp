/*
 * Calls the runtime's built-in callables 0 to 3 through a spawned module and compares what they
 * leave in register 0 with digests from the support library or with fixed hex. Arguments go in as
 * a register set, and success and failure alike are flattened to one string for comparison. The
 * signature part depends on its order: it runs first with no cryptography driver bound, then binds
 * one and flips its answer while the runtime still uses it.
 */
#include <gtest/gtest.h>

#include "support/digest.h"
#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/tests/zorn_test_util.h"

using namespace v040_test;
namespace vals = ulvo::runtime::v040::values;
using vals::Value;

namespace {

class Driver final : public v040::Cryptography {
public:
    // The test keeps its own shared pointer to the bound driver, so changing this after
    // BindCryptography changes the answer of the next check.
    bool verdict = true;
    tl::expected<bool, ulvo::runtime::Error>
    AuthenticateSignature(std::span<const uint8_t>, std::span<const uint8_t>,
                          std::span<const uint8_t>) override {
        if (!verdict) {
            return false;
        }
        return true;
    }
    bool IsSignature(std::span<const uint8_t> sig) override { return sig.size() == 2; }
};

// The buffers fill registers 0, 1, 2 and so on in list order; the uint8_t index leaves room for
// 256 of them.
vals::RegisterSet bytes_args(std::initializer_list<zn::Buffer> bs) {
    vals::RegisterSet s;
    uint8_t i = 0;
    for (const auto& b : bs) {
        s.Set(i++, vals::NewBytes(b));
    }
    return s;
}

std::string outcome(const tl::expected<vals::RegisterSet, ulvo::runtime::Traced>& r) {
    if (!r) {
        return r.error().kind + ": " + r.error().error;
    }
    return zorn_test::hexs(vals::Encode(r->Get(0)));
}

TEST(V040Stdlib, DigestsAndSignatureCheck) {
    Logic l;
    auto rt = v040::NewRuntime();
    auto m = *rt->Spawn(l.art, l.logic, &l.meter);
    const zn::Buffer abc{'a', 'b', 'c'};
    auto u256_of = [](const velk::support::Digest32& d) {
        return zorn_test::hexs(vals::Encode(Value::U256(ulvo::runtime::U256::from_be32(d.data()))));
    };
    // The nested braces pass one empty buffer in register 0, not an empty register set.
    EXPECT_EQ(outcome(m->call(*rt->stdlib.callable(0), bytes_args({{}}))),
              u256_of(velk::support::sha256({})));
    EXPECT_EQ(outcome(m->call(*rt->stdlib.callable(1), bytes_args({abc}))),
              u256_of(velk::support::sha3_256(abc)));
    // FIPS 202 SHA3-256 of "abc", not the pre-standard Keccak.
    EXPECT_EQ(outcome(m->call(*rt->stdlib.callable(1), bytes_args({abc}))),
              "03"
              "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
    EXPECT_EQ(outcome(m->call(*rt->stdlib.callable(2), bytes_args({abc}))),
              u256_of(velk::support::blake2b_256(abc)));
    EXPECT_EQ(rt->stdlib.callable(4), nullptr);

    // Without a driver the check fails before it looks at its inputs; each call costs 50.
    const auto& verify = *rt->stdlib.callable(3);
    const uint64_t before = l.meter.State().EffortSpent;
    EXPECT_EQ(outcome(m->call(verify, bytes_args({abc, {1, 2}, abc}))),
              "builtin.ReferenceNotFound: cryptography runtime is unavailable");
    EXPECT_EQ(l.meter.State().EffortSpent - before, 50u);

    auto driver = std::make_shared<Driver>();
    rt->BindCryptography(driver);
    // The verdict is still true here, so this failure comes from IsSignature, which accepts two
    // bytes and not one.
    EXPECT_EQ(outcome(m->call(verify, bytes_args({abc, {1}, abc}))),
              "builtin.CallFailure: insufficient length for signature");
    // An encoded true is 02 and an encoded false is 01.
    EXPECT_EQ(outcome(m->call(verify, bytes_args({abc, {1, 2}, abc}))), "02");
    driver->verdict = false;
    EXPECT_EQ(outcome(m->call(verify, bytes_args({abc, {1, 2}, abc}))), "01");

    auto failed = m->call(verify, bytes_args({abc, {1}, abc}));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().trace.back(), "builtin.SignatureVerify() [0x3]");
}

} // namespace
