// The interact endpoint over a scripted bridge: its failure table, the event forms, the
// interaction hash, the deployed flag, exception answers and older engines' write-back.

#include <gtest/gtest.h>

#include "ulvo/engine/tests/engine_fixture.h"

namespace ulvo::engine {
namespace {

using namespace testing;
using execute::CallException;
using execute::CallResult;
using execute::IxnKind;
using execute::RunResult;

std::string calldata_hex(const zorn::Document& d) {
    return "0x" + velk::support::to_hex(zorn::zornize(d));
}

// Joins the request text by hand and without escaping, so the names must hold nothing that JSON
// would need escaped. The extra text goes in just before the closing brace and has to bring its
// own leading comma. The participants field is written even though it is empty, because a request
// without it is refused.
std::string body(const std::string& name, const std::string& callsite,
                 const zorn::Document& args = doc({}), const std::string& extra = "") {
    return "{\"name\":\"" + name + "\",\"callsite\":\"" + callsite + "\",\"calldata\":\"" +
           calldata_hex(args) + "\",\"participants\":[]" + extra + "}";
}

// Encodes a whole list, so a reply can also be scripted with no result or with two, which the
// endpoint has to refuse.
std::string results(std::vector<CallResult> r) {
    return velk::support::to_hex(execute::zornize_results(r));
}

// The version follows from the event type the variant holds, and an empty vector still decides it:
// an empty UlvoEvent040 list gives V0_4_0, while leaving the argument out gives V0_8_0.
CallResult result(std::uint64_t fuel, std::optional<CallException> ex = std::nullopt,
                  execute::VersionedEvents events = std::vector<execute::UlvoEvent050>{}) {
    CallResult r;
    r.version = std::holds_alternative<std::vector<execute::UlvoEvent032>>(events) ? Version::V0_3_2
                : std::holds_alternative<std::vector<execute::UlvoEvent040>>(events)
                    ? Version::V0_4_0
                    : Version::V0_8_0;
    r.fuel = fuel;
    r.exception = std::move(ex);
    r.events = std::move(events);
    return r;
}

// alice and bob; "vault" (ready at once) with Put(key u64) and Ping; "safe" with persistent
// state and the deploy endpoint Init, not ready.
struct Interact : ::testing::Test {
    Lab lab;
    std::string vault_id, safe_id;
    void SetUp() override {
        lab.user("alice");
        lab.user("bob");
        vault_id = lab.logic("vault", manifest_with({{"Put", {arg("key", "u64")}}, {"Ping", {}}}));
        manifest::Manifest safe = manifest_with({{"Init", {}}});
        // Init is the first element, so elements[0] is the routine to change; std::get would throw
        // if that element held another type.
        std::get<manifest::Routine>(safe.elements[0].value).kind = "deploy";
        safe_id = lab.logic("safe", with_state(std::move(safe), {manifest::StateMode::Persistent}));
    }
    // The bridge's answer for a call with one logic... and every other logic and both users.
    void answer(std::string result_text) {
        // The count is read when the reply is queued, so logics have to be added before answer()
        // is called. The fixture's own two give two logic disks; with "old" added it becomes
        // three.
        const auto n = lab.env().logics.size();
        std::vector<MemoryDisk> logic_disks(n, MemoryDisk{});
        std::vector<MemoryDisk> actor_disks(2, MemoryDisk{});
        lab.fake.script.push_back(
            RunResult{std::move(result_text), hex_of(logic_disks), hex_of(actor_disks), ""});
    }
    JsonValue call(const std::string& kind, const std::string& b) {
        return lab.post("/interact/logic/" + kind, b);
    }
};

// Builds the full answer, so comparing with it also checks that data is null and that fuel and
// events have the stated values. The events argument is JSON text pasted in as it is, while the
// message is quoted by json_str.
JsonValue failed(const std::string& message, std::uint64_t fuel = 0, std::string events = "[]") {
    return parse("{\"status\":\"error\",\"message\":" + json_str(message) +
                 ",\"data\":null,\"fuel\":" + std::to_string(fuel) + ",\"events\":" + events + "}");
}

TEST_F(Interact, FailureTableInCheckOrder) {
    const std::string ping = body("vault", "Ping");
    // The first message's column is the length of this text: 46 characters up to the opening quote
    // of the calldata value, 2 for "0x", 4 digits for the empty document, then the closing quote
    // and brace make 54. It moves with any edit here.
    const std::string no_participants =
        "{\"name\":\"vault\",\"callsite\":\"Ping\",\"calldata\":\"" + calldata_hex(doc({})) + "\"}";
    // Some rows break two rules, so the message tells which check comes first: the missing field
    // wins over the environment "nowhere", and the unknown logic "nothing" over the kind "bogus".
    // "Invoke" fails because kinds are matched with case. The last two rows report the state of
    // the deployment, not that the endpoint is of the other kind.
    struct Case {
        std::string path;
        std::string body;
        std::string env;
        std::string message;
        // Decides whether the environment has a default sender for the row. The one row that
        // clears it also sends a null sender, which counts the same as sending none.
        bool sender = true;
    } cases[] = {
        {"/interact/logic/invoke", no_participants, "nowhere",
         "invalid JSON request: missing field `participants` at line 1 column 54"},
        {"/interact/logic/invoke", ping, "nowhere", "environment not found"},
        {"/interact/logic/invoke", body("vault", "Ping", doc({}), ",\"sender\":null"), "main",
         "sender not configured for environment", false},
        {"/interact/invoke", ping, "main", "empty request body"},
        {"/interact/logic/invoke/x", ping, "main", "empty request body"},
        {"/interact/logic/bogus", body("nothing", "Ping"), "main", "logic not found"},
        {"/interact/logic/Invoke", ping, "main", "invalid callsite kind: Invoke"},
        {"/interact/logic/invoke", body("vault", "Nope"), "main", "callsite not found on logic"},
        {"/interact/logic/invoke", body("safe", "Init"), "main",
         "logic is not ready. must be deployed first"},
        {"/interact/logic/deploy", body("vault", "Ping"), "main", "logic is already deployed"},
    };
    for (const auto& c : cases) {
        if (c.sender) {
            lab.env().default_sender = "alice";
        } else {
            lab.env().default_sender.clear();
        }
        EXPECT_EQ(lab.ask(HttpMethod::Post, c.path, c.body, c.env), failed(c.message)) << c.path;
    }
    // No row may reach the bridge: each is turned down by the endpoint's own checks.
    EXPECT_TRUE(lab.fake.calls.empty());
    // A sender in the request needs no default; any first segment stands for "logic".
    lab.env().default_sender.clear();
    // Text that is not an encoded result list comes back unchanged as the error message.
    answer("runtime failed");
    EXPECT_EQ(
        lab.post("/interact/other/invoke", body("vault", "Ping", doc({}), ",\"sender\":\"bob\"")),
        failed("runtime failed"));
    // A reply must hold exactly one result; two are refused here and none just below. The fuel of
    // 1 and 2 is dropped, and the answer reports 0.
    answer(results({result(1), result(2)}));
    EXPECT_EQ(
        lab.post("/interact/logic/invoke", body("vault", "Ping", doc({}), ",\"sender\":\"bob\"")),
        failed("internal error in execution: expected 1 message from ULVO engine, got 2"));
    answer(results({}));
    EXPECT_EQ(
        lab.post("/interact/logic/invoke", body("vault", "Ping", doc({}), ",\"sender\":\"bob\"")),
        failed("internal error in execution: expected 1 message from ULVO engine, got 0"));
    EXPECT_TRUE(lab.env().events.empty());
}

TEST_F(Interact, SuccessEventFormsAndHash) {
    lab.sender("alice");
    const zorn::Document args = doc({{"key", zorn::zornize(std::uint64_t{3})}});
    const zorn::Document data = doc({{"v", zorn::zornize(std::uint64_t{1})}});
    // t1 serves as an event topic. The identifier in other belongs to no logic of the environment,
    // which brings out the fallback to the logic that was called.
    Array32 t1{}, other{};
    t1.fill(0x71);
    other.fill(0x99);
    // The event holds the 32-byte identifier, while the answer shows the full id text, so the
    // endpoint has to look the logic up to get from one to the other.
    const LogicId safe = *protocol::LogicId::from_str(safe_id);
    std::vector<execute::UlvoEvent050> e50 = {
        {{t1}, data, Array32{1}, safe.identifier().bytes}, // another logic of the environment
        {{}, data, Array32{2}, other},                     // no logic: the target's id
    };
    CallResult ok = result(42, std::nullopt, e50);
    ok.output = doc({{"out", zorn::zornize(std::string("x"))}});
    answer(results({ok}));
    const JsonValue got = lab.post("/interact/logic/invoke",
                                   body("vault", "Put", args, ",\"fuel\":500,\"volume\":7"));

    // The expected hash is computed from the endpoint's name, the arguments and fixed numbers. The
    // request's 500 and 7 appear nowhere in the record, and the two hashes still have to agree.
    execute::Ixn record{IxnKind::Invoke, 1, 1000000, 100000, "Put", args};
    protocol::Hash32 ixhash;
    ixhash.bytes = record.hash();
    const std::string ix = ixhash.to_string();
    const std::string d = "0x" + velk::support::to_hex(zorn::zornize(data));
    EXPECT_EQ(text_of(member(got, "status")), "success") << got.to_compact();
    EXPECT_EQ(member(got, "fuel"), J("42"));
    EXPECT_EQ(member(member(got, "data"), "ixhash"), JsonValue(ix));
    EXPECT_EQ(member(member(got, "data"), "result"),
              J("{'ok':true,'fuel':42,'output':'0x" +
                velk::support::to_hex(zorn::zornize(*ok.output)) + "','error':''}"));
    const auto& list = *member(got, "events").as_array();
    // Asserted, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(list.size(), 2u);
    protocol::Hash32 h1;
    h1.bytes = t1;
    // Array32{1} sets the first byte and zeroes the rest, hence "01" followed by 62 zeros. The
    // logic id is that of "safe", which the event names, although "vault" was called.
    EXPECT_EQ(list[0],
              J("{'ixhash':'" + ix + "','address':'0x01" + std::string(62, '0') + "','logicID':'" +
                safe_id + "','topics':['" + h1.to_string() + "'],'data':'" + d + "'}"));
    EXPECT_EQ(list[1], J("{'ixhash':'" + ix + "','address':'0x02" + std::string(62, '0') +
                         "','logicID':'" + vault_id + "','topics':[],'data':'" + d + "'}"));
    EXPECT_EQ(lab.get("/events"), success_answer(member(got, "events").to_compact()));

    // The hash ignores the request's fuel and volume; no output document answers null.
    answer(results({result(1)}));
    const JsonValue again = lab.post("/interact/logic/invoke", body("vault", "Put", args));
    EXPECT_EQ(member(member(again, "data"), "ixhash"), JsonValue(ix));
    EXPECT_EQ(member(member(again, "data"), "result"),
              J("{'ok':true,'fuel':1,'output':null,'error':''}"));
    // The two older forms: 0.3.2 carries an address, 0.4.0 none.
    std::vector<execute::UlvoEvent032> e32 = {{Array32{5}, {t1}, data}};
    std::vector<execute::UlvoEvent040> e40 = {{{t1}, data}};
    answer(results({result(1, std::nullopt, e32)}));
    const JsonValue old32 = lab.post("/interact/logic/invoke", body("vault", "Ping"));
    EXPECT_EQ(member(member(old32, "events").as_array()->at(0), "address"),
              JsonValue("0x05" + std::string(62, '0')));
    answer(results({result(1, std::nullopt, e40)}));
    const JsonValue old40 = lab.post("/interact/logic/invoke", body("vault", "Ping"));
    const auto& ev40 = member(old40, "events").as_array()->at(0);
    EXPECT_TRUE(member(ev40, "address").is_null());
    EXPECT_EQ(member(ev40, "logicID"), JsonValue(vault_id));
    // Two events came from the first call, none from its repeat and one from each older form: 2 +
    // 0 + 1 + 1.
    EXPECT_EQ(lab.env().events.size(), 4u);
}

TEST_F(Interact, DeployFlagAndExceptions) {
    lab.sender("alice");
    std::vector<execute::UlvoEvent050> one = {{{}, doc({}), Array32{1}, Array32{}}};
    // A raised call still reports what it used and did: fuel 9 and the event come back, and the
    // event is logged. The deployed flag stays down, so the same deployment can be tried again
    // below.
    answer(results({result(9, CallException{"builtin.Revert", "no", true, {}}, one)}));
    const JsonValue raised = lab.post("/interact/logic/deploy", body("safe", "Init"));
    EXPECT_EQ(text_of(member(raised, "message")), "no");
    EXPECT_EQ(member(raised, "fuel"), J("9"));
    EXPECT_EQ(member(raised, "events").as_array()->size(), 1u);
    EXPECT_TRUE(member(raised, "data").is_null());
    EXPECT_FALSE(lab.env().logic("safe")->deployed);
    EXPECT_EQ(lab.env().events.size(), 1u);

    // A reply without an exception raises the flag. This has to come after the failed attempt,
    // since a deployed logic refuses another deploy.
    answer(results({result(3)}));
    EXPECT_EQ(text_of(member(lab.post("/interact/logic/deploy", body("safe", "Init")), "status")),
              "success");
    EXPECT_TRUE(lab.env().logic("safe")->deployed);

    // The message is reworded when the class is exactly "builtin.CallFailure" and the text has the
    // "missing data for" form. The other rows each break one of these two conditions and must come
    // back unchanged.
    struct Case {
        std::string cls;
        std::string error;
        std::string message;
    } cases[] = {
        {"builtin.CallFailure", "missing data for 'key'",
         "invalid calldata for callsite 'Ping': missing data for 'key'"},
        {"builtin.CallFailure", "data missing", "data missing"},
        {"builtin.Other", "missing data for 'key'", "missing data for 'key'"},
        {"builtin.CallFailureX", "missing data for 'key'", "missing data for 'key'"},
    };
    for (const auto& c : cases) {
        answer(results({result(4, CallException{c.cls, c.error, false, {}})}));
        EXPECT_EQ(lab.post("/interact/logic/invoke", body("vault", "Ping")), failed(c.message, 4))
            << c.cls;
    }
}

// Older engines: a call that raised, or an asset creation, is answered as it is, not with the
// write-back's failure on a logic that has no stored state yet.
TEST_F(Interact, OlderEnginesWriteBackOnlyAfterAPlainCall) {
    lab.sender("alice");
    const std::string old_id = lab.logic(
        "old", manifest_with({{"Ping", {}}}, manifest::ManifestKind::Logic, Version::V0_4_0));
    std::vector<execute::UlvoEvent040> ev = {{{}, doc({})}};
    answer(results({result(5, CallException{"builtin.Revert", "boom", true, {}}, ev)}));
    const JsonValue raised = lab.post("/interact/logic/invoke", body("old", "Ping"));
    EXPECT_EQ(text_of(member(raised, "message")), "boom");
    EXPECT_EQ(member(raised, "fuel"), J("5"));
    EXPECT_EQ(member(raised, "events").as_array()->size(), 1u);
    EXPECT_EQ(lab.env().events.size(), 1u);

    // A plain call writes the returned state into account storage, which the storage query
    // reads back under the request's account, logic id and slot.
    const Address old_addr = lab.env().logic("old")->address();
    const MemoryDisk state = disk_with(old_addr, 1, {0xaa});
    // The slot key is 32 bytes of 0x01, written as 64 hex digits, and has to name the slot that
    // disk_with filled when given 1.
    std::string slot1;
    for (int i = 0; i < 32; ++i) {
        slot1 += "01";
    }
    // The type is spelled out although the list is empty, because result() takes the version from
    // it; the default would stamp the reply V0_8_0.
    const std::string plain =
        results({result(1, std::nullopt, std::vector<execute::UlvoEvent040>{})});
    // Queued by hand because answer() supplies blank disks, and 0xaa has to arrive on the logic's
    // disk for the storage query to find it.
    lab.fake.script.push_back(RunResult{plain, hex_of(state), hex_of(MemoryDisk{}), ""});
    EXPECT_EQ(text_of(member(lab.post("/interact/logic/invoke", body("old", "Ping")), "status")),
              "success");
    EXPECT_EQ(
        lab.get("/accounts/" + old_addr.to_0x_string() + "/storage/" + old_id + "/0x" + slot1),
        success_answer("{\"key\":\"0x" + slot1 + "\",\"val\":\"aa\"}"));

    // Asset creation of an older engine's asset logic.
    auto asset = manifest_with({}, manifest::ManifestKind::Asset, Version::V0_4_0);
    asset.elements.push_back(manifest::Element{manifest::Asset{}});
    lab.logic("coin", asset);
    // The older zorn form keeps no manifest kind: make the stored logic the asset it stands for.
    lab.env().logic_mut("coin")->manifest.kind = manifest::ManifestKind::Asset;
    // Cleared so that the final check proves something: it can pass only if the creation raises
    // the flag.
    lab.env().logic_mut("coin")->deployed = false;
    // The value types matter to the encoding: decimals is a 64-bit number, max_supply a 256-bit
    // one and manager the raw address bytes.
    const zorn::Document desc = doc({{"symbol", zorn::zornize(std::string("C"))},
                                     {"decimals", zorn::zornize(std::uint64_t{2})},
                                     {"manager", zorn::zornize(Address{}.bytes)},
                                     {"max_supply", zorn::zornize(zorn::U256(100))},
                                     {"enable_events", zorn::zornize(false)}});
    const JsonValue created = lab.post("/interact/logic/create_asset", body("coin", "", desc));
    EXPECT_EQ(text_of(member(created, "status")), "success") << text_of(member(created, "message"));
    EXPECT_TRUE(lab.env().logic("coin")->deployed);
}

} // namespace
} // namespace ulvo::engine
