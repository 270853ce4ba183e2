#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "support/hex.h"
#include "support/log/log.h"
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
    auto art = std::make_shared<artifact::Artifact>();
    art->version = v;
    art->name = std::move(name);
    art->kind = "logic";
    l.artifact = std::move(art);
    l.logic_id = id(1);
    l.disk = MemoryDisk::make(id(1));
    l.disk.set(id(1), id(3), zorn::Bytes{1, 2});
    return l;
}

const std::vector<ActorWithDisk> kActors{
    ActorWithDisk{id(2), artifact::AccessLevel::Write, MemoryDisk::make(id(2))}};

IxnWithHash ixn(std::string callsite) {
    Ixn i{IxnKind::Invoke, 1, 100000, 100000, std::move(callsite), {}};
    return IxnWithHash::from(i);
}

// A list's text is the hex of the list closed as a compound, whatever its items and their
// number, and whatever the buffers held before.
TEST(ExecuteRun, ListTextsAreTheListsClosed) {
    const auto closed = [](const std::vector<ExternLogic>& items) {
        auto buf = zorn::ZornWriteBuffer::with_capacity(64);
        buf.write_pack();
        buf.write_load();
        for (const ExternLogic& item : items) {
            item.write(buf);
        }
        buf.repack();
        return velk::support::to_hex(std::move(buf).output());
    };
    std::vector<std::vector<ExternLogic>> lists{
        {}, {{"one", {1, 2, 3}}}, {{"a", {}}, {"b", zorn::Bytes(300, 7)}, {"c", {9}}}};
    std::vector<ExternLogic> many;
    for (std::size_t i = 0; i < 200; ++i) {
        many.push_back(
            {std::string(i % 5, 'x'), zorn::Bytes(i % 17, static_cast<std::uint8_t>(i))});
    }
    lists.push_back(many);
    std::string kept(5000, '?');
    auto buf = zorn::ZornWriteBuffer::with_capacity(16);
    for (const auto& items : lists) {
        EXPECT_EQ(hex_list(items), closed(items)) << items.size();
        hex_list_into(kept, buf, items);
        EXPECT_EQ(kept, closed(items)) << items.size();
    }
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
}

std::vector<CallResult> read_results(const RunResult& r) {
    auto results = dezornize_results(*velk::support::from_hex(r.result));
    EXPECT_TRUE(results) << r.result;
    return results ? *results : std::vector<CallResult>{};
}

MemoryDisk state_disk(const std::string& text) {
    auto bytes = velk::support::from_hex(text);
    EXPECT_TRUE(bytes) << text;
    auto disk = zorn::dezornize<MemoryDisk>(bytes ? *bytes : zorn::Bytes{});
    EXPECT_TRUE(disk) << text;
    return disk ? *disk : MemoryDisk{};
}

Array32 run040_root() {
    Array32 r{};
    for (std::size_t i = 0; i < r.size(); ++i) {
        r[i] = static_cast<std::uint8_t>(i + 1);
    }
    return r;
}

// 0.4.0 logics go to Run040: one disk each way, in the form the tool reads and sends again.
TEST(ExecuteRun, OlderGenerationThroughRun040) {
    std::vector<LogicWithDisk> logics{logic(Version::V0_4_0, "A")};
    const std::vector<IxnWithHash> ixns{ixn("Nope"), ixn("Nope")};
    auto r = run(logics, kActors, ixns, std::nullopt, {});
    ASSERT_TRUE(r) << r.error();
    const std::vector<CallResult> results = read_results(*r);
    ASSERT_EQ(results.size(), 2u) << r->result;
    for (const CallResult& c : results) {
        EXPECT_EQ(c.version, Version::V0_4_0);
        EXPECT_EQ(c.fuel, 0u);
        EXPECT_TRUE(c.exception);
    }
    EXPECT_TRUE(r->asset_store.empty());
    // The logic's own slots sit under the fixed root beside what the disk held.
    MemoryDisk logic_disk = logics[0].disk;
    logic_disk.add(run040_root());
    MemoryDisk sender_disk = kActors[0].disk;
    sender_disk.add(run040_root());
    EXPECT_EQ(state_disk(r->logic_states), logic_disk);
    EXPECT_EQ(state_disk(r->actor_states), sender_disk);

    // Sent again as the logic's and the sender's disks, the states come back as they went.
    logics[0].disk = state_disk(r->logic_states);
    std::vector<ActorWithDisk> actors = kActors;
    actors[0].disk = state_disk(r->actor_states);
    auto again = run(logics, actors, ixns, std::nullopt, {});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->logic_states, r->logic_states);
    EXPECT_EQ(again->actor_states, r->actor_states);

    // A further logic is an extern: its slots are filed in the sender's disk for the call.
    logics.push_back(logic(Version::V0_8_0, "B"));
    auto with_extern = run(logics, kActors, ixns, std::nullopt, {});
    ASSERT_TRUE(with_extern);
    EXPECT_EQ(state_disk(with_extern->actor_states).owners().size(), 3u);
}

// A 0.3.2 state as Run032 returns it: the state driver's address, logic id and slots.
struct DriverState {
    Array32 address{};
    std::string logic_id;
    std::map<Array32, zorn::Bytes> data;

    zorn::Result<void> read_zorn(zorn::ZornBuffer& buf) {
        return zorn::read_record_into(buf, address, logic_id, data);
    }
};

DriverState driver_state(const std::string& text) {
    auto bytes = velk::support::from_hex(text);
    EXPECT_TRUE(bytes) << text;
    auto state = zorn::dezornize<DriverState>(bytes ? *bytes : zorn::Bytes{});
    EXPECT_TRUE(state) << text;
    return state ? *state : DriverState{};
}

// 0.3.2 logics go to Run032 with the slots of the logic and of the sender, each as a disk of
// its own owner; the states come back in the engine's state-driver form.
TEST(ExecuteRun, OlderGenerationThroughRun032) {
    const std::vector<LogicWithDisk> logics{logic(Version::V0_3_2, "A")};
    // Only the sender's own slots are its state, whatever else its disk holds.
    std::vector<ActorWithDisk> actors = kActors;
    actors[0].disk.set(id(2), id(4), zorn::Bytes{5});
    actors[0].disk.set(id(7), id(8), zorn::Bytes{9});
    auto r = run(logics, actors, {}, std::nullopt, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(read_results(*r).empty()) << r->result;
    EXPECT_TRUE(r->asset_store.empty());
    const DriverState logic_state = driver_state(r->logic_states);
    EXPECT_EQ(logic_state.address, id(1));
    EXPECT_EQ(logic_state.logic_id, "A");
    EXPECT_EQ(logic_state.data, (std::map<Array32, zorn::Bytes>{{id(3), {1, 2}}}));
    const DriverState sender_state = driver_state(r->actor_states);
    EXPECT_EQ(sender_state.address, id(2));
    EXPECT_EQ(sender_state.data, (std::map<Array32, zorn::Bytes>{{id(4), {5}}}));

    // A disk without the owner's slots is a fresh state under that owner.
    std::vector<LogicWithDisk> other = logics;
    other[0].disk = MemoryDisk::make(id(6));
    auto fresh = run(other, kActors, {}, std::nullopt, {});
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ(driver_state(fresh->logic_states).address, id(1));
    EXPECT_TRUE(driver_state(fresh->logic_states).data.empty());

    // The engine's refusal is the result text, with the states as they were sent.
    auto refused = run(logics, kActors, {ixn("Nope")}, std::nullopt, {});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result, "PerformCall error: callsite 'Nope' does not exist");
    EXPECT_EQ(state_disk(refused->logic_states), logics[0].disk);
    EXPECT_EQ(state_disk(refused->actor_states), kActors[0].disk);
}

// The messages the driver logs at trace level for one call, in order.
std::vector<std::string> logged_run(const std::vector<LogicWithDisk>& logics,
                                    const std::vector<IxnWithHash>& ixns) {
    auto log = velk::log::logger("ulvo_execute::run");
    auto ring = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    ring->set_pattern("%v");
    const auto sinks = log->sinks();
    const auto level = log->level();
    log->sinks() = {ring};
    log->set_level(spdlog::level::trace);
    auto r = run(logics, kActors, ixns, std::nullopt, {});
    log->set_level(level);
    log->sinks() = sinks;
    EXPECT_TRUE(r) << r.error();
    std::vector<std::string> lines = ring->last_formatted();
    for (std::string& l : lines) {
        l.pop_back();
    }
    return lines;
}

// Every generation logs the texts it makes in one order, also those it does not send; the
// externs are the logics after the first, in order.
TEST(ExecuteRun, LogsEveryTextInOrder) {
    const std::vector<IxnWithHash> ixns{ixn("Get"), ixn("Put")};
    const std::string sender = velk::support::to_hex(id(2));
    for (Version v : {Version::V0_3_2, Version::V0_4_0, Version::V0_6_0, Version::V0_8_0}) {
        std::vector<LogicWithDisk> logics{logic(v, "A"), logic(Version::V0_3_2, "B"),
                                          logic(Version::V0_8_0, "C")};
        logics[2].disk = MemoryDisk::make(id(9));
        const std::vector<ExternLogic> externs{{"B", zorn::zornize(logics[1].disk)},
                                               {"C", zorn::zornize(logics[2].disk)}};
        const bool older = v == Version::V0_3_2 || v == Version::V0_4_0;
        std::vector<std::string> want{
            "Artifact: \"",  "IxnWithHash { kind: Invoke, fuel_price: 1, ",
            "Ixns: ",        "Sender: " + sender,
            "Logic name: A", "Logic state: ",
            "Sender stat: ", "Externs: " + hex_list(externs)};
        if (!older) {
            want.insert(want.end(), {"Asset store: no asset store",
                                     "Access policies: " +
                                         velk::support::to_hex(zorn::zornize(AccessControl{}))});
        }
        want.push_back("Running ULVO " + std::string(to_string(v)) + " commands A:[Get,Put] " +
                       "for sender " + sender);
        if (older) {
            want.insert(want.end(), {"Result: ", "Logic state: ", "Sender state: "});
        } else {
            want.insert(want.end(), {"Logics: ", "Actors: ", "Result: ", "Logic states: ",
                                     "Sender states: ", "Asset store: "});
        }
        const std::vector<std::string> got = logged_run(logics, ixns);
        ASSERT_EQ(got.size(), want.size()) << to_string(v);
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_TRUE(got[i].starts_with(want[i])) << to_string(v) << ": " << got[i];
        }
    }
    // With one logic the externs text is empty.
    const auto one = logged_run({logic(Version::V0_4_0, "A")}, ixns);
    EXPECT_NE(std::find(one.begin(), one.end(), "Externs: "), one.end());
}

class ExecuteRunEntry : public ::testing::TestWithParam<Version> {};

INSTANTIATE_TEST_SUITE_P(Generations, ExecuteRunEntry,
                         ::testing::Values(Version::V0_8_0, Version::V0_6_0));

TEST_P(ExecuteRunEntry, ThroughTheGenerationsEntryPoint) {
    const std::vector<LogicWithDisk> logics{logic(GetParam(), "A")};
    const std::vector<IxnWithHash> ixns{ixn("Nope"), ixn("Nope")};
    auto r = run(logics, kActors, ixns, std::nullopt, {});
    ASSERT_TRUE(r) << r.error();
    const std::vector<CallResult> results = read_results(*r);
    ASSERT_EQ(results.size(), 2u) << r->result;
    for (const CallResult& c : results) {
        EXPECT_EQ(c.version, Version::V0_6_0);
        ASSERT_TRUE(c.exception);
        EXPECT_EQ(c.exception->error, "callsite 'Nope' does not exist");
    }
    // The disks come back as they went, read from the hex as it came and with the tool's own
    // reader, in the form the tool writes them: each keeps the encoding it came in.
    ASSERT_TRUE(r->logic_bytes && r->actor_bytes);
    EXPECT_EQ(r->logic_states, "");
    EXPECT_EQ(r->actor_states, "");
    auto states = zorn::dezornize<std::vector<MemoryDisk>>(*r->logic_bytes);
    ASSERT_TRUE(states) << states.error().to_string();
    ASSERT_EQ(states->size(), 1u);
    EXPECT_EQ((*states)[0], logics[0].disk);
    EXPECT_TRUE((*states)[0].keeps_encoding());
    auto actors = zorn::dezornize<std::vector<MemoryDisk>>(*r->actor_bytes);
    ASSERT_TRUE(actors);
    EXPECT_EQ((*actors)[0], kActors[0].disk);
    EXPECT_TRUE((*actors)[0].keeps_encoding());
    // The bytes of a result still held stay as they are through a later call.
    const zorn::Bytes held = *r->logic_bytes;
    std::vector<LogicWithDisk> grown = logics;
    grown[0].disk.set(id(1), id(4), zorn::Bytes{3});
    auto later = run(grown, kActors, ixns, std::nullopt, {});
    ASSERT_TRUE(later && later->logic_bytes);
    EXPECT_EQ(*r->logic_bytes, held);
    EXPECT_NE(*later->logic_bytes, held);
    EXPECT_FALSE(r->asset_store.empty());

    // A library refusal arrives as the result text while the run itself succeeds.
    auto none = run(logics, kActors, {}, std::nullopt, {});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->result, "No interactions to run");
}

} // namespace
} // namespace ulvo::execute
