// The lab's road end to end: a fixture project compiled by the built velklang, then requests
// through the engine and the real bridge, a snapshot, and a restore into a new engine.

#include <gtest/gtest.h>

#include "src/tests/run_velklang.h"
#include "support/digest.h"
#include "ulvo/engine/events_filter.h"
#include "ulvo/engine/tests/engine_fixture.h"
#include "ulvo/manifest/manifest.h"

namespace ulvo::engine {
namespace {

using namespace testing;
namespace fs = std::filesystem;

std::string trimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.pop_back();
    }
    return s;
}

std::string hex_text(std::string_view text) {
    return velk::support::to_hex(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Asks an engine as the lab does and parses its answer.
JsonValue ask(Engine& engine, HttpMethod method, const std::string& path,
              const std::string& body = "") {
    auto r = engine.make_request(path, method, body, {{"X-Fennik-Environment", "main"}});
    EXPECT_TRUE(r) << path << ": " << r.error().text;
    return r ? parse(*r) : JsonValue();
}

std::string count_body(std::uint64_t by) {
    const zorn::Document args = doc({{"by", zorn::zornize(by)}});
    return "{\"name\":\"tally\",\"callsite\":\"Count\",\"calldata\":\"0x" +
           velk::support::to_hex(zorn::zornize(args)) +
           "\",\"sender\":null,\"participants\":[],\"fuel\":null,\"volume\":null}";
}

std::string ixhash(execute::IxnKind kind, const std::string& callsite, const zorn::Document& args) {
    execute::Ixn record{kind, 1, 1000000, 100000, callsite, args};
    protocol::Hash32 h;
    h.bytes = record.hash();
    return h.to_string();
}

std::string zorn_hex(const auto& value) {
    return "0x" + velk::support::to_hex(zorn::zornize(value));
}

TEST(EngineGate, CompiledLogicThroughTheRealBridge) {
    velk_e2e::TempDir dir("engine_gate");
    const fs::path project = dir.path / "tally";
    fs::copy(fs::path(VELK_TALLY_DIR), project);
    for (const std::string form : {"json", "zorn"}) {
        auto r = velk_e2e::velklang("compile --fileform " + form, "", project);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string json_text = velk_e2e::slurp(project / "tally.json");
    const std::string zorn_text = trimmed(velk_e2e::slurp(project / "tally.zorn"));
    auto manifest = manifest::Manifest::from_zorn(zorn_text);
    ASSERT_TRUE(manifest) << manifest.error().to_string();
    const std::string digest =
        velk::support::to_hex(velk::support::blake2b_256(manifest->zornize()));

    Engine engine;
    const JsonValue alice = ask(engine, HttpMethod::Post, "/users", "{\"username\":\"alice\"}");
    const std::string alice_addr = text_of(member(member(alice, "data"), "address"));
    EXPECT_EQ(alice, success_answer("{\"username\":\"alice\",\"address\":\"" + alice_addr + "\"}"));
    const std::string bob_addr = "0x" + std::string(64, 'b');
    EXPECT_EQ(ask(engine, HttpMethod::Post, "/users",
                  "{\"username\":\"bob\",\"address\":\"" + bob_addr + "\"}"),
              success_answer("{\"username\":\"bob\",\"address\":\"" + bob_addr + "\"}"));
    EXPECT_EQ(ask(engine, HttpMethod::Post, "/defaults/sender", "{\"username\":\"alice\"}"),
              success_answer("{\"username\":\"alice\",\"address\":\"" + alice_addr + "\"}"));

    const std::string fuel = std::to_string(manifest->compute_fuel());
    const JsonValue added =
        ask(engine, HttpMethod::Post, "/logics", Lab::add_body("tally", "ZORN", "0x" + zorn_text));
    const std::string id = text_of(member(member(added, "data"), "logic_id"));
    EXPECT_EQ(added, success_answer("{\"logic_id\":\"" + id + "\",\"consumed\":" + fuel + "}"));
    ASSERT_EQ(id.size(), 72u);
    EXPECT_EQ(id.substr(0, 8), "0x0c0000"); // persistent and ephemeral state
    const JsonValue from_json = ask(engine, HttpMethod::Post, "/logics",
                                    Lab::add_body("tally_json", "json", hex_text(json_text)));
    EXPECT_EQ(text_of(member(from_json, "status")), "success") << from_json.to_compact();
    EXPECT_EQ(member(member(from_json, "data"), "consumed"), parse(fuel));

    const std::string address = "0x" + id.substr(8);
    // The class, the event and the two states come first, so the routines are elements 4 to 7;
    // a field's type is the manifest's type text.
    const JsonValue details = ask(engine, HttpMethod::Get, "/logics/tally");
    EXPECT_EQ(details, success_answer(
                           "{\"name\":\"tally\",\"ready\":false,\"edition\":0,\"engine\":\"ULVO\","
                           "\"logic_id\":\"" +
                           id + "\",\"address\":\"" + address + "\",\"manifest\":\"" + digest +
                           "\",\"callsites\":{"
                           "\"Init\":{\"ptr\":4,\"kind\":\"deploy\",\"sign\":\"() -> ()\"},"
                           "\"Count\":{\"ptr\":5"
                           ",\"kind\":\"invoke\",\"sign\":\"(by u64) -> "
                           "(entry class.Entry)\"},"
                           "\"Total\":{\"ptr\":6,\"kind\":\"invoke\",\"sign\":\"() -> "
                           "(total u64)\"},"
                           "\"Last\":{\"ptr\":7,\"kind\":\"invoke\",\"sign\":\"() -> "
                           "(count u64)\"}}}"))
        << details.to_compact();

    // A routine that returns nothing still answers an output document, the empty one.
    const JsonValue deployed = ask(engine, HttpMethod::Post, "/interact/logic/deploy",
                                   "{\"name\":\"tally\",\"callsite\":\"Init\",\"calldata\":\"" +
                                       zorn_hex(doc({})) + "\",\"participants\":[]}");
    const std::string deploy_fuel = member(deployed, "fuel").to_compact();
    EXPECT_EQ(deployed, parse("{\"status\":\"success\",\"message\":null,\"data\":{\"ixhash\":\"" +
                              ixhash(execute::IxnKind::Deploy, "Init", doc({})) +
                              "\",\"result\":{\"ok\":true,\"fuel\":" + deploy_fuel +
                              ",\"output\":\"" + zorn_hex(doc({})) +
                              "\",\"error\":\"\"}},\"fuel\":" + deploy_fuel + ",\"events\":[]}"))
        << deployed.to_compact();
    EXPECT_EQ(member(member(ask(engine, HttpMethod::Get, "/logics/" + id), "data"), "ready"),
              JsonValue(true));

    // Count(by: 2): the entry out, one Counted event with the total as its topic.
    const zorn::Document by2 = doc({{"by", zorn::zornize(std::uint64_t{2})}});
    const JsonValue counted =
        ask(engine, HttpMethod::Post, "/interact/logic/invoke", count_body(2));
    const std::string ix = ixhash(execute::IxnKind::Invoke, "Count", by2);
    const std::string count_fuel = member(counted, "fuel").to_compact();
    const std::string output = text_of(member(member(member(counted, "data"), "result"), "output"));
    auto out_doc = zorn::dezornize<zorn::Document>(protocol::ZornBytes::from_str(output)->bytes);
    ASSERT_TRUE(out_doc);
    EXPECT_TRUE(out_doc->entries().contains("entry"));
    // A topic field's topic is the digest of the value's zorn encoding; the data holds every
    // field by name.
    protocol::Hash32 total_topic;
    total_topic.bytes = velk::support::blake2b_256(zorn::zornize(std::uint64_t{2}));
    const std::string event_data = zorn_hex(doc({{"total", zorn::zornize(std::uint64_t{2})}}));
    // An emit without an actor goes to the logic itself, so the event carries its address.
    const std::string event = "{\"ixhash\":\"" + ix + "\",\"address\":\"" + address +
                              "\",\"logicID\":\"" + id + "\",\"topics\":[\"" +
                              name_digest("Counted").to_string() + "\",\"" +
                              total_topic.to_string() + "\"],\"data\":\"" + event_data + "\"}";
    EXPECT_EQ(counted, parse("{\"status\":\"success\",\"message\":null,\"data\":{\"ixhash\":\"" +
                             ix + "\",\"result\":{\"ok\":true,\"fuel\":" + count_fuel +
                             ",\"output\":\"" + output + "\",\"error\":\"\"}},\"fuel\":" +
                             count_fuel + ",\"events\":[" + event + "]}"))
        << counted.to_compact();

    EXPECT_EQ(ask(engine, HttpMethod::Get, "/events?name=Counted"),
              success_answer("[" + event + "]"));
    EXPECT_EQ(ask(engine, HttpMethod::Get, "/events?name=Other"), success_answer("[]"));

    // The total is the value of the logic state's first slot, so its key is the slot number
    // itself; the disk holds its zorn encoding.
    const std::string slot(64, '0');
    const std::string storage = "/accounts/" + address + "/storage/" + id + "/" + slot;
    auto stored = [&](std::uint64_t total) {
        return success_answer("{\"key\":\"" + slot + "\",\"val\":\"" +
                              velk::support::to_hex(zorn::zornize(total)) + "\"}");
    };
    EXPECT_EQ(ask(engine, HttpMethod::Get, storage), stored(2));

    // Snapshot, restore into a new engine, and count on there.
    auto bytes = engine.snapshot_state("main");
    ASSERT_TRUE(bytes);
    Engine restored;
    auto done = restored.restore_state("main", *bytes);
    ASSERT_TRUE(done) << done.error();
    const JsonValue again =
        ask(restored, HttpMethod::Post, "/interact/logic/invoke", count_body(3));
    EXPECT_EQ(text_of(member(again, "status")), "success") << again.to_compact();
    auto again_doc = zorn::dezornize<zorn::Document>(
        protocol::ZornBytes::from_str(
            text_of(member(member(member(again, "data"), "result"), "output")))
            ->bytes);
    ASSERT_TRUE(again_doc);
    EXPECT_EQ(ask(restored, HttpMethod::Get, storage), stored(5));
    EXPECT_EQ(
        member(ask(restored, HttpMethod::Get, "/events?name=Counted"), "data").as_array()->size(),
        2u);
    // The first engine is untouched by the second.
    EXPECT_EQ(ask(engine, HttpMethod::Get, storage), stored(2));
}

} // namespace
} // namespace ulvo::engine
