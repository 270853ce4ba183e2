// The hash and signature callables and the asset method set.

#include <gtest/gtest.h>

#include "support/digest.h"
#include "support/hex.h"
#include "ulvo/runtime/tests/v083/state/test_context.h"
#include "ulvo/runtime/v083/container.h"
#include "ulvo/runtime/v083/primitive.h"
#include "ulvo/runtime/v083/state/cryptography.h"
#include "ulvo/runtime/v083/state/runtime.h"

namespace v083_state_test {
namespace {
namespace v083_state_builtins_test {

using rt::asset::BigInt;
using P = v8::Primitive;

v8::RegisterPtr bytes(std::string_view s) {
    return v8::MemoryBytes::make(v8::Buffer(s.begin(), s.end()));
}

// The number is widened to a full 32 bytes before it is printed, so leading zeros survive and the
// text has 64 digits.
std::string hex_of(const v8::Register& r) {
    return velk::support::to_hex(r.as_u256()->Value().to_be32());
}

// Inputs go into register slots 0, 1, 2 and so on in list order, and the code selects the entry in
// the table of standard callables. Slots are numbered with a uint8_t, so a list longer than 256
// would wrap round and overwrite the first ones.
tl::expected<v8::RegisterSet, rt::Traced> call(v8::Machine& m, uint8_t code,
                                               std::vector<v8::RegisterPtr> in) {
    v8::RegisterSet set;
    for (std::size_t i = 0; i < in.size(); ++i) {
        set.set(static_cast<uint8_t>(i), in[i]);
    }
    return m.invoke(v8::StandardCallables().at(code), set);
}

TEST(Builtins, DigestsAreStandardAndKeepLeadingZeros) {
    struct Case {
        uint8_t code;
        const char* data;
        const char* hex;
    } cases[] = {
        {0, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {0, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // FIPS 202 padding, not Keccak's c5d2460186f7233c...
        {1, "", "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
        {2, "", "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
    };
    // One meter serves all rows, so the sum checked after the loop covers every call.
    rt::Meter meter = rt::NewMeter();
    v8::Machine m("N", &meter);
    for (const Case& c : cases) {
        auto out = call(m, c.code, {bytes(c.data)});
        ASSERT_TRUE(out) << int(c.code);
        EXPECT_EQ(hex_of(*out->get(0)), c.hex) << int(c.code) << " " << c.data;
    }
    // The price is a flat 50 for each digest, whatever the function or the input length: four rows
    // make 200.
    EXPECT_EQ(meter.State().EffortSpent, 50u * std::size(cases));
    EXPECT_EQ(v8::StandardCallables().at(3).Name, "SignatureVerify");
    // A digest with a zero first byte is a number below 2^248.
    for (uint32_t i = 0;; ++i) {
        // Tries "0", "1", "2" and so on until a digest starts with a zero byte. About one input in
        // 256 does, so the search is short. The support library's SHA-256 picks the input and
        // callable 0 must then agree with it.
        std::string s = std::to_string(i);
        if (velk::support::sha256(velk::support::as_bytes(s))[0] != 0) {
            continue;
        }
        auto out = call(m, 0, {bytes(s)});
        ASSERT_TRUE(out);
        // A zero top byte leaves 256 - 8 = 248 significant bits, hence the bound.
        EXPECT_LT(out->get(0)->as_u256()->Value(), rt::U256(1) << 248);
        EXPECT_EQ(hex_of(*out->get(0)).substr(0, 2), "00");
        break;
    }
}

TEST(Builtins, CostIsChargedBeforeTheRunner) {
    // The limit is one unit below the price of 50, so the charge itself has to fail.
    rt::Meter meter = rt::NewMeter({rt::SetEffortLimit(49)});
    v8::Machine m("N", &meter);
    auto out = call(m, 0, {bytes("x")});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().error, "meter exhausted");
    // A refused charge is not booked in part: the meter still shows zero instead of 49.
    EXPECT_EQ(meter.State().EffortSpent, 0u);
}

// Lets the inputs alone decide the outcome: the message "E" makes the service fail, otherwise a
// signature is valid exactly when it has three bytes. The key is ignored, and only an empty
// signature is rejected as malformed.
class MockCrypto final : public v8::Cryptography {
public:
    tl::expected<bool, rt::Error> AuthenticateSignature(std::span<const uint8_t> m,
                                                        std::span<const uint8_t> s,
                                                        std::span<const uint8_t>) override {
        if (m.size() == 1 && m[0] == 'E') {
            return tl::unexpected(rt::Error("scheme failed"));
        }
        return s.size() == 3;
    }
    bool IsSignature(std::span<const uint8_t> s) override { return !s.empty(); }
};

TEST(Builtins, SignatureVerifyAsksTheService) {
    auto bare = v8::NewRuntime(1);
    rt::Meter meter = rt::NewMeter();
    v8::Machine m("N", &meter);
    {
        // The object returned by Enter is held until the block closes, so it is gone before the
        // machine enters the second runtime.
        auto entered = m.Enter(bare, nullptr);
        // No inputs are given, and the error still names the missing service, so the service is
        // looked up before the arguments are examined.
        auto out = call(m, 3, {});
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().kind + " " + out.error().error,
                  "builtin.ReferenceNotFound cryptography runtime is unavailable");
    }

    v8::RuntimeOption opts[] = {v8::WithCryptography(std::make_shared<MockCrypto>())};
    auto r = v8::NewRuntime(1, opts);
    auto entered = m.Enter(r, nullptr);
    // An invalid signature is an ordinary false, not an exception. An empty one never reaches the
    // authentication step, which would also have returned false; the call failure shows that the
    // form is checked first. An error from the service itself becomes a runtime failure carrying
    // its text.
    struct Case {
        const char* data;
        const char* signature;
        const char* expected; // "true", "false" or the exception
    } cases[] = {
        {"m", "sig", "true"},
        {"m", "si", "false"},
        {"m", "", "builtin.CallFailure insufficient length for signature"},
        {"E", "sig", "builtin.RuntimeFailure scheme failed"},
    };
    for (const Case& c : cases) {
        // The order is fixed: message, signature, then public key.
        auto o = call(m, 3, {bytes(c.data), bytes(c.signature), bytes("key")});
        const std::string got = o ? (o->get(0)->as_bool()->Value() ? "true" : "false")
                                  : o.error().kind + " " + o.error().error;
        EXPECT_EQ(got, c.expected) << c.data << " " << c.signature;
    }
}

// --- asset methods ----------------------------------------------------------------------

struct Assets {
    TestContext ctx;
    v8::Runtime r = v8::NewRuntime(1);
    v8::MemoryAsset asset{id(9)};
    std::shared_ptr<v8::LocalAssetEngine> engine = std::make_shared<v8::LocalAssetEngine>();

    // The engine gets its records and is bound to the runtime before any method runs. The fixture
    // keeps its own pointer to the same engine, so tests can read balances directly, without the
    // method layer they are testing.
    Assets() {
        engine->store = sample_store();
        r.BindAssetEngine(engine);
    }
    // The outputs, or the exception's kind and text.
    tl::expected<v8::RegisterSet, std::string>
    exec(uint8_t code, std::map<uint8_t, v8::RegisterPtr> in, int64_t level = 0) {
        // Arguments are keyed by slot number, so a case can leave a gap. Leaving out slot 1 of a
        // transfer, for instance, means that no benefactor was given.
        v8::Callargs args;
        for (auto& [k, v] : in) {
            // SetFld returns an exception on failure, so a false result is the good one.
            EXPECT_FALSE(args.SetFld(k, v));
        }
        // The operator is always id(1), which owns the 100 units of the sample store.
        auto out = r.ExecuteAssetMethod(ctx, asset, code, args, nullptr, level, id(1));
        if (!out) {
            return tl::unexpected(out.error()->kind + " " + out.error()->error);
        }
        return std::move(*out);
    }
    BigInt balance(const rt::Bytes32& owner) {
        // A failed lookup throws from value(), so it can't be mistaken for a balance of zero.
        return *engine->BalanceOf(ctx, id(9), 0, owner, nullptr).value();
    }
};

v8::RegisterPtr u64(uint64_t v) {
    return v8::MemoryU64::make(v);
}
// Amounts are u256 while token numbers are u64; the refusal table swaps the two to provoke type
// errors.
v8::RegisterPtr amount(uint64_t v) {
    return v8::MemoryU256::make(rt::U256(v));
}
v8::RegisterPtr ident(const rt::Bytes32& v) {
    return v8::MemoryIdentifier::make(v);
}
v8::RegisterPtr text(std::string v) {
    return v8::MemoryString::make(std::move(v));
}

TEST(AssetMethods, RefusalsBeforeTheEngine) {
    // The rows follow the order of the checks: the code, the access level, the number of
    // arguments, then their types. A transfer with slots 0 and 2 has too few arguments. With slots
    // 0, 1 and 2 the count is enough, since the benefactor is optional, but the empty slot 3 then
    // fails as the amount. An explicit null does not count as an absent benefactor. The last rows
    // have well-formed arguments and fail on content: code 3 asks for 101 of a balance of 100.
    struct Case {
        uint8_t code;
        std::map<uint8_t, v8::RegisterPtr> in;
        int64_t level;
        const char* expected;
    } cases[] = {
        {8, {}, 0, "builtin.AssetError invalid asset method"},
        {1,
         {{0, u64(0)}, {2, ident(id(2))}, {3, amount(1)}},
         1,
         "builtin.AccessError endpoint access level is not sufficient for asset method"},
        {16, {}, 2, "builtin.AccessError endpoint access level is not sufficient for asset method"},
        {16, {{0, u64(0)}}, 0, "builtin.AssetError invalid number of arguments"},
        {1, {{0, u64(0)}, {2, ident(id(2))}}, 0, "builtin.AssetError invalid number of arguments"},
        {1,
         {{0, u64(0)}, {1, ident(id(1))}, {2, ident(id(2))}},
         0,
         "builtin.TypeError invalid amount type"},
        {1,
         {{0, u64(0)}, {1, text("x")}, {2, ident(id(2))}, {3, amount(1)}},
         0,
         "builtin.TypeError invalid benefactorID type"},
        {7,
         {{0, u64(0)}, {1, v8::Null::get()}, {2, ident(id(2))}, {3, amount(1)}},
         0,
         "builtin.TypeError invalid benefactorID type"},
        {17, {{0, amount(0)}, {1, ident(id(2))}}, 0, "builtin.TypeError invalid tokenID type"},
        {28,
         {{0, amount(0)}, {1, text("k")}, {2, bytes("v")}},
         0,
         "builtin.TypeError invalid token type"},
        {24, {{0, text("k")}, {1, text("v")}}, 0, "builtin.TypeError invalid val type"},
        {26, {{0, bytes("k")}}, 0, "builtin.TypeError invalid key type"},
        {31, {{0, u64(5)}, {1, text("k")}}, 1, "builtin.AssetError invalid key"},
        {3, {{0, u64(0)}, {1, amount(101)}}, 0, "builtin.AssetError insufficient balance"},
    };
    for (const auto& c : cases) {
        // Each row gets a fresh fixture, so the balance always starts at 100 and no row depends on
        // the one before.
        Assets a;
        auto out = a.exec(c.code, c.in, c.level);
        ASSERT_FALSE(out) << int(c.code);
        EXPECT_EQ(out.error(), c.expected) << int(c.code);
        // A refusal must leave the holdings as they were.
        EXPECT_EQ(a.balance(id(1)), BigInt(100)) << int(c.code);
    }
    // An unknown code is refused even without an engine.
    auto bare = v8::NewRuntime(1);
    TestContext ctx;
    v8::Callargs none;
    EXPECT_EQ(bare.ExecuteAssetMethod(ctx, v8::MemoryAsset(id(9)), 8, none, nullptr, 0, id(1))
                  .error()
                  ->error,
              "invalid asset method");
    // The same call with a known code gets past the method check and only then fails for want of
    // an engine.
    EXPECT_EQ(bare.ExecuteAssetMethod(ctx, v8::MemoryAsset(id(9)), 16, none, nullptr, 0, id(1))
                  .error()
                  ->error,
              "missing asset engine");
}

TEST(AssetMethods, WritesAndReads) {
    Assets a;
    // Without a benefactor the operator's own tokens move.
    ASSERT_TRUE(a.exec(1, {{0, u64(0)}, {2, ident(id(2))}, {3, amount(30)}}));
    // The 30 units leave the operator's 100 and arrive at id(2), so the total stays the same.
    EXPECT_EQ(a.balance(id(1)), BigInt(70));
    EXPECT_EQ(a.balance(id(2)), BigInt(30));
    // Level 1 is enough for a read, while the transfer above needs level 0; the refusal table
    // shows it rejected at level 1.
    auto bal = a.exec(17, {{0, u64(0)}, {1, ident(id(2))}}, 1);
    ASSERT_TRUE(bal);
    EXPECT_EQ(bal->get(0)->as_u256()->Value(), rt::U256(30));
    // These codes take no arguments. The circulating supply is still 100 after the transfer, since
    // moving units creates none.
    struct Read {
        uint8_t code;
        std::string expected;
    } reads[] = {{16, "TOK"}, {20, "200"}, {21, "1000"}, {22, "100"}};
    for (const Read& r : reads) {
        auto out = a.exec(r.code, {}, 1);
        ASSERT_TRUE(out) << int(r.code);
        const v8::Register& v = *out->get(0);
        // The reads answer with different types, a string, a u64 or a u256, so each is turned into
        // text before the comparison.
        const std::string got = v.as_string() ? std::string(v.as_string()->Value())
                                : v.as_u64()  ? std::to_string(v.as_u64()->Value())
                                              : v.as_u256()->Value().decimal();
        EXPECT_EQ(got, r.expected) << int(r.code);
    }
    EXPECT_EQ(a.exec(18, {}, 1)->get(0)->as_identifier()->Value(), id(1));
    // Metadata: set, then read back; the static and dynamic tables are apart.
    ASSERT_TRUE(a.exec(25, {{0, text("k")}, {1, bytes("dyn")}}));
    auto got = a.exec(27, {{0, text("k")}}, 1);
    ASSERT_TRUE(got);
    // The value stored above, "dyn", is three bytes long.
    EXPECT_EQ(got->get(0)->as_bytes()->Value().size(), 3u);
    // Code 26 looks in the other table, so the key just written through code 25 is not found
    // there.
    EXPECT_FALSE(a.exec(26, {{0, text("k")}}, 1));
}

TEST(AssetMethods, MintMetadataShapes) {
    // Both mappings have string keys and differ only in their value type, so the refusal of the
    // second can only come from its values being u64 instead of bytes.
    auto to_bytes =
        std::make_shared<v8::datatypes::MappingType>(P::String, v8::datatypes::primitive(P::Bytes));
    auto to_u64 =
        std::make_shared<v8::datatypes::MappingType>(P::String, v8::datatypes::primitive(P::U64));
    auto good = std::make_shared<v8::MemoryMapping>(to_bytes);
    ASSERT_FALSE(good->SetKey(text("a"), bytes("1")));
    auto bad = std::make_shared<v8::MemoryMapping>(to_u64);
    ASSERT_FALSE(bad->SetKey(text("a"), u64(1)));
    Assets a;
    EXPECT_TRUE(a.exec(2, {{0, u64(0)}, {1, ident(id(3))}, {2, amount(5)}}));
    // The refused mint must not credit anything. The balance checked at the end is 5 from the mint
    // without metadata plus 5 from the one with byte values; 15 would mean that the refused one
    // had been booked as well.
    EXPECT_EQ(a.exec(2, {{0, u64(0)}, {1, ident(id(3))}, {2, amount(5)}, {3, bad}}).error(),
              "builtin.TypeError invalid metadata type");
    ASSERT_TRUE(a.exec(2, {{0, u64(0)}, {1, ident(id(3))}, {2, amount(5)}, {3, good}}));
    EXPECT_EQ(a.balance(id(3)), BigInt(10));
}

} // namespace v083_state_builtins_test
} // namespace
} // namespace v083_state_test
