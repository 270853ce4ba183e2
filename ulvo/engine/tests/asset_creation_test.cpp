/*
 * Tests the creation of an asset through Environment::execute: the descriptor built from the call
 * data, the error for each kind of bad parameter, and the order of the checks. The fixture
 * supplies a valid parameter set, and the tests drop, replace or add entries before passing it to
 * create. A fake run stands in for the runtime and records its calls, which lets a test prove that
 * none was made.
 */
#include <gtest/gtest.h>

#include "ulvo/engine/tests/fixture.h"

namespace ulvo::engine {
namespace {

using namespace testing;
using execute::IxnKind;

// The C++ type of the argument decides the encoding, so the callers spell it out, as in
// std::uint64_t{2} or std::string("TOK").
zorn::Bytes z(const auto& v) {
    return zorn::zornize(v);
}

struct AssetCreationTest : ::testing::Test {
    Environment env;
    FakeRun fake;

    void SetUp() override {
        register_user(env, "alice", addr(1));
        env.set_default_sender("alice");
        // Only "token" has an asset manifest; "plain" takes the default kind. Both start
        // undeployed, which the tests rely on when they check the flag after a refusal.
        add_logic(env, "token", logic_id(6, 0x01),
                  manifest_with({{"Ping", {}}}, manifest::ManifestKind::Asset), false);
        add_logic(env, "plain", logic_id(7), manifest_with({{"Ping", {}}}), false);
    }

    // A complete set that creation accepts. It is static so that the captureless lambdas in the
    // tests can call it.
    static std::vector<std::pair<std::string, zorn::Bytes>> params() {
        Array32 manager{};
        manager.fill(0x33);
        return {{"decimals", z(std::uint64_t{2})},
                {"enable_events", z(true)},
                {"manager", z(manager)},
                {"max_supply", z(zorn::U256(1000))},
                {"symbol", z(std::string("TOK"))}};
    }

    // Targets the logic's own address and leaves the callsite name empty. Without a sender the
    // request falls back on the default, alice. The logic must exist, as the lookup is
    // dereferenced at once.
    Expected<std::string> create(std::vector<std::pair<std::string, zorn::Bytes>> entries,
                                 std::string name = "token",
                                 std::optional<std::string> sender = std::nullopt) {
        const Array32 target = env.logic(name)->address().bytes;
        return env.execute(IxnKind::CreateAsset, request(name, "", doc(std::move(entries)), sender),
                           target, fake.fn());
    }
};

TEST_F(AssetCreationTest, CreatesTheDescriptorWithoutTheRuntime) {
    auto got = create(params());
    ASSERT_TRUE(got) << got.error();
    auto results = call_results(*got);
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 1u);
    const auto& r = (*results)[0];
    EXPECT_EQ(r.version, Version::V0_6_0);
    EXPECT_EQ(r.fuel, 0u);
    EXPECT_FALSE(r.output || r.exception);
    // std::get also checks the event version: it throws if the result holds another alternative.
    EXPECT_TRUE(std::get<std::vector<execute::UlvoEvent050>>(r.events).empty());
    EXPECT_TRUE(fake.calls.empty());

    const Logic& token = *env.logic("token");
    EXPECT_TRUE(token.deployed);
    // Fields that are not set below, such as the circulating supply and the metadata, must keep
    // the values make() gives them.
    AssetDescriptor want = AssetDescriptor::make(addr(6).bytes);
    want.symbol = "TOK";
    want.decimals = 2;
    want.manager.fill(0x33);
    // The creator is no parameter; it comes from the sender, here alice with addr(1).
    want.creator = addr(1).bytes;
    want.max_supply = zorn::U256(1000);
    want.enable_events = true;
    EXPECT_EQ(*token.asset_descriptor, want);
    EXPECT_EQ(create(params()).error(), "asset already created");
}

TEST_F(AssetCreationTest, Failures) {
    auto with = [](std::string key, zorn::Bytes value) {
        auto p = params();
        for (auto& [k, v] : p) {
            if (k == key) {
                v = std::move(value);
            }
        }
        return p;
    };
    auto without = [](std::string key) {
        auto p = params();
        std::erase_if(p, [&](const auto& e) { return e.first == key; });
        return p;
    };
    // Appends the extra key at the end of the list, yet "a_extra" is reported before the bad
    // decimals: the order of the keys decides, not the order of insertion.
    auto plus = [](std::vector<std::pair<std::string, zorn::Bytes>> p, std::string key) {
        p.emplace_back(std::move(key), z(true));
        return p;
    };
    // An empty set lacks everything and reports the symbol, so that is the first of the missing
    // fields to be checked. A decimals value of 256 decodes as a number but exceeds the limit.
    struct Case {
        std::vector<std::pair<std::string, zorn::Bytes>> entries;
        std::string error;
    } cases[] = {
        {{}, "missing symbol definition"},
        {without("decimals"), "missing decimals definition"},
        {with("decimals", z(std::uint64_t{256})), "too many decimals"},
        {without("manager"), "missing manager definition"},
        {without("max_supply"), "missing max_supply definition"},
        {without("enable_events"), "missing enable_events definition"},
        {with("decimals", z(std::string("2"))), "could not decode asset symbol"},
        {with("symbol", z(true)), "could not decode asset symbol"},
        {with("manager", z(zorn::Bytes(31))), "could not decode asset manager"},
        {with("max_supply", z(true)), "could not decode max_supply symbol"},
        {with("enable_events", z(std::uint64_t{1})), "could not decode enable_events symbol"},
        // Keys in ascending order: the extra key before "decimals" is met first...
        {plus(with("decimals", z(true)), "a_extra"), "unknown asset descriptor parameter a_extra"},
        // ...and the decimals limit is checked only after every entry.
        {plus(with("decimals", z(std::uint64_t{300})), "zz"),
         "unknown asset descriptor parameter zz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(create(c.entries).error(), c.error);
        EXPECT_FALSE(env.logic("token")->deployed) << c.error;
        // A refused creation must leave the descriptor as it was. The rows share one environment,
        // so a leftover from one would disturb the next.
        EXPECT_EQ(*env.logic("token")->asset_descriptor, AssetDescriptor::make(addr(6).bytes));
    }
    // 255 is the largest value accepted, one below the refused 256. This creation succeeds and
    // deploys the logic, so it has to come last.
    EXPECT_TRUE(create(with("decimals", z(std::uint64_t{255}))));
}

TEST_F(AssetCreationTest, SenderBeforeCallData) {
    InteractionRequest r = request("token", "", doc({}), "carol");
    // The request now has two faults, an unknown sender and bytes that do not decode to a
    // document. The sender is reported first; once it is corrected, the same bytes give the
    // decoding error.
    r.calldata.bytes = {0x03};
    EXPECT_EQ(env.execute(IxnKind::CreateAsset, r, addr(6).bytes, fake.fn()).error(),
              "invalid user 'carol': not a registered user or a compiled logic");
    r.sender = "alice";
    EXPECT_EQ(env.execute(IxnKind::CreateAsset, r, addr(6).bytes, fake.fn()).error(),
              "could not decode asset description into zorn document");
}

// A logic of kind logic is deployed by its own routine, never by an asset creation.
TEST_F(AssetCreationTest, RefusedOnALogicOfKindLogic) {
    EXPECT_EQ(create(params(), "plain").error(), "invalid callsite kind: create_asset");
    EXPECT_FALSE(env.logic("plain")->deployed);
    // A logic of this kind has no descriptor, and the refusal must not create one.
    EXPECT_FALSE(env.logic("plain")->asset_descriptor);
}

} // namespace
} // namespace ulvo::engine
