// Requests through the session: headers, bodies, failures and the plain listings.
#include <gtest/gtest.h>

#include "lab_text.h"
#include "session_fixture.h"
#include "velklab/src/exec_env.h"

namespace velklab {
namespace {

using namespace velklab::testing;
namespace proto = ulvo::protocol;
using velk::support::JsonValue;

TEST(LabRequests, HeadersAndBodies) {
    Session s;
    s.journal->answers = {std::string("a"), std::string("b")};
    EXPECT_EQ(s.env.make_request("/users", std::nullopt, proto::HttpMethod::Get, false).value(),
              "a");
    JsonValue::Object body;
    body.emplace("name", JsonValue(std::string("x y")));
    body.emplace("fuel",
                 JsonValue(velk::support::JsonNumber{velk::support::JsonNumber::Kind::U64, 5}));
    body.emplace("caller", JsonValue(JsonValue::Object{{"kind", JsonValue(std::string("any"))}}));
    EXPECT_EQ(s.env.make_request("/logics", JsonValue(body), proto::HttpMethod::Post, true).value(),
              "b");
    ASSERT_EQ(s.journal->sent.size(), 2u);
    EXPECT_EQ(s.journal->sent[0], (Sent{"/users", proto::HttpMethod::Get, "", {}}));
    EXPECT_EQ(s.journal->sent[1], (Sent{"/logics",
                                        proto::HttpMethod::Post,
                                        R"({"caller":{"kind":"any"},"fuel":5,"name":"x y"})",
                                        {{"X-Fennik-Environment", "main"}}}));
}

TEST(LabRequests, TransportFailure) {
    Session s;
    s.journal->answers = {tl::unexpected(proto::RequestError{"unknown endpoint: /x"})};
    auto r = s.env.make_request("/x", std::nullopt, proto::HttpMethod::Delete, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), red("HTTP error: Request failed: unknown endpoint: /x"));
}

TEST(LabRequests, Listings) {
    Session s;
    s.journal->answers = {
        std::string(R"({"status":"success","data":{"environments":["dev","main"]}})"),
        std::string(R"({"status":"success","data":{}})"),
        std::string(R"({"status":"success","data":{}})"),
        std::string(R"({"status":"success","data":{"username":"al","address":")" +
                    hexrep("01", 32) + R"("}})"),
        std::string("not json"),
    };
    auto envs = s.env.get_env_list();
    ASSERT_TRUE(envs);
    EXPECT_EQ(envs->get_if<GetEnvList>()->context.env_name, "main");
    EXPECT_EQ(envs->display(), " dev\n main" + G + "*" + Z);
    auto logics = s.env.get_logics();
    ASSERT_TRUE(logics);
    EXPECT_EQ(logics->display(), red("no logics compiled"));
    EXPECT_EQ(s.env.get_users()->display(), red("no users registered"));
    auto sender = s.env.get_default_sender();
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->display(), "default " + G + "sender" + Z + " is set to " + G + "al" + Z);
    auto broken = s.env.get_logics();
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind(), LabErrorKind::DeserializationError);

    const proto::Headers env{{"X-Fennik-Environment", "main"}};
    std::vector<Sent> expected{
        {"/environments", proto::HttpMethod::Get, "", {}},
        {"/logics", proto::HttpMethod::Get, "", env},
        {"/users", proto::HttpMethod::Get, "", env},
        {"/defaults/sender", proto::HttpMethod::Get, "", env},
        {"/logics", proto::HttpMethod::Get, "", env},
    };
    EXPECT_EQ(s.journal->sent, expected);
    EXPECT_TRUE(s.env.cache().empty());
}

} // namespace
} // namespace velklab
