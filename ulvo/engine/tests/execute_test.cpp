/*
 * Runs interaction requests through Environment::execute with a fake bridge and checks both sides
 * of that call. A fixture test typically puts users, logics, disks or assets into the environment,
 * scripts an answer and calls run, which hands the fake's function to execute. What execute passed
 * on is then read from the recorded calls, and what it wrote back from the environment's disks and
 * assets. The script has to be set before run, because the fake answers by call number; loops that
 * script an answer for each row reset script and calls together. The last test checks is_error
 * alone, on result texts.
 */
#include <cctype>
#include <set>

#include <gtest/gtest.h>

#include "ulvo/engine/tests/fixture.h"

namespace ulvo::engine {
namespace {

using namespace testing;
using artifact::AccessLevel;
using execute::IxnKind;
using execute::RunResult;

zorn::Bytes z(const auto& v) {
    return zorn::zornize(v);
}

// alice (sender by default) and bob; logic "vault" with Put(key: u64, note: string) and an
// argument-free Ping.
struct ExecuteTest : ::testing::Test {
    Environment env;
    FakeRun fake;

    // No disk is set here, so tests can take an empty env.disks as proof that nothing was written.
    // The vault's address equals addr(5), which the checks on passed logics and disks use.
    void SetUp() override {
        register_user(env, "alice", addr(1));
        register_user(env, "bob", addr(2));
        env.set_default_sender("alice");
        add_logic(
            env, "vault", logic_id(5),
            manifest_with({{"Put", {arg("key", "u64"), arg("note", "string")}}, {"Ping", {}}}));
    }

    zorn::Document put_args() {
        return doc({{"key", z(std::uint64_t{3})}, {"note", z(std::string("hi"))}});
    }

    Expected<std::string> run(const InteractionRequest& r, IxnKind kind = IxnKind::Invoke) {
        const Logic* l = env.logic(r.name);
        // An unknown name still goes on to execute, with a zero-filled target, so that the 'logic
        // not found' answer comes from the code under test and not from this helper.
        const Array32 target = l ? l->address().bytes : Array32{};
        return env.execute(kind, r, target, fake.fn());
    }

    // A successful answer that returns one disk per logic and per actor of the call.
    RunResult ok_answer(std::vector<MemoryDisk> logic_disks, std::vector<MemoryDisk> actor_disks,
                        std::string store = "") {
        return RunResult{results_hex(), hex_of(logic_disks), hex_of(actor_disks), std::move(store)};
    }
};

TEST_F(ExecuteTest, FailuresInCheckOrder) {
    // Added undeployed, so that a deploy request gets past the check that refuses vault as already
    // deployed and reaches the callsite checks.
    add_logic(env, "fresh", logic_id(6), manifest_with({{"Ping", {}}}), false);
    auto bad_level = request("vault", "Ping", doc({}));
    bad_level.participants = {{"bob", "loud"}};
    auto unknown = request("vault", "Ping", doc({}));
    unknown.participants = {{"bob", std::nullopt}, {"carol", "read"}};
    auto not_doc = request("vault", "Ping", doc({}));
    not_doc.calldata.bytes = {0x03, 0x01};
    // Copied from not_doc, so it carries two faults. As an invoke it is refused for its sender,
    // which shows that the sender is checked before the calldata is decoded; as an enlist it is
    // refused even earlier, for the endpoint's kind.
    auto bad_sender = not_doc;
    bad_sender.sender = "carol";
    // Several rows break more than one rule, and the expected message shows which check comes
    // first. Enlisting on fresh with the invoke endpoint Ping reports 'not ready', so readiness
    // precedes the endpoint's kind. Passing key and other to Put has the right number of values,
    // so the count check lets it by and the missing note is named.
    struct Case {
        InteractionRequest r;
        IxnKind kind;
        std::string error;
    } cases[] = {
        {request("nothing", "Ping", doc({})), IxnKind::Invoke, "logic not found"},
        {request("vault", "Ping", doc({})), IxnKind::Deploy, "logic is already deployed"},
        {request("vault", "Ping", doc({})), IxnKind::CreateAsset, "asset already created"},
        {request("fresh", "Ping", doc({})), IxnKind::Invoke,
         "logic is not ready. must be deployed first"},
        {request("fresh", "Ping", doc({})), IxnKind::Enlist,
         "logic is not ready. must be deployed first"},
        {request("vault", "Nope", doc({})), IxnKind::Invoke, "callsite not found on logic"},
        // Only an endpoint of the interaction's kind runs; checked before the sender and data.
        {request("fresh", "Ping", doc({})), IxnKind::Deploy,
         "invalid callsite 'Ping': deploy interactions run only deploy endpoints, but 'Ping' is "
         "an invoke endpoint"},
        {bad_sender, IxnKind::Enlist,
         "invalid callsite 'Ping': enlist interactions run only enlist endpoints, but 'Ping' is "
         "an invoke endpoint"},
        {bad_sender, IxnKind::Invoke,
         "invalid user 'carol': not a registered user or a compiled logic"},
        {not_doc, IxnKind::Invoke, "could not decode calldata into zorn document"},
        {request("vault", "Ping", doc({{"x", z(true)}})), IxnKind::Invoke,
         "invalid calldata for callsite 'Ping': too many input values"},
        {request("vault", "Put", doc({{"key", z(std::uint64_t{1})}, {"other", z(true)}})),
         IxnKind::Invoke, "invalid calldata for callsite 'Put': missing data for 'note'"},
        {request("vault", "Put", doc({{"key", z(std::string("x"))}, {"note", z(true)}})),
         IxnKind::Invoke,
         "invalid calldata for callsite 'Put': malformed data for 'key': data does not decode to a "
         "u64"},
        {unknown, IxnKind::Invoke, "unknown participant carol"},
        {bad_level, IxnKind::Invoke, "invalid function: unknown access level loud"},
        {request("vault", "Ping", doc({})), IxnKind::Invoke, "no scripted answer"},
    };
    for (const auto& c : cases) {
        auto got = run(c.r, c.kind);
        ASSERT_FALSE(got) << c.error;
        EXPECT_EQ(got.error(), c.error);
    }
    EXPECT_EQ(fake.calls.size(), 1u); // only the last row reached the bridge
    EXPECT_TRUE(env.disks.empty());
}

// Every logic of the environment is passed, so a logic whose artifact cannot be made stops any
// interaction before the bridge.
TEST_F(ExecuteTest, ArtifactFailureOfAnotherLogic) {
    manifest::Manifest broken = manifest_with({{"Ping", {}}});
    // Only this logic is damaged; the request below goes to vault. The first element is the Ping
    // routine, since manifest_with adds one element per routine.
    std::get<manifest::Routine>(broken.elements[0].value).mode = "bogus";
    add_logic(env, "broken", logic_id(6), broken);
    EXPECT_EQ(run(request("vault", "Ping", doc({}))).error(),
              "invalid type: invalid routine mode 'bogus'");
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(ExecuteTest, CallDataPerType) {
    add_logic(env, "types", logic_id(7),
              manifest_with({{"Take", {arg("v", "bool")}},
                             {"TakeBytes", {arg("v", "bytes")}},
                             {"TakeString", {arg("v", "string")}},
                             {"TakeU64", {arg("v", "u64")}},
                             {"TakeI64", {arg("v", "i64")}},
                             {"TakeU256", {arg("v", "u256")}},
                             {"TakeId", {arg("v", "identifier")}},
                             {"TakeAddr", {arg("v", "address")}},
                             {"TakeMap", {arg("v", "map[string]u64")}}}));
    Array32 id{};
    // Identifiers and addresses are 32 bytes long, so 31 bytes for the one and 33 for the other
    // are refused, with the same message. The map row passes a boolean where a map is declared and
    // still reaches the bridge: no check before it rejects the value.
    struct Case {
        std::string callsite;
        zorn::Bytes good;
        zorn::Bytes bad; // empty: every value passes
        std::string what;
    } cases[] = {
        {"Take", z(true), z(std::uint64_t{1}), "a boolean"},
        {"TakeBytes", z(zorn::Bytes{1, 2}), z(true), "bytes"},
        {"TakeString", z(std::string("s")), z(std::uint64_t{1}), "a string"},
        {"TakeU64", z(std::uint64_t{9}), z(std::string("9")), "a u64"},
        {"TakeI64", z(std::int64_t{-9}), z(true), "a i64"},
        {"TakeU256", z(zorn::U256(5)), z(true), "a u256"},
        {"TakeId", z(id), z(zorn::Bytes(31)), "an identifier"},
        {"TakeAddr", z(id), z(zorn::Bytes(33)), "an identifier"},
        {"TakeMap", z(true), {}, ""},
    };
    for (const auto& c : cases) {
        // The answer 'stop' proves that the value passed the checks and the call reached the fake.
        // Clearing the calls matters because answers are picked by call number: with an old call
        // left, the next would find only 'no scripted answer'.
        fake.script.assign(1, tl::unexpected(std::string("stop")));
        fake.calls.clear();
        EXPECT_EQ(run(request("types", c.callsite, doc({{"v", c.good}}))).error(), "stop")
            << c.callsite;
        if (c.bad.empty()) {
            continue;
        }
        // The script holds one answer and the good value has used it, so a bad value that slipped
        // through would end in 'no scripted answer' and fail the comparison.
        EXPECT_EQ(run(request("types", c.callsite, doc({{"v", c.bad}}))).error(),
                  "invalid calldata for callsite '" + c.callsite +
                      "': malformed data for 'v': data does not decode to " + c.what);
    }
}

TEST_F(ExecuteTest, MalformedNamesTheFirstKeyInOrder) {
    // Both the declaration and the request list b before a, yet the message names a, so neither of
    // those orders decides which fault is reported.
    add_logic(env, "two", logic_id(8),
              manifest_with({{"Two", {arg("b", "u64"), arg("a", "u64")}}}));
    auto got = run(request("two", "Two", doc({{"b", z(true)}, {"a", z(true)}})));
    EXPECT_EQ(got.error(), "invalid calldata for callsite 'Two': malformed data for 'a': data does "
                           "not decode to a u64");
}

TEST_F(ExecuteTest, InteractionLogicsAndActors) {
    add_logic(env, "other", logic_id(6), manifest_with({{"Ping", {}}}), false);
    register_user(env, "carol", addr(3));
    env.set_disk(addr(2), disk_with(addr(2), 1, {7}));
    env.set_disk(addr(1), disk_with(addr(1), 1, {8}));
    env.default_fuel = 555;

    auto r = request("vault", "Put", put_args());
    // A participant may be given by prefixed address, by name or by bare address. Unlike an
    // unregistered name, which stops the run, an address that belongs to no user is passed over.
    r.participants = {
        {addr(2).to_0x_string(), "read"}, {"alice", "pure"}, {addr(9).to_string(), std::nullopt}};
    r.volume = 77;
    fake.script.push_back(tl::unexpected(std::string("stop")));
    ASSERT_EQ(run(r).error(), "stop");
    const auto& call = fake.calls.at(0);

    ASSERT_EQ(call.ixns.size(), 1u);
    const auto& ixn = call.ixns[0];
    EXPECT_EQ(ixn.kind, IxnKind::Invoke);
    EXPECT_EQ(ixn.fuel_price, 1u);
    // The request leaves its fuel unset, so the environment's default of 555 applies; the volume
    // was given and passes through.
    EXPECT_EQ(ixn.fuel_limit, 555u);
    EXPECT_EQ(ixn.volume_limit, 77u);
    EXPECT_EQ(ixn.callsite, "Put");
    EXPECT_EQ(ixn.calldata, put_args());

    // The target first, then every other logic, deployed or not.
    ASSERT_EQ(call.logics.size(), 2u);
    EXPECT_EQ(call.logics[0].logic_id, addr(5).bytes);
    EXPECT_EQ(call.logics[0].disk, MemoryDisk::make(addr(5).bytes));
    EXPECT_EQ(call.logics[1].logic_id, addr(6).bytes);

    // The sender first (pure: a fresh disk), then only the listed users; carol is not listed
    // and the unknown address gets no actor.
    ASSERT_EQ(call.actors.size(), 2u);
    EXPECT_EQ(call.actors[0].actor_id, addr(1).bytes);
    EXPECT_EQ(call.actors[0].access_level, AccessLevel::None);
    EXPECT_EQ(call.actors[0].disk, MemoryDisk::make(addr(1).bytes));
    EXPECT_EQ(call.actors[1].actor_id, addr(2).bytes);
    EXPECT_EQ(call.actors[1].access_level, AccessLevel::Read);
    EXPECT_EQ(call.actors[1].disk, disk_with(addr(2), 1, {7}));
}

TEST_F(ExecuteTest, NoParticipantsPassesEveryUserAtWrite) {
    register_user(env, "carol", addr(3));
    auto r = request("vault", "Ping", doc({}), "bob");
    r.fuel = 12;
    fake.script.push_back(tl::unexpected(std::string("stop")));
    ASSERT_FALSE(run(r));
    const auto& call = fake.calls.at(0);
    EXPECT_EQ(call.ixns[0].fuel_limit, 12u);
    // The volume was not given, so 100000 is used, whereas the request's own fuel of 12 wins over
    // the environment's default.
    EXPECT_EQ(call.ixns[0].volume_limit, 100000u);
    ASSERT_EQ(call.actors.size(), 3u);
    EXPECT_EQ(call.actors[0].actor_id, addr(2).bytes);
    // Only the sender's place is fixed; the other two are compared as a set so that their order
    // does not matter.
    std::set<Array32> others{call.actors[1].actor_id, call.actors[2].actor_id};
    EXPECT_EQ(others, (std::set<Array32>{addr(1).bytes, addr(3).bytes}));
    for (const auto& a : call.actors) {
        EXPECT_EQ(a.access_level, AccessLevel::Write);
    }
}

TEST_F(ExecuteTest, AssetStoreAndPolicies) {
    Logic& token = add_logic(env, "token", logic_id(6, 0x01),
                             manifest_with({{"Ping", {}}}, manifest::ManifestKind::Asset));
    token.asset_descriptor->symbol = "TOK";
    add_logic(env, "bare", logic_id(7, 0x01),
              manifest_with({{"Ping", {}}}, manifest::ManifestKind::Asset));
    // Without a descriptor the logic is still listed among the assets, with the one
    // AssetDescriptor::make builds for its address.
    env.logic_mut("bare")->asset_descriptor.reset();
    AssetObject object;
    object.balance[0] = zorn::U256(50);
    // Alice holds token with an object and bare without one; the second must arrive as an entry
    // with no value, not as a missing entry.
    env.set_assets(addr(1), Holding{{addr(6), object}, {addr(7), std::nullopt}});
    env.set_assets(addr(4), Holding{{addr(6), object}}); // no actor: not passed

    AccessPolicyData p;
    p.resource_type = 1;
    p.action_type = 1;
    p.resource_id = "vault";
    // With 1 as its first field the constraint becomes a list, in which vault and token turn into
    // addresses and nobody, which names nothing registered, drops out. With 0, as in the origin
    // constraint, the result has any set even though bob is listed.
    p.caller_constraint = {1, {"vault", "nobody", "token"}};
    p.origin_constraint = {0, {"bob"}};
    ASSERT_TRUE(env.set_access_policy("alice", p));
    p.resource_type = 2; // an invalid code: left out
    ASSERT_TRUE(env.set_access_policy("bob", p));

    fake.script.push_back(tl::unexpected(std::string("stop")));
    ASSERT_FALSE(run(request("vault", "Ping", doc({}))));
    const auto& call = fake.calls.at(0);
    ASSERT_TRUE(call.store);
    auto store = zorn::dezornize<AssetStore>(call.store->bytes);
    ASSERT_TRUE(store) << store.error().to_string();
    ASSERT_EQ(store->assets.size(), 2u);
    EXPECT_EQ(store->assets.at(addr(6).bytes).symbol, "TOK");
    EXPECT_EQ(store->assets.at(addr(7).bytes), AssetDescriptor::make(addr(7).bytes));
    ASSERT_EQ(store->objects.size(), 1u);
    EXPECT_EQ(store->objects.at(addr(1).bytes).at(addr(6).bytes), object);
    EXPECT_FALSE(store->objects.at(addr(1).bytes).at(addr(7).bytes).has_value());

    ASSERT_EQ(call.access.policies.size(), 1u);
    const auto& [key, policy] = *call.access.policies.begin();
    EXPECT_EQ(key, std::make_pair(addr(1).bytes, addr(5).bytes));
    EXPECT_EQ(policy.resource_id, addr(5).bytes);
    EXPECT_FALSE(policy.caller_constraint.any);
    EXPECT_EQ(policy.caller_constraint.set, (std::vector<Array32>{addr(5).bytes, addr(6).bytes}));
    EXPECT_TRUE(policy.origin_constraint.any);
}

TEST_F(ExecuteTest, WritesBackEveryDiskAndTheAssets) {
    Logic& token = add_logic(env, "token", logic_id(6, 0x01),
                             manifest_with({{"Ping", {}}}, manifest::ManifestKind::Asset));
    (void)token;
    AssetStore returned;
    AssetDescriptor d = AssetDescriptor::make(addr(6).bytes);
    d.symbol = "NEW";
    returned.assets[addr(6).bytes] = d;
    returned.assets[addr(8).bytes] = AssetDescriptor::make(addr(8).bytes); // no logic: ignored
    AssetObject o;
    o.balance[1] = zorn::U256(3);
    returned.objects[addr(2).bytes][addr(6).bytes] = o;

    auto r = request("vault", "Ping", doc({}));
    // Each disk uses its own slot and value, so a disk written to the wrong owner would be
    // noticed. No participants are listed, so both users are passed, alice first as the sender.
    fake.script.push_back(ok_answer({disk_with(addr(5), 1, {1}), disk_with(addr(6), 2, {2})},
                                    {disk_with(addr(1), 3, {3}), disk_with(addr(2), 4, {4})},
                                    hex_of(returned)));
    auto got = run(r);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, results_hex());
    const auto& call = fake.calls.at(0);
    // The i-th disk belongs to the i-th logic or actor passed.
    for (std::size_t i = 0; i < 2; ++i) {
        const Address id(call.logics[i].logic_id);
        EXPECT_EQ(env.disks.at(id), disk_with(id, id == addr(5) ? 1 : 2,
                                              {id == addr(5) ? std::uint8_t{1} : std::uint8_t{2}}));
    }
    EXPECT_EQ(env.disks.at(addr(1)), disk_with(addr(1), 3, {3}));
    EXPECT_EQ(env.disks.size(), 4u);
    EXPECT_EQ(env.logic("token")->asset_descriptor->symbol, "NEW");
    EXPECT_EQ(env.assets.at(addr(2)).at(addr(6)), o);
}

TEST_F(ExecuteTest, ActorsPassedWithoutTheirDiskKeepIt) {
    // A pure actor receives a fresh disk, so the disk that comes back for it is not its own.
    env.set_disk(addr(2), disk_with(addr(2), 9, {9}));
    auto r = request("vault", "Ping", doc({}));
    r.participants = {{"alice", std::nullopt}, {"bob", "pure"}};
    fake.script.push_back(ok_answer({disk_with(addr(5), 1, {1})},
                                    {disk_with(addr(1), 3, {3}), MemoryDisk::make(addr(2).bytes)}));
    ASSERT_TRUE(run(r));
    ASSERT_EQ(fake.calls.at(0).actors.at(1).disk, MemoryDisk::make(addr(2).bytes));
    EXPECT_EQ(env.disks.at(addr(1)), disk_with(addr(1), 3, {3}));
    EXPECT_EQ(env.disks.at(addr(2)), disk_with(addr(2), 9, {9}));
}

TEST_F(ExecuteTest, ResultsThatWriteNothing) {
    const execute::CallException boom{"builtin.Revert", "boom", true, {}};
    // One disk, owned by addr(5). That matches the single logic passed but is one short of the two
    // actors, alice and bob. The exception and prefixed rows use it for both and still return
    // their text, so the disk counts are not checked for such results.
    const auto disks = [] { return std::vector<MemoryDisk>{disk_with(addr(5), 1, {1})}; };
    // The bad store comes with good disks, and still no disk is written: all that the bridge
    // returned has to decode before the environment changes.
    struct Case {
        std::string name;
        RunResult answer;
        Expected<std::string> want;
    } cases[] = {
        {"exception", {results_hex(boom), hex_of(disks()), hex_of(disks()), ""}, results_hex(boom)},
        // The runtime's own failure comes back as plain text with empty disk texts.
        {"runtime text", {"Ixns decode: bad", "", "", ""}, std::string("Ixns decode: bad")},
        {"prefixed hex",
         {"0x" + results_hex(), hex_of(disks()), hex_of(disks()), ""},
         "0x" + results_hex()},
        {"short logic list",
         {results_hex(), hex_of(std::vector<MemoryDisk>{}), hex_of(disks()), ""},
         tl::unexpected(std::string("internal error in execution: expected 1 logic disks, got 0"))},
        {"short actor list",
         {results_hex(), hex_of(disks()), hex_of(std::vector<MemoryDisk>{}), ""},
         tl::unexpected(std::string("internal error in execution: expected 2 actor disks, got 0"))},
        {"bad disk hex",
         {results_hex(), "abc", hex_of(disks()), ""},
         tl::unexpected(std::string("Odd number of digits"))},
        {"bad store",
         {results_hex(), hex_of(disks()), hex_of(std::vector<MemoryDisk>{disks()[0], disks()[0]}),
          "0e"},
         tl::unexpected(std::string("buffer end reached, not enough data"))},
    };
    for (auto& c : cases) {
        fake.script.assign(1, c.answer);
        fake.calls.clear();
        EXPECT_EQ(run(request("vault", "Ping", doc({}))), c.want) << c.name;
        EXPECT_TRUE(env.disks.empty()) << c.name;
        EXPECT_TRUE(env.assets.empty()) << c.name;
    }
}

TEST(IsError, OnlyCallResultsWithAnException) {
    const execute::CallException boom{"builtin.Revert", "boom", true, {}};
    std::string upper = results_hex(boom);
    for (char& c : upper) {
        // toupper is undefined for a negative value other than EOF, hence the cast to unsigned
        // char first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The text has to read in full as plain hex, in either case, and hold a result with an
    // exception. A prefix, an extra digit that makes the count odd, plain words or no text at all
    // count as no error.
    EXPECT_TRUE(is_error(results_hex(boom)));
    EXPECT_TRUE(is_error(upper));
    EXPECT_FALSE(is_error(results_hex()));
    EXPECT_FALSE(is_error("0x" + results_hex(boom)));
    EXPECT_FALSE(is_error(results_hex(boom) + "0"));
    EXPECT_FALSE(is_error("PerformCall error: x"));
    EXPECT_FALSE(is_error(""));
}

} // namespace
} // namespace ulvo::engine
