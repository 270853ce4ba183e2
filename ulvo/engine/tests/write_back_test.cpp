/*
 * Checks how the state of a logic and its senders travels between runs in versions 0.3.2 and
 * 0.4.0. A scripted FakeRun plays the runtime: execute takes the next scripted result, keeps the
 * returned state as hex text on the logic, and decodes that text into the disks sent with the next
 * call, which the tests read from fake.calls. update_storage is a separate step that decodes the
 * same text into the storage of the accounts. The helpers at the top build one set of slots in its
 * different forms, so that a text going in can be compared with what comes out.
 */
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

// The disk a sender of the engine is sent with the slots: a 0.3.2 sender's slots are under
// its address, a 0.4.0 sender's under the runtime's root.
MemoryDisk sender_disk(Version version, const Address& owner,
                       std::map<Array32, zorn::Bytes> slots) {
    MemoryDisk d;
    const Array32 own = version == Version::V0_3_2 ? owner.bytes : kSenderRoot040;
    d.add(own);
    for (const auto& [key, value] : slots) {
        d.set(own, key, value);
    }
    return d;
}

// What the runtime of the engine returns for a sender: a 0.4.0 disk also holds an extern's disk,
// which is not the sender's.
MemoryDisk returned_disk(Version version, const Address& owner,
                         std::map<Array32, zorn::Bytes> slots) {
    MemoryDisk d = sender_disk(version, owner, std::move(slots));
    if (version == Version::V0_4_0) {
        // The extra entry makes a leak visible: sender_disk does not have it, so a test that
        // expects sender_disk fails if the extern's scope is sent on with the sender's.
        d.set(addr(0x33).bytes, slot(9), zorn::Bytes{9});
    }
    return d;
}

// The same as the state text: a 0.3.2 driver, or the 0.4.0 disk.
std::string sender_state(Version version, const Address& owner,
                         std::map<Array32, zorn::Bytes> slots) {
    if (version == Version::V0_3_2) {
        return driver_hex(owner, std::move(slots));
    }
    return hex_of(returned_disk(version, owner, std::move(slots)));
}

// The parts are joined without a separator, and the scope a slot was stored under is not one of
// them. The last 64 characters are the slot's hex.
std::string storage_key(const Address& a, const LogicId& id, const Array32& s) {
    return a.to_string() + id.to_string() + velk::support::to_hex(s);
}

// GoogleTest builds a new fixture for each test, so env and fake start fresh there; a test that
// loops over versions has to call two_senders to get the same effect.
struct OldEngineTest : ::testing::Test {
    Environment env;
    FakeRun fake;

    void add(Version version) {
        register_user(env, "alice", addr(1));
        env.set_default_sender("alice");
        add_logic(env, "vault", logic_id(5),
                  manifest_with({{"Ping", {}}}, manifest::ManifestKind::Logic, version));
    }

    // A fresh environment of the logic on the engine, with bob beside alice.
    void two_senders(Version version) {
        // Replacing fake as well empties its script and recorded calls, so the indices into
        // fake.calls begin at 0 again for each version.
        env = Environment();
        fake = FakeRun();
        add(version);
        register_user(env, "bob", addr(2));
    }

    // The request names no sender, which makes alice the one who calls, through the default sender
    // set by add.
    Expected<std::string> invoke() {
        return env.execute(IxnKind::Invoke, request("vault", "Ping", doc({})), addr(5).bytes,
                           fake.fn());
    }
};

// Two interactions in a row: what the first returns is what the second is sent, the sender
// only its own scope of it, while the disks stay untouched.
TEST_F(OldEngineTest, StateSurvivesBetweenInteractions040) {
    add(Version::V0_4_0);
    // The logic's slots lie under addr(0x11), not under its own addr(5), to show that a logic's
    // disk is passed back as it is while the sender's is cut down to one scope.
    const MemoryDisk logic_disk = disk_with(addr(0x11), 1, {0xaa});
    const MemoryDisk returned = returned_disk(Version::V0_4_0, addr(1), {{slot(2), {0xbb}}});
    fake.script.push_back(RunResult{results_hex(), hex_of(logic_disk), hex_of(returned), ""});
    fake.script.push_back(RunResult{results_hex(), hex_of(logic_disk), hex_of(returned), ""});
    ASSERT_TRUE(invoke());
    EXPECT_EQ(fake.calls[0].logics[0].disk, MemoryDisk::make(addr(5).bytes));
    EXPECT_EQ(env.logic("vault")->logic_state, hex_of(logic_disk));
    // The text is kept as returned, extern scope included; the cut to the sender's scope happens
    // when the next disk is built.
    EXPECT_EQ(env.logic("vault")->sender_state, hex_of(returned));
    EXPECT_TRUE(env.disks.empty());

    ASSERT_TRUE(env.update_storage("vault", Version::V0_4_0));
    EXPECT_EQ(env.accounts.at(addr(5)).storage.at(storage_key(addr(5), logic_id(5), slot(1))),
              "aa");

    ASSERT_TRUE(invoke());
    EXPECT_EQ(fake.calls[1].logics[0].disk, logic_disk);
    EXPECT_EQ(fake.calls[1].actors[0].disk,
              sender_disk(Version::V0_4_0, addr(1), {{slot(2), {0xbb}}}));
    EXPECT_TRUE(env.disks.empty());
}

TEST_F(OldEngineTest, StateSurvivesBetweenInteractions032) {
    add(Version::V0_3_2);
    const std::string logic_state = driver_hex(addr(0x11), {{slot(1), {0xaa}}});
    // An empty value is a real entry: it is stored as the empty text below and is still in the
    // disk of the second call.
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
    // assign drops the leftover entry from above and scripts one result. Its states are "00", so
    // an exception that let them through would show up as a changed logic_state.
    fake.script.assign(1, RunResult{results_hex(boom), "00", "00", ""});
    EXPECT_EQ(*invoke(), results_hex(boom));
    EXPECT_EQ(env.logic("vault")->logic_state, "");
}

// "not hex" would be a decoding error and "absent" a missing logic in 0.4.0; success here shows
// that for these versions neither the text is decoded nor the name required to exist.
TEST(UpdateStorage, LaterEnginesChangeNothing) {
    for (Version v : {Version::V0_5_0, Version::V0_6_0, Version::V0_8_0}) {
        Environment env;
        add_logic(env, "vault", logic_id(5), manifest_with({})).set_logic_state("not hex");
        EXPECT_TRUE(env.update_storage("vault", v));
        EXPECT_TRUE(env.update_storage("absent", v));
        EXPECT_TRUE(env.accounts.at(addr(5)).storage.empty());
    }
}

// With good as the logic state, decoding gets as far as the sender state, so those rows test the
// second text. In the row with "zz" the logic's slot has decoded well, yet the storage at addr(5)
// must stay empty, so both texts have to be decoded before anything is written.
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
    // Both scopes hold the same value, so the result does not depend on which one is written last.
    // Three slots go in and two keys come out.
    state.set(addr(0x11).bytes, slot(1), zorn::Bytes{0xab});
    state.set(addr(0x12).bytes, slot(1), zorn::Bytes{0xab});
    state.set(addr(0x12).bytes, slot(2), {});
    l.set_logic_state(hex_of(state));
    ASSERT_TRUE(env.update_storage("vault", Version::V0_4_0));
    // A reference into the accounts: clear_accounts below ends its life, so the reads through it
    // have to come first.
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

// Each sender's slots go to that sender's account, whoever the default sender is, and replace
// what the account held of the logic before.
TEST(UpdateStorage, SenderSlotsGoToTheirOwnAccount) {
    for (Version version : {Version::V0_3_2, Version::V0_4_0}) {
        SCOPED_TRACE(static_cast<int>(version));
        Environment env;
        register_user(env, "alice", addr(1));
        register_user(env, "bob", addr(2));
        env.set_default_sender("alice");
        Logic& l = add_logic(env, "vault", logic_id(5), manifest_with({}));
        auto state = [&](const Address& owner, std::map<Array32, zorn::Bytes> slots) {
            return sender_state(version, owner, std::move(slots));
        };
        l.set_logic_state(state(addr(5), {{slot(1), {1}}}));
        // Filed under bob while alice is the default sender, so slots that followed the default
        // would end up in alice's account.
        l.set_sender_state(addr(2), state(addr(2), {{slot(2), {2}}, {slot(3), {3}}}));
        ASSERT_TRUE(env.update_storage("vault", version));
        EXPECT_TRUE(env.accounts.at(addr(1)).storage.empty());
        // This reference is read again after the second update, which therefore has to change the
        // account's storage in place rather than replace the account.
        const auto& bob = env.accounts.at(addr(2)).storage;
        EXPECT_EQ(bob.size(), 2u);
        EXPECT_EQ(bob.at(storage_key(addr(2), logic_id(5), slot(2))), "02");
        EXPECT_EQ(env.stored_slots(addr(2), logic_id(5)).size(), 2u);
        EXPECT_TRUE(env.stored_slots(addr(1), logic_id(5)).empty());

        // The new text lacks slot(2) and changes slot(3) from 3 to 4. Writing over the old entries
        // without removing them would leave a size of 2.
        env.logic_mut("vault")->set_sender_state(addr(2), state(addr(2), {{slot(3), {4}}}));
        ASSERT_TRUE(env.update_storage("vault", version));
        EXPECT_EQ(bob.size(), 1u);
        EXPECT_EQ(bob.at(storage_key(addr(2), logic_id(5), slot(3))), "04");
    }
}

// Two senders of one logic: each is sent only the state it was given back itself, across
// interactions and across a snapshot restore.
TEST_F(OldEngineTest, EachSenderGetsItsOwnState) {
    for (Version version : {Version::V0_3_2, Version::V0_4_0}) {
        SCOPED_TRACE(static_cast<int>(version));
        two_senders(version);
        auto state = [&](const Address& owner, std::uint8_t value) {
            return sender_state(version, owner, {{slot(2), {value}}});
        };
        auto sent = [&](const Address& owner, std::uint8_t value) {
            return sender_disk(version, owner, {{slot(2), {value}}});
        };
        const std::string logic_state = version == Version::V0_3_2
                                            ? driver_hex(addr(5), {})
                                            : hex_of(MemoryDisk::make(addr(5).bytes));
        auto by = [&](const char* who) {
            auto r = env.execute(IxnKind::Invoke, request("vault", "Ping", doc({}), who),
                                 addr(5).bytes, fake.fn());
            EXPECT_TRUE(r) << r.error();
            EXPECT_TRUE(env.update_storage("vault", version));
        };
        // The three results carry the values 3, 5 and 4, so a disk sent later tells which run it
        // came from.
        fake.script.push_back(RunResult{results_hex(), logic_state, state(addr(1), 3), ""});
        fake.script.push_back(RunResult{results_hex(), logic_state, state(addr(2), 5), ""});
        fake.script.push_back(RunResult{results_hex(), logic_state, state(addr(1), 4), ""});
        by("alice");
        by("bob");
        by("alice");
        EXPECT_EQ(fake.calls[1].actors[0].disk, env.disk(addr(2))) << "bob starts afresh";
        // Alice gets her 3 back although bob's 5 was returned in between; one shared sender state
        // would have given her bob's.
        EXPECT_EQ(fake.calls[2].actors[0].disk, sent(addr(1), 3));

        // fake is kept while env is replaced, so the calls after the restore are numbers 3 and 4,
        // and their disks, 5 for bob and 4 for alice, can come from nothing but the snapshot.
        Environment restored;
        ASSERT_TRUE(restored.restore_from_snapshot_bytes(env.to_snapshot_bytes()));
        env = std::move(restored);
        fake.script.push_back(RunResult{results_hex(), logic_state, state(addr(2), 6), ""});
        fake.script.push_back(RunResult{results_hex(), logic_state, state(addr(1), 5), ""});
        by("bob");
        by("alice");
        EXPECT_EQ(fake.calls[3].actors[0].disk, sent(addr(2), 5));
        EXPECT_EQ(fake.calls[4].actors[0].disk, sent(addr(1), 4));
    }
}

// A snapshot from before per-sender states keeps one sender state per logic: a 0.3.2 state
// goes to its own address, a 0.4.0 state to the default sender; no other sender sees it.
TEST_F(OldEngineTest, AnEarlierSnapshotsSenderStateGoesToItsOwner) {
    for (Version version : {Version::V0_3_2, Version::V0_4_0}) {
        SCOPED_TRACE(static_cast<int>(version));
        two_senders(version);
        const MemoryDisk kept = sender_disk(version, addr(1), {{slot(2), {7}}});
        const std::string text =
            version == Version::V0_3_2 ? driver_hex(addr(1), {{slot(2), {7}}}) : hex_of(kept);
        env.logic_mut("vault")->set_sender_state(text);
        Environment restored;
        ASSERT_TRUE(restored.restore_from_snapshot_bytes(env.to_snapshot_bytes()));
        env = std::move(restored);
        fake.script.assign(2, RunResult{results_hex(), env.logic("vault")->logic_state, text, ""});
        // Bob goes first, so alice's state has to survive a run by another sender before she is
        // sent it.
        ASSERT_TRUE(env.execute(IxnKind::Invoke, request("vault", "Ping", doc({}), "bob"),
                                addr(5).bytes, fake.fn()));
        EXPECT_EQ(fake.calls[0].actors[0].disk, env.disk(addr(2)));
        // No sender is named, so this also needs the default sender to come back with the
        // snapshot.
        ASSERT_TRUE(invoke());
        EXPECT_EQ(fake.calls[1].actors[0].disk, kept);
    }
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
        // m starts again from the full document each time, so exactly one field is missing and the
        // message must name it.
        zorn::Document::Map m = d.entries();
        m.erase(key);
        EXPECT_EQ(StateDriver::try_from(zorn::Document(m)).error().to_string(),
                  std::string("missing field in document: ") + key);
    }
}

} // namespace
} // namespace ulvo::engine
