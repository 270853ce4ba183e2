// Storage-mutate policies: the opening checks, grant, get and wipe.

#include <gtest/gtest.h>

#include "ulvo/engine/tests/engine_fixture.h"

namespace ulvo::engine {
namespace {

using namespace testing;

const std::string kPath = "/access/storage_mutate";

// Builds the body of a grant request. Caller and origin are pasted in as raw JSON, so they must be
// complete objects; logic and participant are put in quotes without escaping. An empty participant
// leaves the field out, which is why the test of an empty participant writes its body by hand.
std::string grant(const std::string& logic, const std::string& caller, const std::string& origin,
                  const std::string& participant = "") {
    return "{\"logic\":\"" + logic + "\"" +
           (participant.empty() ? "" : ",\"participant\":\"" + participant + "\"") +
           ",\"caller\":" + caller + ",\"origin\":" + origin + "}";
}

// Adds the "target" that the answers carry: the address of the policy owner, or a default
// JsonValue when no owner was resolved. The answer has to be a JSON object, since the result of
// as_object() is dereferenced unchecked.
JsonValue with_target(JsonValue answer, const std::string& target) {
    (*answer.as_object())["target"] = target.empty() ? JsonValue() : JsonValue(target);
    return answer;
}

// Two users and two logics under known names, so that a test can put a name of the wrong sort in
// any role. SetUp configures no default sender; tests that need one call lab.sender.
struct Policies : ::testing::Test {
    Lab lab;
    std::string alice, bob, bank_addr;
    void SetUp() override {
        alice = lab.user("alice");
        bob = lab.user("bob");
        lab.logic("bank", manifest_with({{"Run", {}}}));
        lab.logic("shop", manifest_with({{"Run", {}}}));
        bank_addr = lab.env().logic("bank")->address().to_0x_string();
    }
    JsonValue ask(HttpMethod m, const std::string& body, const std::string& env = "main") {
        return lab.ask(m, kPath, body, env);
    }
};

TEST_F(Policies, OpeningFailuresInCheckOrder) {
    const std::string any = "{\"kind\":\"any\"}";
    // Several rows carry more than one fault to show which check comes first. The body "{" is
    // broken, yet the unknown environment is reported; the delete without a logic names an unknown
    // user, yet the empty body is reported. Columns count from 1: in the row with the missing
    // kind, column 27 is the closing brace of the caller's "{}".
    struct Case {
        HttpMethod method;
        std::string body;
        std::string env;
        std::string message;
    } cases[] = {
        {HttpMethod::Get, "{", "nowhere", "environment not found"},
        {HttpMethod::Get, "[1]", "main",
         "invalid JSON request: invalid type: integer `1`, expected a string at line 1 column 2"},
        {HttpMethod::Post, "[\"bank\"]", "main",
         "invalid JSON request: invalid length 1, expected struct GrantStorageMutateBody with 4 "
         "elements at line 1 column 8"},
        {HttpMethod::Post, "{\"logic\":\"bank\",\"caller\":{},\"origin\":{}}", "main",
         "invalid JSON request: missing field `kind` at line 1 column 27"},
        {HttpMethod::Get, "{\"logic\":1}", "main",
         "invalid JSON request: invalid type: integer `1`, expected a string at line 1 column 10"},
        {HttpMethod::Get, "{\"logic\":\"a\",\"logic\":\"b\"}", "main",
         "invalid JSON request: duplicate field `logic` at line 1 column 20"},
        {HttpMethod::Delete, "{\"participant\":\"nobody\"}", "main", "empty request body"},
        {HttpMethod::Get, "{}", "main", "sender not configured for environment"},
        {HttpMethod::Get, "{\"participant\":\"\"}", "main",
         "sender not configured for environment"},
        {HttpMethod::Post, grant("bank", any, any, "bank"), "main",
         "invalid user 'bank': access policies are owned by registered users, but 'bank' is a "
         "compiled logic"},
        {HttpMethod::Get, "{\"participant\":\"" + bank_addr + "\"}", "main",
         "invalid user '" + bank_addr + "': access policies are owned by registered users, but '" +
             bank_addr + "' is a compiled logic"},
        {HttpMethod::Delete, "{\"logic\":\"bank\",\"participant\":\"zed\"}", "main",
         "invalid user 'zed': not a registered user"},
    };
    for (const auto& c : cases) {
        // The target is empty in every row, because each request fails before an owner is settled.
        EXPECT_EQ(ask(c.method, c.body, c.env), with_target(error_answer(c.message), "")) << c.body;
    }
    EXPECT_TRUE(lab.env().access_policies.empty());
}

TEST_F(Policies, GrantChecksInOrder) {
    const std::string any = "{\"kind\":\"any\"}";
    auto set = [](const std::string& names) {
        return "{\"kind\":\"set\",\"set\":[" + names + "]}";
    };
    // In the first row both caller and origin are wrong, and the caller is reported. In the
    // second, "shop" passes and the check goes on to "bob", so every name in a set counts, not
    // just the first.
    struct Case {
        std::string body;
        std::string message;
    } cases[] = {
        {grant("bank", set("\"nobody\""), set("\"bank\"")),
         "unknown caller 'nobody': callers must be compiled logics"},
        {grant("bank", set("\"shop\",\"bob\""), any),
         "invalid caller 'bob': callers must be compiled logics, but 'bob' is a registered user"},
        {grant("bank", set("\"shop\""), set("\"nobody\"")),
         "unknown origin 'nobody': origins must be registered users"},
        {grant("bank", any, set("\"bob\",\"shop\"")),
         "invalid origin 'shop': origins must be registered users, but 'shop' is a compiled "
         "logic"},
        {grant("nowhere", any, any), "invalid logic 'nowhere'"},
    };
    // Needed to get past the sender check; from here on each answer carries alice as target.
    lab.sender("alice");
    for (const auto& c : cases) {
        EXPECT_EQ(ask(HttpMethod::Post, c.body), with_target(error_answer(c.message), alice))
            << c.body;
    }
    EXPECT_TRUE(lab.env().access_policies.empty());
}

TEST_F(Policies, GrantGetWipe) {
    lab.sender("alice");
    const JsonValue none = with_target(error_answer("no matching access policy found"), alice);
    // Without a logic the request lists policies, and an empty list is a success. With a logic it
    // asks for one policy, and finding none is an error.
    EXPECT_EQ(ask(HttpMethod::Get, "{}"), with_target(success_answer("[]"), alice));
    EXPECT_EQ(ask(HttpMethod::Get, "{\"logic\":\"bank\"}"), none);
    EXPECT_EQ(ask(HttpMethod::Get, "{\"logic\":\"nowhere\"}"),
              with_target(error_answer("invalid logic 'nowhere'"), alice));
    EXPECT_EQ(ask(HttpMethod::Delete, "{\"logic\":\"bank\"}"), none);

    // Kind "any" stores 0 and keeps its names unchecked; the resource keeps its text.
    const std::string body = grant("bank", "{\"kind\":\"any\",\"set\":[\"ghost\"]}",
                                   "{\"kind\":\"set\",\"set\":[\"bob\"]}");
    // The request's "set" comes back as "caller_set", under the origin constraint too, and the
    // kinds as numbers: 0 for any, 1 for set.
    const std::string policy =
        "{\"resource_type\":1,\"resource_id\":\"bank\",\"action_type\":1,\"caller_constraint\":"
        "{\"kind\":0,\"caller_set\":[\"ghost\"]},\"origin_constraint\":{\"kind\":1,\"caller_set\":"
        "[\"bob\"]}}";
    EXPECT_EQ(ask(HttpMethod::Post, body), with_target(success_answer(policy), alice));
    // The owner comes first and the logic second. The stored key uses addresses, although the
    // request named the logic as "bank".
    const auto key = PolicyKey{*Address::try_from(alice), *Address::try_from(bank_addr)};
    EXPECT_TRUE(lab.env().access_policies.contains(key));
    EXPECT_EQ(ask(HttpMethod::Post, body),
              with_target(error_answer("access policy already exists; wipe it before granting "
                                       "again"),
                          alice));
    EXPECT_EQ(ask(HttpMethod::Get, "{\"logic\":\"bank\"}"),
              with_target(success_answer(policy), alice));
    // Null fields count as absent, so this is the list form: the same policy text, now in
    // brackets.
    EXPECT_EQ(ask(HttpMethod::Get, "{\"logic\":null,\"participant\":null}"),
              with_target(success_answer("[" + policy + "]"), alice));
    // Another owner, named by hex, sees none of alice's.
    EXPECT_EQ(ask(HttpMethod::Get, "{\"participant\":\"" + bob + "\"}"),
              with_target(success_answer("[]"), bob));

    // The participant may be given by name; the target still shows the address.
    EXPECT_EQ(ask(HttpMethod::Delete, "{\"logic\":\"bank\",\"participant\":\"alice\"}"),
              with_target(success_answer("null"), alice));
    EXPECT_TRUE(lab.env().access_policies.empty());
    // The same body that was refused as a duplicate is accepted again after the wipe.
    EXPECT_EQ(ask(HttpMethod::Post, body), with_target(success_answer(policy), alice));
}

} // namespace
} // namespace ulvo::engine
