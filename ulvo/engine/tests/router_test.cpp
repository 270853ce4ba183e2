// The engine's router, its environment lookup, the root and environments answers, the
// LabRequest slots and the environment lock.

#include <gtest/gtest.h>

#include "ulvo/engine/tests/engine_fixture.h"

namespace ulvo::engine {
namespace {

using namespace testing;

TEST(Router, EveryKindAndMethodReachesItsHandlerOrIsRefused) {
    Lab lab;
    // Each route's answer when nothing is set up: the handler's first failure, the listing,
    // or the request error.
    const std::string no_body = "request error: invalid method";
    struct Case {
        HttpMethod method;
        const char* path;
        std::string expected;
    } cases[] = {
        {HttpMethod::Get, "/accounts/zz", "invalid hex: Invalid character 'z' at position 0"},
        {HttpMethod::Post, "/accounts/0x01", no_body},
        {HttpMethod::Delete, "/accounts/0x01", no_body},
        {HttpMethod::Get, "/defaults/fuel", "success"},
        {HttpMethod::Post, "/defaults/fuel",
         "invalid JSON request: EOF while parsing a value at "
         "line 1 column 0"},
        {HttpMethod::Delete, "/defaults/fuel", "not implemented"},
        {HttpMethod::Get, "/events", "success"},
        {HttpMethod::Post, "/events", no_body},
        {HttpMethod::Delete, "/events", no_body},
        {HttpMethod::Get, "/interact/x", no_body},
        {HttpMethod::Post, "/interact/logic/invoke",
         "invalid JSON request: EOF while parsing a value at line 1 column 0"},
        {HttpMethod::Delete, "/interact/logic/invoke", no_body},
        {HttpMethod::Get, "/logics", "success"},
        {HttpMethod::Get, "/logics/bank", "success"},
        {HttpMethod::Get, "/logics/bank/manifest",
         "invalid logics request: has to be in form "
         "<logic_name>/manifest/<encoding>"},
        {HttpMethod::Post, "/logics",
         "invalid JSON request: EOF while parsing a value at line 1 "
         "column 0"},
        {HttpMethod::Delete, "/logics/bank", "logic not found"},
        {HttpMethod::Get, "/users/a/b", "too many arguments"},
        {HttpMethod::Post, "/users", "empty request body"},
        {HttpMethod::Delete, "/users/bob", "user not found"},
        {HttpMethod::Get, "/access/storage_mutate", "sender not configured for environment"},
        {HttpMethod::Post, "/access/storage_mutate",
         "invalid JSON request: missing field `logic` at line 1 column 2"},
        {HttpMethod::Delete, "/access/storage_mutate", "empty request body"},
        {HttpMethod::Get, "/nowhere", "request error: unknown endpoint: /nowhere"},
    };
    // The access routes get an empty JSON object and the others get no body. That is why the Post
    // on access complains of a missing field at column 2, while the other Posts meet the end of
    // input at column 0. The Delete on access treats the empty object as an empty body.
    for (const auto& c : cases) {
        const std::string body = std::string(c.path).starts_with("/access") ? "{}" : "";
        const std::string got = lab.raw(c.method, c.path, body);
        // Refusals of the request itself come back as plain text, not as a JSON answer, so they
        // are compared before parse() is called.
        if (got.starts_with("request error: ")) {
            EXPECT_EQ(got, c.expected) << c.path;
            continue;
        }
        const JsonValue answer = parse(got);
        const std::string status = text_of(member(answer, "status"));
        // A success row checks the status alone. Reading "/logics/bank" succeeds even though no
        // such logic exists, while deleting it is an error.
        if (c.expected == "success") {
            EXPECT_EQ(status, "success") << c.path << " " << got;
        } else {
            EXPECT_EQ(status, "error") << c.path;
            EXPECT_EQ(text_of(member(answer, "message")), c.expected) << c.path;
        }
    }
    // The access routes read the body for a Get too.
    EXPECT_EQ(text_of(member(lab.get("/access/storage_mutate", "{"), "message")),
              "invalid JSON request: EOF while parsing an object at line 1 column 1");
}

TEST(Router, RootAnswersTheEnginesToEveryMethodInExactForm) {
    Lab lab;
    const std::string expected = "{\"status\":\"success\",\"message\":null,\"data\":{\"version\":"
                                 "\"0.8.3\",\"engines\":{\"ULVO\":\"[v0.8.3]\"},\"website\":\"" +
                                 std::string(kWebsite) + "\"}}";
    // The body is junk and the environment name is empty, yet the answer does not change, so the
    // root must be answered before either is looked at. Slashes and a query string around an empty
    // path still lead to the root. The whole text is compared, which fixes the order of the keys
    // and the spacing too.
    for (auto m : {HttpMethod::Get, HttpMethod::Post, HttpMethod::Delete}) {
        for (const char* path : {"", "/", "///", "local/?x=1"}) {
            EXPECT_EQ(lab.raw(m, path, "junk", ""), expected) << path;
        }
    }
}

TEST(Router, EnvironmentHeaderIsExactAndEnvironmentsAreFixed) {
    Lab lab;
    // A missing header and an unknown environment name give the same answer.
    const JsonValue missing = error_answer("environment not found");
    EXPECT_EQ(lab.ask(HttpMethod::Get, "/events", "", ""), missing);
    EXPECT_EQ(lab.ask(HttpMethod::Get, "/events", "", "other"), missing);
    // The header name is matched by exact case: in lower case it counts as missing, although the
    // environment it names exists.
    protocol::Headers lower{{"x-fennik-environment", "main"}};
    auto r = lab.engine.make_request("/events", HttpMethod::Get, "", lower);
    ASSERT_TRUE(r);
    EXPECT_EQ(parse(*r), missing);

    // The list of environments is answered with or without the header, since it belongs to no
    // single environment.
    EXPECT_EQ(lab.get("/environments"), success_answer("{\"environments\":[\"main\"]}"));
    EXPECT_EQ(lab.ask(HttpMethod::Get, "/environments", "", ""),
              success_answer("{\"environments\":[\"main\"]}"));
    for (auto m : {HttpMethod::Post, HttpMethod::Delete}) {
        EXPECT_EQ(lab.ask(m, "/environments/main", "{\"name\":\"x\"}"),
                  error_answer("not implemented"));
    }
    // The refused Post and Delete must not have changed the list.
    EXPECT_EQ(lab.get("/environments"), success_answer("{\"environments\":[\"main\"]}"));
    EXPECT_FALSE(lab.engine.wipe_environment("other"));
    // Wiping takes the environment itself away instead of emptying it, so later requests that name
    // it find nothing.
    EXPECT_TRUE(lab.engine.wipe_environment("main"));
    EXPECT_EQ(lab.get("/users"), missing);
}

TEST(Router, AccountsShapes) {
    Lab lab;
    const std::string a = lab.user("alice");
    const JsonValue invalid = error_answer(
        "invalid account request: has to be in form <account_address>/storage/<storage_key>/"
        "<number>");
    // Two shapes are valid: one part for the account, or four parts with "storage" as the second.
    // The paths here have none, two, three, four with a wrong word, and five.
    for (const char* path : {"/accounts", "/accounts/a/b", "/accounts/a/storage/k",
                             "/accounts/a/x/k/0", "/accounts/a/storage/k/0/1"}) {
        EXPECT_EQ(lab.get(path), invalid) << path;
    }
    // The name in the answer is the address, not "alice".
    EXPECT_EQ(lab.get("/accounts/" + a),
              success_answer("{\"kind\":\"user\",\"name\":\"" + a + "\"}"));
    // Every leading lower-case "0x" of account and logic id goes; the slot stays as sent.
    const std::string digits = a.substr(2);
    // 70 hex digits are 35 bytes, the full length of a LogicId.
    const std::string id(70, 'a');
    EXPECT_EQ(lab.get("/accounts/0x0x" + digits + "/storage/0x0x" + id + "/1"),
              error_answer("value not found"));
    // Two digits fewer make 34 bytes, which cannot be a LogicId. The answer then changes from a
    // missing value to a missing logic.
    EXPECT_EQ(lab.get("/accounts/" + digits + "/storage/" + id.substr(2) + "/1"),
              error_answer("logic not found"));
    // A single "0X" is not taken off with the lower-case prefixes, but the address reader accepts
    // it as its one prefix.
    EXPECT_EQ(lab.get("/accounts/0X" + digits + "/storage/" + id + "/1"),
              error_answer("value not found"));
    // With two upper-case prefixes the reader removes the first and meets the second as digits, so
    // its 'X' is at position 1.
    EXPECT_EQ(lab.get("/accounts/0X0X" + digits + "/storage/" + id + "/1"),
              error_answer("invalid hex: Invalid character 'X' at position 1"));
}

TEST(LabRequestSlots, MemorySnapshotRestoreAndClone) {
    Lab lab;
    lab.engine.set_memory("main", "k", "v");
    lab.engine.set_memory("main", "k", "w");
    EXPECT_EQ(lab.engine.memory_values("main"), (protocol::Memory{{"k", "w"}}));
    lab.engine.remove_memory("main", "k");
    EXPECT_TRUE(lab.engine.memory_values("main").empty());
    // Setting or removing memory in an unknown environment does nothing and does not create it;
    // reading gives an empty map.
    lab.engine.set_memory("nowhere", "k", "v");
    lab.engine.remove_memory("nowhere", "k");
    EXPECT_TRUE(lab.engine.memory_values("nowhere").empty());

    EXPECT_FALSE(lab.engine.snapshot_state("nowhere"));
    const std::vector<std::uint8_t> none;
    // The environment is looked up before the bytes are decoded, so empty bytes give this error
    // and not a decoding error.
    EXPECT_EQ(lab.engine.restore_state("nowhere", none).error(), "environment not found");

    const std::string a = lab.user("alice");
    lab.engine.set_memory("main", "m", "1");
    auto bytes = lab.engine.snapshot_state("main");
    ASSERT_TRUE(bytes);
    // A separate engine with its own environments, so alice and the memory entry can reach it
    // through the snapshot bytes alone.
    Engine other{lab.fake.fn()};
    auto restored = other.restore_state("main", *bytes);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_TRUE(*restored);
    EXPECT_EQ(parse(*other.make_request("/users/alice", HttpMethod::Get, "",
                                        {{"X-Fennik-Environment", "main"}})),
              success_answer("{\"username\":\"alice\",\"address\":\"" + a + "\"}"));
    EXPECT_EQ(other.memory_values("main"), (protocol::Memory{{"m", "1"}}));
    // A failed restore leaves the environment as it was.
    const std::vector<std::uint8_t> junk{0x01, 0x02};
    // Two bytes of junk fail to decode, and the user restored just before must still be there.
    EXPECT_FALSE(other.restore_state("main", junk));
    EXPECT_EQ(other.users("main")->size(), 1u);

    // A clone shares the environments both ways.
    auto clone = lab.engine.box_clone();
    // Bob is added after the clone was made, so a clone holding a copy of the environments would
    // not find him. The memory entry below goes the other way, from the clone to the first engine.
    lab.user("bob");
    auto seen =
        clone->make_request("/users/bob", HttpMethod::Get, "", {{"X-Fennik-Environment", "main"}});
    ASSERT_TRUE(seen);
    EXPECT_EQ(text_of(member(member(parse(*seen), "data"), "username")), "bob");
    clone->set_memory("main", "c", "d");
    EXPECT_EQ(lab.engine.memory_values("main").at("c"), "d");
}

TEST(EnvironmentLock, PoisonedByAThrowingWriter) {
    Lab lab;
    auto env = *lab.engine.environment("main");
    // The exception passes through with_write to the caller, and on its way the lock is marked as
    // poisoned. The mark stays on the shared environment, so requests made through the engine meet
    // it as well.
    EXPECT_THROW(env->with_write([](Environment&) -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_TRUE(env->poisoned());
    // Adding a logic answers the lock error; every other taker stops the tool.
    const auto m = manifest_with({{"Run", {}}});
    // The body carries a manifest in its encoded form as hex, so what the answer reports is the
    // lock and not the input.
    EXPECT_EQ(lab.post("/logics", Lab::add_body("x", "ZORN", velk::support::to_hex(m.zornize()))),
              error_answer("write lock error: poisoned lock: another task failed inside"));
    // gtest runs this statement in a child process, so the stop ends the child and the test itself
    // goes on.
    EXPECT_DEATH(lab.get("/users"), "poisoned lock");
}

TEST(EnvironmentLock, SecondGuardInOneThreadStops) {
    Lab lab;
    auto env = *lab.engine.environment("main");
    // Even a read inside a read stops, although two readers would not conflict. Code that holds a
    // guard must therefore not call anything that takes the lock again in the same thread.
    EXPECT_DEATH(
        env->with_read([&](const Environment&) { return env->with_read([](auto&) { return 0; }); }),
        "taken twice");
    // A write inside a read would otherwise wait for the guard that its own thread holds.
    EXPECT_DEATH(env->with_read([&](const Environment&) { return env->write(); }), "taken twice");
    // Guards taken one after the other are fine.
    env->with_read([](const Environment&) { return 0; });
    // Also shows that the read before it gave its guard back. The nested guards above were taken
    // in child processes and left nothing held here.
    env->with_write([](Environment&) { return 0; });
}

} // namespace
} // namespace ulvo::engine
