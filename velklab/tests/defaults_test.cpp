// Defaults, whole lists and single logics against a scripted engine.
#include <gtest/gtest.h>

#include "lab_text.h"
#include "session_fixture.h"
#include "velklab/src/cmd_procs/defaults.h"
#include "velklab/src/exec_env.h"

namespace velklab {
namespace {

using namespace velklab::testing;
namespace proto = ulvo::protocol;
using M = proto::HttpMethod;

const std::string kOk = R"({"status":"success"})";
const std::string kFailed = R"({"status":"failure","message":"no"})";

TEST(LabDefaults, FuelAndSender) {
    Session s;
    proto::Identifier al;
    al.bytes.fill(1);
    s.env.cache_add_user("al", al);
    s.journal->answers = {kFailed, kOk, std::string(R"({"status":"success","data":{"fuel":9}})"),
                          kFailed, kOk, kOk};
    EXPECT_EQ(set_default_fuel(s.env, 100)->get_if<SetDefaultFuel>()->context.fuel, 100u);
    EXPECT_EQ(set_default_fuel(s.env, 7)->display(),
              "default " + G + "basefuel" + Z + " is set to " + G + "7" + Z);
    EXPECT_EQ(get_default_fuel(s.env)->display(),
              "default " + G + "basefuel" + Z + " is set to " + G + "9" + Z);
    auto refused = set_default_sender(s.env, "al");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->get_if<SetDefaultSender>()->context.sender, "al");
    EXPECT_EQ(s.env.kind("al"), Kind::Users);
    ASSERT_TRUE(set_default_sender(s.env, "al"));
    EXPECT_EQ(s.env.kind("al"), Kind::Sender);
    ASSERT_TRUE(wipe_default_sender(s.env));
    EXPECT_EQ(s.env.kind("al"), Kind::Users);
    std::vector<Sent> expected{
        {"/defaults/fuel", M::Post, R"({"fuel":100})", kEnv},
        {"/defaults/fuel", M::Post, R"({"fuel":7})", kEnv},
        {"/defaults/fuel", M::Get, "", kEnv},
        {"/defaults/sender", M::Post, R"({"username":"al"})", kEnv},
        {"/defaults/sender", M::Post, R"({"username":"al"})", kEnv},
        {"/defaults/sender", M::Delete, "", kEnv},
    };
    EXPECT_EQ(s.journal->sent, expected);
}

TEST(LabDefaults, SenderTheCacheDoesNotKnow) {
    Session s;
    s.journal->answers = {kOk, kOk};
    auto r = set_default_sender(s.env, "ghost");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), red("User 'ghost' not found"));
    // no cached sender: the engine's wipe still shows
    EXPECT_EQ(wipe_default_sender(s.env)->display(), "default " + G + "sender" + Z + " is unset");
}

TEST(LabDefaults, WholeListsAndSingleLogics) {
    Session s;
    s.env.cache_add_user("al", {});
    s.env.cache_add_logic("Coin", {}, {});
    s.journal->answers = {kFailed, kOk, kOk, kOk, kOk, kOk, kFailed};
    EXPECT_EQ(wipe_users(s.env)->display(), red("Failed to wipe all users"));
    EXPECT_EQ(s.env.kind("al"), Kind::Users);
    EXPECT_EQ(wipe_users(s.env)->display(), green("All Users Wiped !!!"));
    EXPECT_EQ(s.env.kind("al"), std::nullopt);
    // the engine confirms but the cache held no user
    EXPECT_EQ(wipe_users(s.env).error().display(), red("No users found to delete"));
    EXPECT_EQ(wipe_logics_details(s.env, "Coin")->display(), green("Logic Wiped!"));
    EXPECT_EQ(s.env.kind("Coin"), std::nullopt);
    EXPECT_EQ(wipe_logics_details(s.env, "Coin").error().display(), red("Logic 'Coin' not found"));
    EXPECT_EQ(wipe_logics(s.env).error().display(), red("No logics found to delete"));
    EXPECT_EQ(get_logics_details(s.env, "Coin")->display(), red("error: no"));
    EXPECT_EQ(get_logics_details(s.env, "a?b").error().display(),
              red("invalid name for a request path: a?b"));
    EXPECT_EQ(wipe_logics_details(s.env, "a#b").error().display(),
              red("invalid name for a request path: a#b"));
    std::vector<Sent> expected{
        {"/users", M::Delete, "", kEnv},       {"/users", M::Delete, "", kEnv},
        {"/users", M::Delete, "", kEnv},       {"/logics/Coin", M::Delete, "", kEnv},
        {"/logics/Coin", M::Delete, "", kEnv}, {"/logics", M::Delete, "", kEnv},
        {"/logics/Coin", M::Get, "", kEnv},
    };
    EXPECT_EQ(s.journal->sent, expected);
}

} // namespace
} // namespace velklab
