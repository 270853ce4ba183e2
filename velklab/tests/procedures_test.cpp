// Memory keys typed as strings, participants by name, caller constraints as JSON.
#include <gtest/gtest.h>

#include "fake_request.h"
#include "velklab/src/cmd_procs/procedures.h"
#include "velklab/src/exec_env.h"

namespace velklab {
namespace {

using namespace velklab::testing;

TEST(LabProcedures, StripKey) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"String(\"abc\")", "abc"},         {"String(\"\")", ""},
        {"String(\"a", "String(\"a"},       {"String(a)", "String(a)"},
        {"string(\"a\")", "string(\"a\")"}, {"x", "x"},
        {"String(\"a\"b\")", "a\"b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strip_key(c.in), c.out) << c.in;
    }
}

TEST(LabProcedures, ParticipantNames) {
    auto journal = std::make_shared<Journal>();
    ExecutionEnvironment env("main", std::make_unique<FakeRequest>(journal), nullptr,
                             std::make_unique<NoOpStorage>());
    ulvo::protocol::Identifier al;
    al.bytes.fill(0xa1);
    ulvo::protocol::Identifier other;
    other.bytes.fill(0x0f);
    env.cache_add_user("al", al);
    env.cache_add_logic("L", {}, {});
    EXPECT_EQ(participant_name(env, al, std::nullopt), "al");
    EXPECT_EQ(participant_name(env, other, std::string("x")), other.to_string());
    EXPECT_EQ(participant_name(env, std::nullopt, std::string("x")), "x");
    EXPECT_EQ(participant_name(env, std::nullopt, std::nullopt), std::nullopt);
    ASSERT_TRUE(env.cache_add_sender("al"));
    EXPECT_EQ(participant_name(env, al, std::nullopt), "al");
}

TEST(LabProcedures, CallerConstraintJson) {
    EXPECT_EQ(caller_constraint_json({CallerConstraint::Any{}}).to_compact(), R"({"kind":"any"})");
    EXPECT_EQ(caller_constraint_json({CallerConstraint::Set{{"b", "a"}}}).to_compact(),
              R"({"kind":"set","set":["b","a"]})");
    EXPECT_EQ(caller_constraint_json({CallerConstraint::Set{}}).to_compact(),
              R"({"kind":"set","set":[]})");
}

} // namespace
} // namespace velklab
