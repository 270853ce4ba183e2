#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ulvo/runtime/tests/entry/run040_call.h"

namespace run040_test {
namespace {

namespace v040 = ulvo::runtime::v040;

// A logic "Store" whose one call site "Ok" does nothing.
v040::BytecodeArtifact store() {
    v040::BytecodeArtifact a;
    a.Directory.Name = "Store";
    a.Directory.Callsites["Ok"] = 0;
    a.Elements.push_back(
        std::make_shared<v040::ArtifactElement>(v040_test::callable("Ok", 0, {}, {{0x00, {}}})));
    return a;
}

Call call_of(std::vector<Ixn> ixns) {
    Call c;
    c.artifact = artifact_hex(store());
    c.ixns = hex(ixns);
    return c;
}

ScopeMap one_slot(const Bytes32& scope, uint8_t key, Bytes value) {
    return ScopeMap{{scope, {{filled(key), std::move(value)}}}};
}

TEST(Run040, EmptyInteractionListGivesAnEmptyListAndBothDrivesRoots) {
    const Out out = call_of({}).run();
    EXPECT_EQ(out.result, hex(std::vector<Result>{}));
    // Each drive makes its root scope on its disk.
    EXPECT_EQ(scopes(out.logic_state), (ScopeMap{{fixed_root(), {}}}));
    EXPECT_EQ(scopes(out.sender_state), (ScopeMap{{fixed_root(), {}}}));
}

TEST(Run040, ResultsCarryTheVersionNoEffortAndTheOutputs) {
    const Out out = call_of({ixn("Ok"), ixn("Ok")}).run();
    auto rs = results(out.result);
    ASSERT_EQ(rs.size(), 2u);
    for (const Result& r : rs) {
        EXPECT_EQ(r.version, "0.4.0");
        EXPECT_EQ(r.fuel, 0u);
        ASSERT_TRUE(r.out.has_value());
        EXPECT_FALSE(r.err.has_value());
        EXPECT_TRUE(r.events.empty());
    }
}

// The states as the tool sends them (a disk keyed by the owner) come back with what they held.
TEST(Run040, StatesKeepTheirScopesAndTheLogicNameIsNotRead) {
    Call c = call_of({ixn("Ok")});
    c.name = "anything at all";
    c.logic_state = hex(one_slot(filled(1), 7, {1, 2, 3}));
    c.sender_state = hex(one_slot(filled(2), 8, {4}));
    const Out out = c.run();
    ASSERT_EQ(results(out.result).size(), 1u);
    ScopeMap logic = one_slot(filled(1), 7, {1, 2, 3});
    logic[fixed_root()];
    ScopeMap sender = one_slot(filled(2), 8, {4});
    sender[fixed_root()];
    EXPECT_EQ(scopes(out.logic_state), logic);
    EXPECT_EQ(scopes(out.sender_state), sender);
}

// Externs land in the sender disk under identifiers made up for the call; an extern without a
// disk is bound but files nothing; of an extern's several scopes one remains.
TEST(Run040, ExternScopesAreFiledUnderNewIdentifiers) {
    Call c = call_of({ixn("Ok")});
    ScopeMap two = one_slot(filled(5), 1, {0x11});
    two[filled(6)][filled(2)] = {0x22};
    c.externs = hex(std::vector<Extern>{{"Empty", {}}, {"Two", zorn_of(two)}});
    const Out out = c.run();
    ASSERT_EQ(results(out.result).size(), 1u) << out.result;
    const ScopeMap sender = scopes(out.sender_state);
    ASSERT_EQ(sender.size(), 2u);
    ASSERT_TRUE(sender.contains(fixed_root()));
    for (const auto& [scope, slots] : sender) {
        if (scope == fixed_root()) {
            continue;
        }
        EXPECT_NE(scope, filled(5));
        EXPECT_NE(scope, filled(6));
        EXPECT_TRUE(slots == two.at(filled(5)) || slots == two.at(filled(6)));
    }
}

// Each failing step: its prefix, and both states handed back as they came (as copies).
TEST(Run040, FailuresCarryTheirPrefixAndKeepTheStates) {
    struct Case {
        const char* what;
        std::string Call::*arg;
        std::string text;
        const char* prefix;
    };
    const Case cases[] = {
        {"artifact not hex", &Call::artifact, "zz", "Artifact decode: "},
        {"artifact not a record", &Call::artifact, "0301", "Artifact create: "},
        {"empty artifact", &Call::artifact, "", "Artifact create: "},
        {"interactions not hex", &Call::ixns, "0", "Ixns decode: "},
        {"interactions not a list", &Call::ixns, "0301", "Ixns dezornize: "},
        {"sender odd", &Call::sender, "abc", "Invalid sender address: "},
        {"sender of 33 bytes", &Call::sender, std::string(66, 'a'), "Invalid sender address: "},
        {"logic state not hex", &Call::logic_state, "x1", "Logic state hex decoding error: "},
        {"logic state null", &Call::logic_state, "00", "Logic state dezornizing error: "},
        {"sender state not hex", &Call::sender_state, "0g", "Sender state hex decoding error: "},
        {"sender state a number", &Call::sender_state, "0301", "Sender state dezornizing error: "},
        {"externs not hex", &Call::externs, "q", "Extern logics decoding error: "},
        {"externs not a list", &Call::externs, "0301", "Extern logics dezornizing error: "},
        {"extern disk not a scope map", &Call::externs,
         hex(std::vector<Extern>{{"X", Bytes{0x03, 0x01}}}), "Extern disk dezornizing error: "},
    };
    for (const Case& k : cases) {
        Call c = call_of({ixn("Ok")});
        c.logic_state = hex(one_slot(filled(1), 1, {1}));
        c.sender_state = hex(one_slot(filled(2), 2, {2}));
        c.*k.arg = k.text;
        const Out out = c.run();
        EXPECT_TRUE(out.result.starts_with(k.prefix)) << k.what << ": " << out.result;
        EXPECT_GT(out.result.size(), std::string_view(k.prefix).size()) << k.what;
        EXPECT_EQ(out.logic_state, c.logic_state) << k.what;
        EXPECT_EQ(out.sender_state, c.sender_state) << k.what;
    }
}

TEST(Run040, SenderTextsUpTo64DigitsAreTaken) {
    for (const std::string& sender : {std::string("ab"), std::string(64, 'F'), std::string()}) {
        Call c = call_of({ixn("Ok")});
        c.sender = sender;
        ASSERT_EQ(results(c.run().result).size(), 1u) << sender;
    }
}

} // namespace
} // namespace run040_test
