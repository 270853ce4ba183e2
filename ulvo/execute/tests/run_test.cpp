#include <gtest/gtest.h>

#include "support/hex.h"
#include "ulvo/execute/call_result.h"
#include "ulvo/execute/run.h"

namespace ulvo::execute {
namespace {

Array32 id(std::uint8_t b) {
    Array32 a{};
    a.fill(b);
    return a;
}

LogicWithDisk logic(Version v, std::string name) {
    LogicWithDisk l;
    l.artifact.version = v;
    l.artifact.name = std::move(name);
    l.artifact.kind = "logic";
    l.logic_id = id(1);
    l.disk = MemoryDisk::make(id(1));
    l.disk.data[id(1)][id(3)] = {1, 2};
    return l;
}

const std::vector<ActorWithDisk> kActors{
    ActorWithDisk{id(2), artifact::AccessLevel::Write, MemoryDisk::make(id(2))}};

IxnWithHash ixn(std::string callsite) {
    Ixn i{IxnKind::Invoke, 1, 100000, 100000, std::move(callsite), {}};
    return IxnWithHash::from(i);
}

TEST(ExecuteRun, Refusals) {
    const std::vector<IxnWithHash> ixns{ixn("Get")};
    EXPECT_EQ(run({}, kActors, ixns, std::nullopt, {}).error(), "no logics to execute");
    EXPECT_EQ(run({logic(Version::V0_8_0, "A")}, {}, ixns, std::nullopt, {}).error(),
              "no actors passed");
    EXPECT_EQ(run({logic(Version::V0_8_0, "A"), logic(Version::V0_5_0, "Old")}, kActors, ixns,
                  std::nullopt, {})
                  .error(),
              "ULVO v0.7.0 logic Old can't execute, upgrade to v0.7.0");
    for (Version v : {Version::V0_3_2, Version::V0_4_0}) {
        auto r = run({logic(v, "A")}, kActors, ixns, std::nullopt, {});
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(std::string(to_string(v))), std::string::npos) << r.error();
    }
}

class ExecuteRunEntry : public ::testing::TestWithParam<Version> {};

INSTANTIATE_TEST_SUITE_P(Generations, ExecuteRunEntry,
                         ::testing::Values(Version::V0_8_0, Version::V0_6_0));

TEST_P(ExecuteRunEntry, ThroughTheGenerationsEntryPoint) {
    const std::vector<LogicWithDisk> logics{logic(GetParam(), "A")};
    const std::vector<IxnWithHash> ixns{ixn("Nope"), ixn("Nope")};
    auto r = run(logics, kActors, ixns, std::nullopt, {});
    ASSERT_TRUE(r) << r.error();
    auto results = dezornize_results(*velk::support::from_hex(r->result));
    ASSERT_TRUE(results) << r->result;
    ASSERT_EQ(results->size(), 2u);
    for (const CallResult& c : *results) {
        EXPECT_EQ(c.version, Version::V0_6_0);
        ASSERT_TRUE(c.exception);
        EXPECT_EQ(c.exception->error, "callsite 'Nope' does not exist");
    }
    // The disks come back as they went, read with the tool's own reader.
    auto states =
        zorn::dezornize<std::vector<MemoryDisk>>(*velk::support::from_hex(r->logic_states));
    ASSERT_TRUE(states) << r->logic_states << ": " << states.error().to_string();
    ASSERT_EQ(states->size(), 1u);
    EXPECT_EQ((*states)[0], logics[0].disk);
    auto actors =
        zorn::dezornize<std::vector<MemoryDisk>>(*velk::support::from_hex(r->actor_states));
    ASSERT_TRUE(actors);
    EXPECT_EQ((*actors)[0], kActors[0].disk);
    EXPECT_FALSE(r->asset_store.empty());

    // A library refusal arrives as the result text while the run itself succeeds.
    auto none = run(logics, kActors, {}, std::nullopt, {});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->result, "No interactions to run");
}

} // namespace
} // namespace ulvo::execute
