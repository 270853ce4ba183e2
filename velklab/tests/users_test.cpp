// The user procedures against a scripted engine: requests, answers and the name cache.
#include <gtest/gtest.h>

#include "lab_text.h"
#include "session_fixture.h"
#include "velklab/src/exec_env.h"

namespace velklab {
namespace {

using namespace velklab::testing;
namespace proto = ulvo::protocol;

// The name is pasted into the JSON without escaping, so it must not contain a quote or a
// backslash.
std::string user_answer(const std::string& name, const char* byte) {
    return R"({"status":"success","data":{"username":")" + name + R"(","address":")" +
           hexrep(byte, 32) + R"("}})";
}

TEST(LabUsers, RegisterFillsTheCacheFromTheAnswer) {
    Session s;
    s.env.cache_add_logic("al", {}, {}); // a logic of the name does not stop it
    // The scripted answers are used up in order, one for each request that is sent.
    s.journal->answers = {user_answer("al", "0a"), user_answer("bo", "0b")};
    auto first = s.env.register_user("al", "");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->display(),
              "user " + green("al") + " registered with address: " + green(hexrep("0a", 32)));
    EXPECT_EQ(s.env.kind("al"), Kind::Users);
    // The engine answers "bo" to a request for "bob", which separates the two names: the context
    // keeps the typed one, while the cache takes the one from the answer.
    auto second = s.env.register_user("bob", "0x0b");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->get_if<RegisterUser>()->context.username, "bob");
    EXPECT_EQ(s.env.kind("bo"), Kind::Users); // the answer's name, not the typed one
    EXPECT_EQ(s.env.kind("bob"), std::nullopt);
    // The bodies are compared as exact text. An empty address leaves the field out, and a given
    // one is passed on as typed.
    std::vector<Sent> expected{
        {"/users", proto::HttpMethod::Post, R"({"username":"al"})", kEnv},
        {"/users", proto::HttpMethod::Post, R"({"address":"0x0b","username":"bob"})", kEnv},
    };
    EXPECT_EQ(s.journal->sent, expected);

    auto again = s.env.register_user("al", "");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(), red("user already exists: al"));
    // Making "bo" a sender does not free the name, so registering it is still refused.
    ASSERT_TRUE(s.env.cache_add_sender("bo"));
    EXPECT_EQ(s.env.register_user("bo", "").error().kind(), LabErrorKind::UserAlreadyExists);
    // Both refusals come from the cache alone, so the count of requests stays at two.
    EXPECT_EQ(s.journal->sent.size(), 2u);
}

TEST(LabUsers, RegisterFailuresLeaveTheCache) {
    Session s;
    // Two answers serve three calls, so the last call finds none and ends as an HttpError.
    s.journal->answers = {std::string(R"({"status":"failure","message":"taken"})"),
                          std::string("<html>")};
    auto failed = s.env.register_user("al", "");
    // A failure reported by the engine is a normal result with red text. Only an unreadable body
    // or a failed request makes the call itself an error.
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->display(), red("error: taken"));
    auto broken = s.env.register_user("al", "");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind(), LabErrorKind::DeserializationError);
    auto down = s.env.register_user("al", "");
    EXPECT_EQ(down.error().kind(), LabErrorKind::HttpError);
    EXPECT_TRUE(s.env.cache().empty());
}

TEST(LabUsers, WipeAndDetails) {
    Session s;
    s.env.cache_add_user("al", {});
    // The four answers serve, in order, the refused wipe, the successful one, the wipe of "zed"
    // and the details query.
    s.journal->answers = {std::string(R"({"status":"failure"})"),
                          std::string(R"({"status":"success"})"),
                          std::string(R"({"status":"success"})"), user_answer("a/b", "01")};
    auto refused = s.env.wipe_users_details("al");
    ASSERT_TRUE(refused);
    // The answer carries no message, so a fixed text is shown. The cache entry stays because the
    // engine did not confirm the removal.
    EXPECT_EQ(refused->display(), red("Failed to wipe user"));
    EXPECT_EQ(s.env.kind("al"), Kind::Users);
    auto wiped = s.env.wipe_users_details("al");
    ASSERT_TRUE(wiped);
    EXPECT_EQ(wiped->display(), green("al") + " user Wiped!");
    EXPECT_EQ(s.env.kind("al"), std::nullopt);
    // the engine removed a user the cache never held
    auto stray = s.env.wipe_users_details("zed");
    ASSERT_FALSE(stray);
    EXPECT_EQ(stray.error().display(), red("User 'zed' not found"));
    auto details = s.env.get_users_details("a/b");
    ASSERT_TRUE(details);
    EXPECT_EQ(details->display(), green("a/b") + " [" + hexrep("01", 32) + "]");
    // The wipe of "zed" was sent although the cache did not know the name, so the cache is
    // consulted only after the answer. The slash in "a/b" goes into the path unescaped.
    std::vector<Sent> expected{
        {"/users/al", proto::HttpMethod::Delete, "", kEnv},
        {"/users/al", proto::HttpMethod::Delete, "", kEnv},
        {"/users/zed", proto::HttpMethod::Delete, "", kEnv},
        {"/users/a/b", proto::HttpMethod::Get, "", kEnv},
    };
    EXPECT_EQ(s.journal->sent, expected);
}

TEST(LabUsers, NamesThatWouldLeaveThePathAreRefused) {
    Session s;
    // In a URL, a question mark or hash ends the path, so deleting "a?b" would address "/users/a".
    // This user is cached to show that it stays untouched.
    s.env.cache_add_user("a", {});
    for (const char* name : {"a?b", "a#b", "?", "#"}) {
        auto wipe = s.env.wipe_users_details(name);
        ASSERT_FALSE(wipe) << name;
        EXPECT_EQ(wipe.error().display(),
                  red(std::string("invalid name for a request path: ") + name));
        EXPECT_FALSE(s.env.get_users_details(name));
        // Nor can such a user be registered, which could then never be shown, used or wiped.
        auto reg = s.env.register_user(name, "");
        ASSERT_FALSE(reg) << name;
        EXPECT_EQ(reg.error().display(), wipe.error().display());
        EXPECT_EQ(s.env.kind(name), std::nullopt);
    }
    // The names are checked before anything is sent, for all three procedures.
    EXPECT_TRUE(s.journal->sent.empty());
    EXPECT_EQ(s.env.kind("a"), Kind::Users);
}

TEST(LabUsers, QueryValues) {
    // Characters that would split or end a query value are escaped, and so is the percent sign,
    // since a bare one could be read as the start of an escape. Space and slash pass unchanged.
    struct Case {
        std::string in, out;
    } cases[] = {{"plain", "plain"}, {"a&b=c", "a%26b%3Dc"}, {"50%", "50%25"},
                 {"?#", "%3F%23"},   {"a b/c", "a b/c"},     {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(query_value(c.in), c.out) << c.in;
    }
}

} // namespace
} // namespace velklab
