/*
 * Checks the JSON readers and writers of the protocol records in two ways: exact nesting limits
 * with the errors they give, and random edits of one sample text per reader. The samples share
 * quoted hex constants, and one seeded generator runs through the fuzz calls in turn. A mutated
 * text may be accepted or refused; the test only needs both outcomes to return normally.
 */
#include "ulvo/protocol/records.h"

#include <random>

#include <gtest/gtest.h>

namespace ulvo::protocol {
namespace {

// Balanced arrays, one inside the other: depth 3 gives [[[]]].
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ProtocolJson, NestingLimit) {
    // The envelope object takes one level; its data may nest 126 more.
    auto at = from_json<events::EventsResponse>(R"({"status":"s","data":)" + nested(126) + "}");
    // 126 arrays plus the envelope make 127 levels, which still pass the depth check; the failure
    // comes from the shape of the data, so the error text has to be compared to tell the cases
    // apart.
    ASSERT_FALSE(at);
    EXPECT_EQ(at.error().text, "data did not match any variant of untagged enum Data");
    // One more array makes 128 levels, and the depth error now comes before the mismatch.
    auto past = from_json<events::EventsResponse>(R"({"status":"s","data":)" + nested(127) + "}");
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().text, "recursion limit exceeded");
    // Skipped values take no depth.
    EXPECT_TRUE(from_json<events::EventsResponse>(R"({"status":"s","x":)" + nested(5000) + "}"));
}

// The quotes belong to the constants, so the samples splice them in as whole JSON strings.
const std::string kQuotedHash = "\"0x" + std::string(64, 'a') + "\"";
const std::string kQuotedLogic = "\"0x" + std::string(70, 'b') + "\"";

// One sample text per reader: written texts read back, and mutated texts never crash.
template <class T> void fuzz(const std::string& sample, std::mt19937& rng) {
    auto first = from_json<T>(sample);
    // A refused sample ends this fuzz call only; the calls after it in the test still run.
    ASSERT_TRUE(first) << sample << ": " << first.error().to_string();
    // Compares two written texts, so the sample need not be in the writer's own form and T needs
    // no equality operator.
    EXPECT_EQ(to_json(*first), to_json(*from_json<T>(to_json(*first))));
    const std::string alphabet = "{}[]\",:0x1-.e ntfa\\";
    for (int i = 0; i < 300; ++i) {
        std::string text = sample;
        const int edits = 1 + static_cast<int>(rng() % 4);
        // The emptiness check keeps the modulo below from dividing by zero after erasures.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0:
                text[at] = alphabet[rng() % alphabet.size()];
                break;
            case 1:
                // Removes one to three characters, fewer when the end of the text is nearer.
                text.erase(at, 1 + rng() % 3);
                break;
            default:
                text.insert(at, 1, alphabet[rng() % alphabet.size()]);
                break;
            }
        }
        auto got = from_json<T>(text);
        // An edited text that still parses can hold unusual values, so the writer is run on them
        // too.
        if (got) {
            (void)to_json(*got);
        }
    }
}

TEST(ProtocolJson, RandomInputsNeverCrash) {
    // With a fixed seed a failure repeats. Adding or moving a call below changes the edits made in
    // the calls after it.
    std::mt19937 rng(7);
    const std::string event = R"({"ixhash":)" + kQuotedHash + R"(,"address":null,"logicID":)" +
                              kQuotedLogic + R"(,"topics":[)" + kQuotedHash + R"(],"data":"0x01"})";
    fuzz<PrimitivesResponse>(
        R"({"status":"s","message":null,"data":{"version":"v","engines":{"A":"b"},"website":"w"}})",
        rng);
    fuzz<EnvironmentResponse>(R"({"status":"s","data":{"environments":["a"]}})", rng);
    fuzz<interaction::InteractionRequest>(
        R"({"name":"n","callsite":"c","calldata":"0x01","participants":[["a",null]],"fuel":1})",
        rng);
    fuzz<interaction::InteractionResponse>(
        R"({"status":"s","data":{"ixhash":)" + kQuotedHash +
            R"(,"result":{"ok":true,"fuel":1,"output":"0x","error":""}},"fuel":1,"events":[)" +
            event + "]}",
        rng);
    fuzz<events::EventsResponse>(R"({"status":"s","data":[)" + event + "]}", rng);
    fuzz<access_control::AccessControlResponse>(
        R"({"status":"s","data":[{"resource_type":1,"resource_id":"L","action_type":1,)"
        R"("caller_constraint":{"kind":1,"caller_set":["a"]},"origin_constraint":[0]}],)"
        R"("target":)" +
            kQuotedHash + "}",
        rng);
    fuzz<logic_storage::LogicStorageResponse>(R"({"status":"s","data":"0x1"})", rng);
    fuzz<accounts::AccountsResponse>(R"({"status":"s","data":{"kind":"user","name":"n"}})", rng);
    fuzz<users::UserResponse>(R"({"status":"s","data":{"a":)" + kQuotedHash + "}}", rng);
    fuzz<logics::LogicResponse>(R"({"status":"s","data":{"name":"L","ready":true,"edition":0,)"
                                R"("engine":"ULVO","logic_id":)" +
                                    kQuotedLogic + R"(,"address":)" + kQuotedHash +
                                    R"(,"manifest":)" + kQuotedHash +
                                    R"(,"callsites":{"r":{"ptr":1,"kind":"invoke","sign":""}}}})",
                                rng);
    fuzz<logic_manifest::CompileRequest>(
        R"({"name":"n","manifest":{"encoding":"ZORN","content":"0x00"}})", rng);
    fuzz<defaults::DefaultsResponse>(
        R"({"status":"s","data":{"username":"u","address":)" + kQuotedHash + "}}", rng);
}

} // namespace
} // namespace ulvo::protocol
