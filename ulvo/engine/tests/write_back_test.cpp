#include <gtest/gtest.h>

#include "ulvo/engine/tests/fixture.h"

namespace ulvo::engine {
namespace {

using namespace testing;
using execute::IxnKind;
using execute::RunResult;

Array32 slot(std::uint8_t fill) {
    Array32 s{};
    s.fill(fill);
    return s;
}

// A 0.3.2 state driver: its address, the logic id text and its slots.
std::string driver_hex(const Address& owner, std::map<Array32, zorn::Bytes> slots) {
    auto buf = zorn::ZornWriteBuffer::with_capacity(64);
    zorn::write_record(buf, owner.bytes, std::string("vault"), slots);
    return velk::support::to_hex(std::move(buf).output());
}

std::string storage_key(const Address& a, const LogicId& id, const Array32& s) {
    return a.to_string() + id.to_string() + velk::support::to_hex(s);
}

struct OldEngineTest : ::testing::Test {
    Environment env;
    FakeRun fake;

    void add(Version version) {
        register_user(env, "alice", addr(1));
        env.set_default_sender("alice");
        add_logic(env, "vault", logic_id(5),
                  manifest_with({{"Ping", {}}}, manifest::ManifestKind::Logic, version));
    }

    Expected<std::string> invoke() {
        return env.execute(IxnKind::Invoke, request("vault", "Ping", doc({})), addr(5).bytes,
                           fake.fn());
    }
};

// Two interactions in a row: what the first returns is what the second is sent, while the
// disks stay untouched.
TEST_F(OldEngineTest, StateSurvivesBetweenInteractions040) {
    add(Version::V0_4_0);
    const MemoryDisk logic_disk = disk_with(addr(0x11), 1, {0xaa});
    const MemoryDisk sender_disk = disk_with(addr(0x22), 2, {0xbb});
    fake.script.push_back(RunResult{results_hex(), hex_of(logic_disk), hex_of(sender_disk), ""});
    fake.script.push_back(RunResult{results_hex(), hex_of(logic_disk), hex_of(sender_disk), ""});
    ASSERT_TRUE(invoke());
    EXPECT_EQ(fake.calls[0].logics[0].disk, MemoryDisk::make(addr(5).bytes));
    EXPECT_EQ(env.logic("vault")->logic_state, hex_of(logic_disk));
    EXPECT_EQ(env.logic("vault")->sender_state, hex_of(sender_disk));
    EXPECT_TRUE(env.disks.empty());

    ASSERT_TRUE(env.update_storage("vault", Version::V0_4_0));
    EXPECT_EQ(env.accounts.at(addr(5)).storage.at(storage_key(addr(5), logic_id(5), slot(1))),
              "aa");

    ASSERT_TRUE(invoke());
    EXPECT_EQ(fake.calls[1].logics[0].disk, logic_disk);
    EXPECT_EQ(fake.calls[1].actors[0].disk, sender_disk);
    EXPECT_TRUE(env.disks.empty());
}

TEST_F(OldEngineTest, StateSurvivesBetweenInteractions032) {
    add(Version::V0_3_2);
    const std::string logic_state = driver_hex(addr(0x11), {{slot(1), {0xaa}}});
    const std::string sender_state = driver_hex(addr(1), {{slot(2), {}}});
    fake.script.push_back(RunResult{results_hex(), logic_state, sender_state, ""});
    fake.script.push_back(RunResult{results_hex(), logic_state, sender_state, ""});
    ASSERT_TRUE(invoke());
    ASSERT_TRUE(env.update_storage("vault", Version::V0_3_2));
    EXPECT_EQ(env.accounts.at(addr(5)).storage.at(storage_key(addr(5), logic_id(5), slot(1))),
              "aa");
    EXPECT_EQ(env.accounts.at(addr(1)).storage.at(storage_key(addr(1), logic_id(5), slot(2))), "");

    ASSERT_TRUE(invoke());
    EXPECT_EQ(fake.calls[1].logics[0].disk, disk_with(addr(0x11), 1, {0xaa}));
    EXPECT_EQ(fake.calls[1].actors[0].disk, disk_with(addr(1), 2, {}));
}

TEST_F(OldEngineTest, ExceptionKeepsTheOldState) {
    add(Version::V0_4_0);
    env.logic_mut("vault")->set_logic_state("keep");
    fake.script.push_back(tl::unexpected(std::string("unused")));
    // A stored state that does not decode stops the call before the bridge.
    EXPECT_EQ(invoke().error(), "Invalid character 'k' at position 0");
    EXPECT_TRUE(fake.calls.empty());
    env.logic_mut("vault")->set_logic_state("");
    const execute::CallException boom{"builtin.Revert", "boom", true, {}};
    fake.script.assign(1, RunResult{results_hex(boom), "00", "00", ""});
    EXPECT_EQ(*invoke(), results_hex(boom));
    EXPECT_EQ(env.logic("vault")->logic_state, "");
}

TEST(UpdateStorage, LaterEnginesChangeNothing) {
    for (Version v : {Version::V0_5_0, Version::V0_6_0, Version::V0_8_0}) {
        Environment env;
        add_logic(env, "vault", logic_id(5), manifest_with({})).set_logic_state("not hex");
        EXPECT_TRUE(env.update_storage("vault", v));
        EXPECT_TRUE(env.update_storage("absent", v));
        EXPECT_TRUE(env.accounts.at(addr(5)).storage.empty());
    }
}

TEST(UpdateStorage, Failures) {
    const std::string good = driver_hex(addr(1), {{slot(1), {1}}});
    struct Case {
        Version version;
        std::string logic_state;
        std::string sender_state;
        std::string error;
    } cases[] = {
        {Version::V0_4_0, "", "", "buffer end reached, not enough data"},
        {Version::V0_4_0, "abc", "", "Odd number of digits"},
        {Version::V0_4_0, "0x0f", "", "Invalid character 'x' at position 1"},
        {Version::V0_3_2, good, "zz", "Invalid character 'z' at position 0"},
        {Version::V0_3_2, good, "", "buffer end reached, not enough data"},
        {Version::V0_3_2, "0e0f", good, "buffer end reached, not enough data"},
    };
    for (const auto& c : cases) {
        Environment env;
        register_user(env, "alice", addr(1));
        env.set_default_sender("alice");
        Logic& l = add_logic(env, "vault", logic_id(5), manifest_with({}));
        l.set_logic_state(c.logic_state);
        l.set_sender_state(c.sender_state);
        EXPECT_EQ(env.update_storage("vault", c.version).error(), c.error) << c.logic_state;
        EXPECT_TRUE(env.accounts.at(addr(5)).storage.empty());
        EXPECT_TRUE(env.accounts.at(addr(1)).storage.empty());
    }
    Environment env;
    EXPECT_EQ(env.update_storage("vault", Version::V0_4_0).error(), "logic not found");
}

TEST(UpdateStorage, Version040KeysAndValues) {
    Environment env;
    Logic& l = add_logic(env, "vault", logic_id(5), manifest_with({}));
    // One slot under two scopes gives one key; an empty value is the empty text.
    MemoryDisk state;
    state.data[addr(0x11).bytes][slot(1)] = {0xab};
    state.data[addr(0x12).bytes][slot(1)] = {0xab};
    state.data[addr(0x12).bytes][slot(2)] = {};
    l.set_logic_state(hex_of(state));
    ASSERT_TRUE(env.update_storage("vault", Version::V0_4_0));
    const auto& storage = env.accounts.at(addr(5)).storage;
    ASSERT_EQ(storage.size(), 2u);
    const std::string key = storage_key(addr(5), logic_id(5), slot(1));
    EXPECT_EQ(key.size(), 200u);
    EXPECT_EQ(storage.at(key), "ab");
    EXPECT_EQ(storage.at(storage_key(addr(5), logic_id(5), slot(2))), "");
    // Without an account nothing is written, and that is no failure.
    env.clear_accounts();
    EXPECT_TRUE(env.update_storage("vault", Version::V0_4_0));
    EXPECT_TRUE(env.accounts.empty());
}

TEST(UpdateStorage, Version032SenderOnlyThroughTheDefaultSender) {
    Environment env;
    register_user(env, "alice", addr(1));
    Logic& l = add_logic(env, "vault", logic_id(5), manifest_with({}));
    l.set_logic_state(driver_hex(addr(9), {{slot(1), {1}}}));
    l.set_sender_state(driver_hex(addr(9), {{slot(2), {2}}}));
    ASSERT_TRUE(env.update_storage("vault", Version::V0_3_2));
    EXPECT_EQ(env.accounts.at(addr(5)).storage.size(), 1u);
    EXPECT_TRUE(env.accounts.at(addr(1)).storage.empty());
    env.set_default_sender("alice");
    ASSERT_TRUE(env.update_storage("vault", Version::V0_3_2));
    EXPECT_EQ(env.accounts.at(addr(1)).storage.at(storage_key(addr(1), logic_id(5), slot(2))),
              "02");
}

TEST(StateDriver, DocumentForm) {
    zorn::Document d =
        doc({{"_address", zorn::zornize(addr(1).bytes)},
             {"_logic_id", zorn::zornize(std::string("x"))},
             {"data", zorn::zornize(std::map<Array32, zorn::Bytes>{{slot(1), {5}}})}});
    auto s = StateDriver::try_from(d);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->address, addr(1).bytes);
    EXPECT_EQ(s->logic_id, "x");
    EXPECT_EQ(s->data.at(slot(1)), zorn::Bytes{5});
    for (const char* key : {"data", "_logic_id", "_address"}) {
        zorn::Document::Map m = d.entries();
        m.erase(key);
        EXPECT_EQ(StateDriver::try_from(zorn::Document(m)).error().to_string(),
                  std::string("missing field in document: ") + key);
    }
}

} // namespace
} // namespace ulvo::engine
