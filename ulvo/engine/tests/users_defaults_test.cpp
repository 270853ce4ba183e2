// The users and defaults endpoints: failure tables in check order, answers as parsed JSON.

#include <gtest/gtest.h>

#include "ulvo/engine/tests/engine_fixture.h"

namespace ulvo::engine {
namespace {

using namespace testing;

const std::string kAddr = "0x" + std::string(64, 'a');

// Rows carry several faults at once, and the message shows which check wins. The third row has an
// empty username, an unknown environment and a one-byte address, yet the answer is the parse
// error, so the body is decoded before the username or the environment is looked at. Column 31
// there is the closing quote of the address value.
TEST(Users, RegisterFailuresInCheckOrder) {
    Lab lab;
    // The last row needs this name to be in use, and it is the one user that the closing count
    // expects.
    lab.user("taken");
    struct Case {
        std::string body;
        std::string env;
        std::string message;
    } cases[] = {
        {"", "nowhere", "empty request body"},
        {"  ", "nowhere", "invalid JSON request: EOF while parsing a value at line 1 column 2"},
        {"{\"username\":\"\",\"address\":\"0x12\"}", "nowhere",
         "invalid JSON request: invalid identifier '0x12': expected 32 bytes, got 1 at line 1 "
         "column 31"},
        {"{\"username\":\"\"}", "nowhere", "missing username"},
        {"{\"username\":\"x\"}", "nowhere", "environment not found"},
        {"{\"username\":\"taken\"}", "main", "user already exists"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lab.ask(HttpMethod::Post, "/users", c.body, c.env), error_answer(c.message))
            << c.body;
    }
    EXPECT_EQ(lab.env().users.size(), 1u);
}

TEST(Users, RegisterListShowRemove) {
    Lab lab;
    const std::string random = lab.user("alice");
    EXPECT_EQ(random.size(), 66u);
    EXPECT_EQ(lab.env().accounts.at(*Address::try_from(random)).kind, AccountKind::User);
    // A given address in upper case is stored and answered in lower case.
    const std::string given = "0X" + std::string(64, 'B');
    const std::string lower = "0x" + std::string(64, 'b');
    EXPECT_EQ(lab.post("/users", "{\"username\":\"bob\",\"address\":\"" + given + "\"}"),
              success_answer("{\"username\":\"bob\",\"address\":\"" + lower + "\"}"));
    // A user may share a logic's name.
    lab.logic("carol", manifest_with({{"Run", {}}}));
    lab.user("carol");

    const JsonValue all =
        success_answer("{\"alice\":\"" + random + "\",\"bob\":\"" + lower + "\",\"carol\":\"" +
                       lab.env().users.at("carol").to_0x_string() + "\"}");
    EXPECT_EQ(lab.get("/users"), all);
    const JsonValue bob = success_answer("{\"username\":\"bob\",\"address\":\"" + lower + "\"}");
    // A user is found by name, by address with the prefix and by the bare 64 digits; the answer is
    // the same for the three forms.
    for (const std::string& key : {std::string("bob"), lower, lower.substr(2)}) {
        EXPECT_EQ(lab.get("/users/" + key), bob) << key;
    }
    // No match (upper-case digits included) answers the listing.
    EXPECT_EQ(lab.get("/users/" + std::string(64, 'B')), all);
    EXPECT_EQ(lab.get("/users/nobody"), all);

    // Removal goes by name alone: the address that GET resolved to bob is not accepted here.
    EXPECT_EQ(lab.del("/users/" + lower), error_answer("user not found"));
    lab.sender("bob");
    EXPECT_EQ(lab.del("/users/bob/ignored"), success_answer("null"));
    // Removing one user leaves default_sender as it was, so the name now points at nobody and the
    // sender endpoint answers as if none were set.
    EXPECT_EQ(lab.env().default_sender, "bob");
    EXPECT_EQ(lab.get("/defaults/sender"), error_answer("sender not configured for environment"));
    // The account outlives the user.
    EXPECT_TRUE(lab.env().accounts.contains(*Address::try_from(lower)));
    // A valid default sender is set first so that the check below can tell that removing the whole
    // list also resets default_sender, unlike the single removal above.
    lab.sender("alice");
    EXPECT_EQ(lab.del("/users"), success_answer("null"));
    EXPECT_TRUE(lab.env().users.empty());
    EXPECT_EQ(lab.env().default_sender, "");
    EXPECT_EQ(lab.get("/users"), success_answer("{}"));
}

// Registering at an address that has an account never replaces the account.
TEST(Users, RegisterKeepsExistingAccounts) {
    Lab lab;
    lab.user("alice", kAddr);
    const Address a = *Address::try_from(kAddr);
    // The stored entry is a marker: had the second registration built a new account at this
    // address, it would be gone.
    lab.env().accounts.at(a).storage["k"] = "v";
    lab.user("alias", kAddr);
    EXPECT_EQ(lab.env().accounts.at(a).storage.at("k"), "v");
    EXPECT_EQ(lab.env().users.at("alias"), a);

    lab.logic("bank", manifest_with({{"Run", {}}}));
    const Address logic = lab.env().logic("bank")->address();
    // A full copy, not a reference, so the comparison after the refused request covers the
    // accounts as they were before it.
    const auto accounts = lab.env().accounts;
    EXPECT_EQ(
        lab.post("/users", "{\"username\":\"eve\",\"address\":\"" + logic.to_0x_string() + "\"}"),
        error_answer("account " + logic.to_0x_string() + " already exists"));
    EXPECT_EQ(lab.env().accounts, accounts);
    EXPECT_FALSE(lab.env().users.contains("eve"));
}

// The environment is looked up before the path. A path with no segment or too many after /defaults
// answers "empty request body" even when a body was sent, as the POST to /defaults/a/b shows; an
// unknown name, "Fuel" with a capital included, answers "not implemented".
TEST(Defaults, FailureTables) {
    Lab lab;
    // Alice exists, so the row that sends her name under the key "user" fails for the missing
    // field and not for an unknown user.
    lab.user("alice");
    struct Case {
        HttpMethod method;
        std::string path;
        std::string body;
        std::string env;
        std::string message;
    } cases[] = {
        {HttpMethod::Get, "/defaults", "", "nowhere", "environment not found"},
        {HttpMethod::Get, "/defaults", "", "main", "empty request body"},
        {HttpMethod::Get, "/defaults/fuel/x", "", "main", "empty request body"},
        {HttpMethod::Get, "/defaults/Fuel", "", "main", "not implemented"},
        {HttpMethod::Get, "/defaults/sender", "", "main", "sender not configured for environment"},
        {HttpMethod::Post, "/defaults", "{}", "nowhere", "environment not found"},
        {HttpMethod::Post, "/defaults/a/b", "{}", "main", "empty request body"},
        {HttpMethod::Post, "/defaults/volume", "{}", "main", "not implemented"},
        {HttpMethod::Post, "/defaults/fuel", "{\"fuel\":-1}", "main",
         "invalid JSON request: invalid value: integer `-1`, expected u64 at line 1 column 10"},
        {HttpMethod::Post, "/defaults/fuel", "{\"fuel\":1.5}", "main",
         "invalid JSON request: invalid type: floating point `1.5`, expected u64 at line 1 "
         "column 11"},
        {HttpMethod::Post, "/defaults/fuel", "{\"fuel\":\"5\"}", "main",
         "invalid JSON request: invalid type: string \"5\", expected u64 at line 1 column 11"},
        {HttpMethod::Post, "/defaults/sender", "{\"user\":\"alice\"}", "main",
         "invalid JSON request: missing field `username` at line 1 column 16"},
        {HttpMethod::Post, "/defaults/sender", "{\"username\":\"\"}", "main",
         "sender not configured for environment"},
        {HttpMethod::Post, "/defaults/sender", "{\"username\":\"bob\"}", "main", "user not found"},
        {HttpMethod::Delete, "/defaults", "", "nowhere", "environment not found"},
        {HttpMethod::Delete, "/defaults", "", "main", "empty request body"},
        {HttpMethod::Delete, "/defaults/fuel", "", "main", "not implemented"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lab.ask(c.method, c.path, c.body, c.env), error_answer(c.message))
            << c.path << " " << c.body;
    }
    // 100000 is the fuel a new environment starts with; the refused values -1, 1.5 and "5" must
    // not have changed it.
    EXPECT_EQ(lab.env().default_fuel, 100000u);
    EXPECT_EQ(lab.env().default_sender, "");
}

TEST(Defaults, ReadSetClear) {
    Lab lab;
    const std::string alice = lab.user("alice");
    EXPECT_EQ(lab.get("/defaults/fuel"), success_answer("{\"fuel\":100000}"));
    EXPECT_EQ(lab.post("/defaults/fuel", "{\"fuel\":0}"), success_answer("{\"fuel\":0}"));
    // 18446744073709551615 is 2^64 - 1, the largest u64. It has to come back digit for digit;
    // passing through a double would turn it into 18446744073709551616.
    EXPECT_EQ(lab.post("/defaults/fuel", "{\"fuel\":18446744073709551615}"),
              success_answer("{\"fuel\":18446744073709551615}"));
    EXPECT_EQ(lab.get("/defaults/fuel"), success_answer("{\"fuel\":18446744073709551615}"));

    const JsonValue sender =
        success_answer("{\"username\":\"alice\",\"address\":\"" + alice + "\"}");
    EXPECT_EQ(lab.post("/defaults/sender", "{\"username\":\"alice\"}"), sender);
    EXPECT_EQ(lab.get("/defaults/sender"), sender);
    const JsonValue cleared =
        success_answer("{\"username\":\"\",\"address\":\"0x" + std::string(64, '0') + "\"}");
    // Clearing answers with an empty name and an address of zeros, and a second clear gives the
    // same answer, so the call can be repeated. Reading afterwards is an error, not that
    // placeholder.
    EXPECT_EQ(lab.del("/defaults/sender"), cleared);
    EXPECT_EQ(lab.del("/defaults/sender"), cleared);
    EXPECT_EQ(lab.get("/defaults/sender"), error_answer("sender not configured for environment"));
}

} // namespace
} // namespace ulvo::engine
