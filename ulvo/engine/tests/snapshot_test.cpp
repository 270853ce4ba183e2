/*
 * Tests how an Environment is written to snapshot bytes and restored from them. Capture turns the
 * live tables into an EnvironmentSnapshot of plain records, which is encoded as a pack of ten
 * values in fixed order; restoring decodes the pack, then its records, and replaces the tables.
 * full_environment() supplies a filled environment, and decoded() brings a snapshot into a sorted
 * form that can be compared. The tests go from the byte format and its reader through capture to
 * restore, where a failure must leave the target environment unchanged. The last one feeds in
 * randomly altered bytes.
 */
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "ulvo/engine/snapshot.h"
#include "ulvo/engine/tests/fixture.h"
#include "ulvo/protocol/json.h"

namespace ulvo::engine {
namespace {

using namespace testing;

// Snapshots hold account, user and asset addresses as the bytes of their hex text, 64 of them, and
// not as the 32 raw bytes. This builds the expected form for comparisons.
zorn::Bytes text_bytes(std::string_view s) {
    return zorn::Bytes(s.begin(), s.end());
}

// Lists come in hash-map order; sorted, two snapshots of equal environments are equal.
EnvironmentSnapshot normalised(EnvironmentSnapshot s) {
    // Sorting by address also gives the lists a known order, which tests rely on when they edit or
    // read an element by index: in the full environment, accounts[0] is that of addr(1).
    std::sort(s.accounts.begin(), s.accounts.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // Disks compare as whole pairs, the address first and then the encoded disk. The entries
    // inside a user's assets are not sorted here.
    std::sort(s.disks.begin(), s.disks.end());
    std::sort(s.assets.begin(), s.assets.end(),
              [](const auto& a, const auto& b) { return a.user_addr < b.user_addr; });
    return s;
}

// Decodes for comparison. A failure is recorded without ending the test and gives an empty
// snapshot, because gtest's ASSERT macros cannot be used in a function that returns a value.
EnvironmentSnapshot decoded(const zorn::Bytes& bytes) {
    auto s = zorn::dezornize<EnvironmentSnapshot>(bytes);
    EXPECT_TRUE(s) << s.error().to_string();
    return s ? normalised(std::move(*s)) : EnvironmentSnapshot{};
}

// Every table filled: two users, a logic and an asset logic, storage, events, disks, assets,
// memory, a default sender and a policy.
Environment full_environment() {
    Environment env;
    register_user(env, "alice", addr(1));
    register_user(env, "bob", addr(2));
    // at() throws for a missing key, so this relies on register_user having created the account.
    env.accounts.at(addr(1)).storage["k"] = "v";
    Logic& vault = add_logic(env, "vault", logic_id(5, 0x08), manifest_with({{"Ping", {}}}));
    vault.set_logic_state("0e0f");
    vault.set_sender_state("0e1f");
    Logic& token = add_logic(env, "token", logic_id(6, 0x01),
                             manifest_with({{"Ping", {}}}, manifest::ManifestKind::Asset), false);
    // Needs the descriptor that an asset logic gets when it is made. The symbol makes it differ
    // from a fresh one, so a lost descriptor would be noticed.
    token.asset_descriptor->symbol = "TOK";
    env.set_disk(addr(5), disk_with(addr(5), 1, {1, 2}));
    env.set_disk(addr(1), disk_with(addr(1), 2, {}));
    AssetObject o;
    o.balance[3] = zorn::U256(40);
    o.mandate[addr(2).bytes][3] = Mandate{zorn::U256(5), 9};
    // One asset with an object and one without, so both forms an entry can take pass through the
    // snapshot.
    env.set_assets(addr(1), Holding{{addr(6), o}, {addr(7), std::nullopt}});
    Event e;
    e.logic_id = logic_id(5);
    e.topics.resize(2);
    e.data.bytes = {0x0f};
    // The same event twice: both copies must survive, since events are a list and not a set.
    env.add_events({e, e});
    env.set_memory("x", "(1)");
    env.set_default_sender("alice");
    // Differs from the default of 100000, so a restore that forgot the fuel would be seen.
    env.default_fuel = 42;
    AccessPolicyData p;
    p.resource_type = 1;
    p.action_type = 1;
    p.resource_id = "vault";
    p.caller_constraint = {1, {"vault"}};
    // Comes after the users and logics, because a policy is refused when its owner is not a
    // registered user or its resource is unknown.
    EXPECT_TRUE(env.set_access_policy("alice", p));
    return env;
}

TEST(SnapshotFormat, EmptyEnvironmentBytes) {
    Environment env;
    // Compares against fixed bytes, since a round trip alone would still pass if writer and reader
    // changed together. A difference here means that snapshots already stored may no longer read
    // the same.
    EXPECT_EQ(velk::support::to_hex(env.to_snapshot_bytes()),
              "0eef010e1e2e3656538e019e01ae01b6010f0f0f5b5d0186a00f0f0f7b7d");
    env.set_memory("k", "v");
    EXPECT_EQ(velk::support::to_hex(env.to_snapshot_bytes()),
              "0eef010e1e2e3656538e019e01ae01f6010f0f0f5b5d0186a00f0f2f06166b767b7d");
}

TEST(SnapshotFormat, KeysSortedAndZeroFuel) {
    EnvironmentSnapshot s;
    // The values are empty, so nothing stands between the bytes of the keys in the body. Keys are
    // given out of order, and sorting by byte value puts the capital first.
    s.users = {{"b", {}}, {"a", {}}, {"B", {}}};
    s.default_fuel = 0;
    const zorn::Bytes bytes = zorn::zornize(s);
    const std::string hex = velk::support::to_hex(bytes);
    // Heads first, then the bodies: the keys' bytes "B", "a", "b" in a row.
    EXPECT_NE(hex.find("426162"), std::string::npos) << hex;
    auto back = zorn::dezornize<EnvironmentSnapshot>(bytes);
    ASSERT_TRUE(back);
    // Zero must be read back as zero and not be replaced by the default fuel.
    EXPECT_EQ(back->default_fuel, 0u);
    EXPECT_EQ(*back, s);
}

// A snapshot pack with its ten fields, one of them replaced by raw value bytes.
zorn::Bytes snapshot_with(std::size_t field, const zorn::Bytes& value, std::size_t fields = 10) {
    EnvironmentSnapshot s;
    s.access_policies_json = "{}";
    const zorn::Document d = s.to_document();
    // Listed in the order of the values in the pack, so an index here is the position the reader
    // expects: 2 is accounts, 5 is default_fuel and 8 is memory. A pack carries no names, so this
    // order has to match that of the snapshot.
    static const char* keys[] = {
        "logics",       "users", "accounts", "events_json", "default_sender",
        "default_fuel", "disks", "assets",   "memory",      "access_policies_json"};
    auto buf = zorn::ZornWriteBuffer::with_capacity(64);
    buf.write_pack();
    buf.write_load();
    for (std::size_t i = 0; i < fields; ++i) {
        // A `field` beyond the last index replaces nothing, which is how the case with nine values
        // gets a pack that is merely too short. `fields` must not exceed ten, the length of
        // `keys`.
        const zorn::Bytes& v = i == field ? value : d.entries().at(keys[i]);
        // Wire writes bytes that are already encoded as they are; written as plain Bytes they
        // would be encoded a second time.
        zorn::write(buf, zorn::Wire{v});
    }
    buf.repack();
    return std::move(buf).output();
}

// A list holding one pair with only its first member.
zorn::Bytes short_pair_list() {
    auto buf = zorn::ZornWriteBuffer::with_capacity(16);
    buf.write_pack();
    buf.write_load();
    buf.write_pack();
    buf.write_load();
    zorn::write(buf, zorn::Bytes{1});
    // Closes the inner pack, and the next call closes the outer one. Both must be closed before
    // the output is taken.
    buf.repack();
    buf.repack();
    return std::move(buf).output();
}

TEST(SnapshotFormat, ReaderCases) {
    // A null in place of the memory map is accepted, unlike a value of the wrong type.
    const zorn::Bytes null{0x00};
    // A valid value of the wrong type for the fields it is put in, so the cases test the check of
    // types and not broken bytes.
    const zorn::Bytes word = zorn::zornize(std::string("w"));
    struct Case {
        std::string name;
        zorn::Bytes bytes;
        std::string error; // empty: reads
    } cases[] = {
        {"memory null", snapshot_with(8, null), ""},
        {"accounts word", snapshot_with(2, word), "error parsing Zorn buffer into bytes"},
        {"logics word", snapshot_with(0, word), "unexpected wiretype Word instead of Pack"},
        {"sender not utf-8", snapshot_with(4, zorn::zornize(zorn::Bytes{0xff})),
         "error parsing Zorn buffer into string"},
        {"fuel text", snapshot_with(5, word), "unexpected wiretype Word instead of PosInt"},
        {"nine values", snapshot_with(99, {}, 9), "buffer end reached, not enough data"},
        {"empty", {}, "buffer end reached, not enough data"},
        // A too-short element fails its list instead of ending it.
        {"short account pair", snapshot_with(2, short_pair_list()),
         "buffer end reached, not enough data"},
    };
    // The same wrong word gives different errors: logics and fuel name the type they expected,
    // while accounts fails on reading bytes.
    for (const auto& c : cases) {
        auto got = zorn::dezornize<EnvironmentSnapshot>(c.bytes);
        if (c.error.empty()) {
            EXPECT_TRUE(got) << c.name << ": " << got.error().to_string();
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().to_string(), c.error) << c.name;
        }
    }
}

TEST(SnapshotFormat, MapsAndRecordsAsTheReaderTakesThem) {
    // A repeated key keeps the later value; empty key and value are an entry.
    auto buf = zorn::ZornWriteBuffer::with_capacity(32);
    buf.write_pack();
    buf.write_load();
    // A map is written as keys and values in turn, here three pairs. The "k" entries give "1" and
    // then "2", so the result has two entries, "k" with "2" and the empty key.
    for (const char* text : {"k", "1", "k", "2", "", ""}) {
        zorn::write(buf, std::string(text));
    }
    buf.repack();
    // Position 8 is the memory map.
    auto s = zorn::dezornize<EnvironmentSnapshot>(snapshot_with(8, std::move(buf).output()));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->memory, (std::unordered_map<std::string, std::string>{{"k", "2"}, {"", ""}}));

    // A LogicState with an eighth value reads as without it.
    LogicState l{{1}, {2}, "a", "b", true, false, {}};
    auto lb = zorn::ZornWriteBuffer::with_capacity(32);
    lb.write_pack();
    lb.write_load();
    // The seven values have to be written in the order in which the reader takes them. What
    // follows the seventh is ignored, whereas a missing value is an error, as the case with nine
    // values shows.
    zorn::write(lb, l.id);
    zorn::write(lb, l.manifest_zorn);
    zorn::write(lb, l.logic_state);
    zorn::write(lb, l.sender_state);
    zorn::write(lb, l.is_deployed);
    zorn::write(lb, l.has_asset_descriptor);
    zorn::write(lb, l.asset_descriptor_zorn);
    zorn::write(lb, std::string("extra"));
    lb.repack();
    EXPECT_EQ(*zorn::dezornize<LogicState>(std::move(lb).output()), l);
}

TEST(SnapshotFormat, DocumentForms) {
    const Environment env = full_environment();
    const auto s = decoded(env.to_snapshot_bytes());
    // The document form goes by field names instead of positions, so it is tested apart from the
    // pack.
    auto back = EnvironmentSnapshot::try_from(s.to_document());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
    const LogicState& l = s.logics.at("token");
    EXPECT_EQ(*LogicState::try_from(l.to_document()), l);
    EXPECT_EQ(*UserAssets::try_from(s.assets[0].to_document()), s.assets[0]);
    EXPECT_EQ(*AssetEntry::try_from(s.assets[0].entries[0].to_document()), s.assets[0].entries[0]);

    // Works on a copy of the entries, so the snapshot stays whole for the checks further down.
    zorn::Document::Map m = s.accounts[0].second.to_document().entries();
    m.erase("data");
    EXPECT_EQ(AccountState::try_from(zorn::Document(m)).error().to_string(),
              "missing field in document: data");
    // With both fields gone, the error names is_logic, so it is looked up before data. In the same
    // way disks is reported before memory below, following the order of the fields.
    m.erase("is_logic");
    EXPECT_EQ(AccountState::try_from(zorn::Document(m)).error().to_string(),
              "missing field in document: is_logic");
    zorn::Document::Map e = s.to_document().entries();
    e.erase("memory");
    e.erase("disks");
    EXPECT_EQ(EnvironmentSnapshot::try_from(zorn::Document(e)).error().to_string(),
              "missing field in document: disks");
}

TEST(Capture, RecordsOfEveryTable) {
    const Environment env = full_environment();
    const zorn::Bytes first = env.to_snapshot_bytes();
    const auto s = decoded(first);
    const LogicState& vault = s.logics.at("vault");
    const LogicId vault_id = logic_id(5, 0x08);
    // The id is kept as its 35 raw bytes, unlike the addresses, which are kept as text.
    EXPECT_EQ(vault.id, zorn::Bytes(vault_id.bytes.begin(), vault_id.bytes.end()));
    EXPECT_EQ(vault.manifest_zorn, env.logic("vault")->manifest.zornize());
    EXPECT_EQ(vault.logic_state, "0e0f");
    EXPECT_TRUE(vault.is_deployed);
    // A logic without a descriptor is recorded by the flag together with empty bytes.
    EXPECT_FALSE(vault.has_asset_descriptor);
    EXPECT_TRUE(vault.asset_descriptor_zorn.empty());
    const LogicState& token = s.logics.at("token");
    EXPECT_TRUE(token.has_asset_descriptor);
    EXPECT_EQ(token.asset_descriptor_zorn, zorn::zornize(*env.logic("token")->asset_descriptor));
    EXPECT_EQ(s.users.at("alice"), text_bytes(addr(1).to_string()));
    // Two users and two logics; a logic has an account of its own, marked with is_logic.
    ASSERT_EQ(s.accounts.size(), 4u);
    for (const auto& [a, state] : s.accounts) {
        const bool logic =
            a == text_bytes(addr(5).to_string()) || a == text_bytes(addr(6).to_string());
        EXPECT_EQ(state.is_logic, logic);
    }
    ASSERT_EQ(s.assets.size(), 1u);
    ASSERT_EQ(s.assets[0].entries.size(), 2u);
    // Since normalised() leaves the entries alone, this order comes from the capture itself.
    EXPECT_EQ(s.assets[0].entries[0].addr, text_bytes(addr(6).to_string()));
    EXPECT_FALSE(s.assets[0].entries[0].object_zorn.empty());
    // An asset without an object is recorded as empty bytes, which restore has to tell apart from
    // an encoded object.
    EXPECT_TRUE(s.assets[0].entries[1].object_zorn.empty());
    EXPECT_EQ(s.events_json, protocol::to_json(env.events));
    // The key of a policy is the address of its owner followed directly by that of its resource,
    // as 128 hex digits with no prefix and no separator.
    EXPECT_EQ(s.access_policies_json,
              "{\"" + addr(1).to_string() + addr(5).to_string() +
                  "\":" + protocol::to_json(env.access_policies.begin()->second) + "}");
    EXPECT_EQ(s.default_fuel, 42u);
    EXPECT_EQ(s.default_sender, "alice");
    // Capture changes nothing.
    EXPECT_EQ(decoded(env.to_snapshot_bytes()), s);
}

TEST(Restore, RoundTripOfAFullEnvironment) {
    const Environment env = full_environment();
    const zorn::Bytes bytes = env.to_snapshot_bytes();
    Environment other;
    // The volume is not among the ten snapshot fields, so restore must leave the target's own
    // value of 7 as it is.
    other.default_volume = 7;
    // A user the snapshot does not know. It must be gone afterwards, because a restore replaces
    // the tables and does not merge them.
    register_user(other, "zed", addr(9));
    ASSERT_TRUE(other.restore_from_snapshot_bytes(bytes));
    EXPECT_EQ(other.default_volume, 7u);
    EXPECT_EQ(other.logics, env.logics);
    EXPECT_EQ(other.users, env.users);
    EXPECT_EQ(other.accounts, env.accounts);
    EXPECT_EQ(other.events, env.events);
    EXPECT_EQ(other.disks, env.disks);
    EXPECT_EQ(other.assets, env.assets);
    EXPECT_EQ(other.memory, env.memory);
    EXPECT_EQ(other.access_policies, env.access_policies);
    EXPECT_EQ(other.default_fuel, 42u);
    // Compared after decoding, since the raw bytes may list the accounts or disks in another
    // order.
    EXPECT_EQ(decoded(other.to_snapshot_bytes()), decoded(bytes));

    Environment blank;
    // Restoring a blank snapshot empties the tables and brings the fuel back to 100000, the value
    // the blank environment had.
    ASSERT_TRUE(other.restore_from_snapshot_bytes(blank.to_snapshot_bytes()));
    EXPECT_TRUE(other.logics.empty() && other.users.empty() && other.events.empty());
    EXPECT_EQ(other.default_fuel, 100000u);
    EXPECT_EQ(other.default_volume, 7u);
}

// Restores `s` into a copy of the full environment; on failure nothing may have changed.
Expected<void> restore_into(Environment& env, const EnvironmentSnapshot& s) {
    return env.restore_from_snapshot_bytes(zorn::zornize(s));
}

TEST(Restore, EachFailureLeavesTheEnvironmentAsItWas) {
    const Environment before = full_environment();
    // The sorted form, so that the edits by index below hit the same record in each run.
    const EnvironmentSnapshot good = decoded(before.to_snapshot_bytes());
    using Edit = void (*)(EnvironmentSnapshot&);
    // `edit` spoils one part of a good snapshot, and `error` is the exact text that must come
    // back. Removing one byte from the id leaves 34 of 35, and removing one digit from a user's
    // address leaves 63 of 64.
    struct Case {
        std::string error;
        Edit edit;
    } cases[] = {
        {"LogicId needs exactly 35 bytes, 34 passed",
         [](EnvironmentSnapshot& s) { s.logics.at("vault").id.pop_back(); }},
        {"failed to decode manifest for logic 'vault': buffer end reached, not enough data",
         [](EnvironmentSnapshot& s) { s.logics.at("vault").manifest_zorn.clear(); }},
        {"failed to decode asset descriptor for 'token': buffer end reached, not enough data",
         [](EnvironmentSnapshot& s) { s.logics.at("token").asset_descriptor_zorn = {0x0e}; }},
        {"invalid length", [](EnvironmentSnapshot& s) { s.users.at("alice").pop_back(); }},
        {"Invalid character 'g' at position 0",
         [](EnvironmentSnapshot& s) { s.accounts[0].first[0] = 'g'; }},
        {"failed to decode disk: buffer end reached, not enough data",
         [](EnvironmentSnapshot& s) { s.disks[0].second.clear(); }},
        {"invalid length", [](EnvironmentSnapshot& s) { s.assets[0].entries[0].addr.clear(); }},
        {"failed to decode asset object: unexpected wiretype Word instead of Pack",
         [](EnvironmentSnapshot& s) {
             s.assets[0].entries[0].object_zorn = zorn::zornize(std::string("x"));
         }},
        {"EOF while parsing a value at line 1 column 0",
         [](EnvironmentSnapshot& s) { s.access_policies_json.clear(); }},
    };
    for (const auto& c : cases) {
        // A new environment for each case, so that one case cannot hide what another changed. Its
        // fuel of 1 and its sender "bob" differ from the 42 and "alice" in the snapshot, so a
        // value written before the failure would show.
        Environment env = full_environment();
        env.default_fuel = 1;
        env.set_default_sender("bob");
        // A copy, because the edit must not carry over into the next case.
        EnvironmentSnapshot s = good;
        c.edit(s);
        auto got = restore_into(env, s);
        ASSERT_FALSE(got) << c.error;
        EXPECT_EQ(got.error(), c.error);
        EXPECT_EQ(env.logics, before.logics);
        EXPECT_EQ(env.users, before.users);
        EXPECT_EQ(env.accounts, before.accounts);
        EXPECT_EQ(env.disks, before.disks);
        EXPECT_EQ(env.assets, before.assets);
        EXPECT_EQ(env.access_policies, before.access_policies);
        EXPECT_EQ(env.events, before.events);
        EXPECT_EQ(env.default_fuel, 1u);
        EXPECT_EQ(env.default_sender, "bob");
    }
    Environment env = full_environment();
    auto got = env.restore_from_snapshot_bytes({});
    // A failure of the outer pack gets its own prefix, which sets it apart from a failure in a
    // single record.
    EXPECT_EQ(got.error(),
              "failed to decode environment snapshot: buffer end reached, not enough data");
    EXPECT_EQ(env.users, before.users);
}

TEST(Restore, LenientParts) {
    const EnvironmentSnapshot good = decoded(full_environment().to_snapshot_bytes());
    {
        // Empty or malformed events restore none; a policy the environment refuses is skipped.
        EnvironmentSnapshot s = good;
        // Events are the lenient part: broken JSON counts as no events. The policies are strict
        // about their JSON, and an empty text there fails the whole restore.
        s.events_json = "[{";
        protocol::access_control::NamedPolicies policies =
            *protocol::from_json<protocol::access_control::NamedPolicies>(s.access_policies_json);
        AccessPolicyData stray;
        stray.resource_id = "vault";
        // The owner part of the key is addr(9), which is no registered user. Only this policy is
        // dropped, so one remains from the full environment.
        policies.emplace(addr(9).to_string() + addr(5).to_string(), stray);
        s.access_policies_json = protocol::to_json(policies);
        Environment env;
        ASSERT_TRUE(restore_into(env, s));
        EXPECT_TRUE(env.events.empty());
        EXPECT_EQ(env.access_policies.size(), 1u);
        s.events_json.clear();
        ASSERT_TRUE(restore_into(env, s));
        EXPECT_TRUE(env.events.empty());
    }
    {
        // Descriptors: an asset logic without one gets an empty one, a logic with one keeps it.
        EnvironmentSnapshot s = good;
        // The flag decides, even though the encoded descriptor is still in the record. The logic
        // then gets a new descriptor made from its own address, and the symbol "TOK" is gone.
        s.logics.at("token").has_asset_descriptor = false;
        LogicState& vault = s.logics.at("vault");
        // Made for addr(3) while the logic is at addr(5), so the check below shows that the stored
        // descriptor is taken as it is and not rebuilt.
        AssetDescriptor d = AssetDescriptor::make(addr(3).bytes);
        vault.has_asset_descriptor = true;
        vault.asset_descriptor_zorn = zorn::zornize(d);
        Environment env;
        ASSERT_TRUE(restore_into(env, s));
        EXPECT_EQ(*env.logic("token")->asset_descriptor, AssetDescriptor::make(addr(6).bytes));
        EXPECT_EQ(*env.logic("vault")->asset_descriptor, d);
        s.logics.at("token").has_asset_descriptor = true;
        // Empty bytes count as no descriptor even with the flag set. Bytes that are present but
        // incomplete are an error, as in the failure cases above.
        s.logics.at("token").asset_descriptor_zorn.clear();
        ASSERT_TRUE(restore_into(env, s));
        EXPECT_EQ(*env.logic("token")->asset_descriptor, AssetDescriptor::make(addr(6).bytes));
    }
}

// Mutated snapshots end in success or an error text, never in a fault.
TEST(Restore, MutatedBytes) {
    const zorn::Bytes bytes = full_environment().to_snapshot_bytes();
    // The fixed seed makes the draws the same in each run, so a failing round can be repeated.
    std::mt19937 rng(7);
    int restored = 0;
    for (int round = 0; round < 400; ++round) {
        zorn::Bytes b = bytes;
        // Changes one to three bytes. A drawn byte may equal the one it replaces, so a round can
        // leave the content as it was.
        const int flips = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < flips; ++i) {
            b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        }
        if (rng() % 4 == 0) {
            // About one round in four is also cut short, to a length from zero to one less than
            // the full size.
            b.resize(rng() % b.size());
        }
        Environment env;
        auto got = env.restore_from_snapshot_bytes(b);
        restored += got.has_value();
        if (!got) {
            EXPECT_FALSE(got.error().empty());
            // The environment started out empty, so anything found in it after an error would come
            // from a half-finished restore.
            EXPECT_TRUE(env.logics.empty() && env.users.empty());
        }
    }
    // Some altered snapshots must still be accepted; if none were, the rounds would exercise the
    // error path alone.
    EXPECT_GT(restored, 0);
}

} // namespace
} // namespace ulvo::engine
