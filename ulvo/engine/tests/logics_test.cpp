// The logics endpoints: adding from each encoding, logic ids and their flags, the listing,
// details, manifest query and removal.

#include <gtest/gtest.h>

#include "support/digest.h"
#include "ulvo/engine/logics.h"
#include "ulvo/engine/tests/engine_fixture.h"

namespace ulvo::engine {
namespace {

using namespace testing;
using manifest::StateMode;

// Turns JSON or YAML text into request content. It goes by the view's length, so a zero byte
// inside would not cut the text short.
std::string hex(std::string_view text) {
    return velk::support::to_hex(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(Logics, AddFailuresInCheckOrder) {
    Lab lab;
    const auto m = manifest_with({{"Run", {}}});
    const std::string zorn = velk::support::to_hex(m.zornize());
    lab.logic("taken", m);
    // The rows follow the checks: body, environment, hex, encoding, manifest, name. "zz" under
    // "nowhere" is bad hex with an unknown encoding, yet the environment is reported. "0x0xabc"
    // loses both prefixes and leaves three digits. The bytes c3 a9 are even in number, so the
    // first one is reported instead, read as the character U+00C3, whose UTF-8 form is c3 83.
    struct Case {
        std::string body;
        std::string env;
        std::string message;
    } cases[] = {
        {"", "nowhere", "invalid JSON request: EOF while parsing a value at line 1 column 0"},
        {"{\"name\":\"x\"}", "nowhere",
         "invalid JSON request: missing field `manifest` at line 1 column 12"},
        {Lab::add_body("x", "bogus", "zz"), "nowhere", "environment not found"},
        {Lab::add_body("x", "bogus", "0x0xabc"), "main", "invalid hex: Odd number of digits"},
        {Lab::add_body("x", "bogus", "{}"), "main",
         "invalid hex: Invalid character '{' at position 0"},
        {Lab::add_body("x", "bogus", "\xc3\xa9"), "main",
         "invalid hex: Invalid character '\xc3\x83' at position 0"},
        {Lab::add_body("x", "bogus", zorn), "main", "invalid encoding"},
        {Lab::add_body("x", "json", hex("{}")), "main",
         "malformed manifest: missing field `syntax` at line 1 column 2"},
        {Lab::add_body("x", "json", hex(m.to_json() + " x")), "main",
         "malformed manifest: trailing characters"},
        {Lab::add_body("x", "zorn", "00"), "main", "malformed manifest: "},
        {Lab::add_body("taken", "zorn", zorn), "main", "logic taken already exists"},
    };
    for (const auto& c : cases) {
        const JsonValue got = lab.ask(HttpMethod::Post, "/logics", c.body, c.env);
        // Messages ending this way are compared as a prefix, because the parser detail that
        // follows them is not spelled out in the table; the others must match the whole answer.
        if (c.message.ends_with(": ") || c.message.ends_with("characters")) {
            EXPECT_TRUE(text_of(member(got, "message")).starts_with(c.message)) << got.to_compact();
        } else {
            EXPECT_EQ(got, error_answer(c.message)) << c.body;
        }
    }
    // One logic and one account are those of "taken", so no failing row left a half-made entry
    // behind.
    EXPECT_EQ(lab.env().logics.size(), 1u);
    EXPECT_EQ(lab.env().accounts.size(), 1u);
}

TEST(Logics, FlagBytesReadinessAndEncodings) {
    const auto base = manifest_with({{"Run", {}}});
    auto asset = base;
    asset.kind = manifest::ManifestKind::Asset;
    // The first id byte adds up from the manifest: 0x01 for an asset, 0x04 for ephemeral or actor
    // state, 0x08 for persistent or logic state, so logic and actor state together give 0x0c. In
    // these rows a logic is ready at once unless it has the 0x08 bit or is an asset.
    struct Case {
        manifest::Manifest m;
        std::uint8_t flags;
        bool ready;
    } cases[] = {
        {base, 0x00, true},
        {with_state(base, {StateMode::Ephemeral}), 0x04, true},
        {with_state(base, {StateMode::Actor}), 0x04, true},
        {with_state(base, {StateMode::Persistent}), 0x08, false},
        {with_state(base, {StateMode::Logic}), 0x08, false},
        {with_state(base, {StateMode::Logic, StateMode::Actor}), 0x0c, false},
        {asset, 0x01, false},
    };
    Lab lab;
    int n = 0;
    for (const auto& c : cases) {
        // A fresh name for each row, since a name already in use is refused.
        const std::string name = "l" + std::to_string(n++);
        const std::string id_text = lab.logic(name, c.m);
        auto id = protocol::LogicId::from_str(id_text);
        ASSERT_TRUE(id) << id_text;
        EXPECT_EQ(id->bytes[0], c.flags) << name;
        EXPECT_EQ(id->bytes[1], 0);
        EXPECT_EQ(id->bytes[2], 0);
        const Logic& l = *lab.env().logic(name);
        EXPECT_EQ(l.logic_id, *id);
        EXPECT_EQ(l.deployed, c.ready) << name;
        EXPECT_EQ(l.asset_descriptor.has_value(), c.m.kind == manifest::ManifestKind::Asset);
        EXPECT_EQ(lab.env().accounts.at(l.address()).kind, AccountKind::Logic);
        EXPECT_EQ(member(member(lab.get("/logics/" + name), "data"), "ready"), JsonValue(c.ready));
    }

    // JSON and YAML text travel as hex of their text; "yml" in any case reads YAML; the same
    // manifest twice gives two addresses.
    const auto yaml = base.to_yaml();
    ASSERT_TRUE(yaml);
    std::set<std::string> ids;
    // The "0x" prefix may be absent or repeated: three rows send bare hex and one sends it behind
    // two prefixes.
    for (const auto& [enc, content] : {std::pair{std::string("JsOn"), hex(base.to_json())},
                                       {"yMl", hex(*yaml)},
                                       {"yaml", "0x0x" + hex(*yaml)},
                                       {"zorn", velk::support::to_hex(base.zornize())}}) {
        auto a = lab.post("/logics", Lab::add_body("enc" + enc, enc, content));
        ASSERT_EQ(text_of(member(a, "status")), "success") << enc << a.to_compact();
        const auto& data = member(a, "data");
        EXPECT_EQ(member(data, "consumed"),
                  JsonValue(velk::support::JsonNumber{velk::support::JsonNumber::Kind::U64,
                                                      base.compute_fuel()}));
        ids.insert(text_of(member(data, "logic_id")));
        // Encoding the stored manifest again gives the same bytes, so neither text form changed it
        // on the way in.
        EXPECT_EQ(lab.env().logic("enc" + enc)->manifest.zornize(), base.zornize()) << enc;
    }
    EXPECT_EQ(ids.size(), 4u);
}

TEST(Logics, ListingDetailsManifestAndRemoval) {
    Lab lab;
    auto m = manifest_with({{"Pay", {arg("a", "u64"), arg("b", "string")}}, {"Ping", {}}});
    std::get<manifest::Routine>(m.elements[0].value).returns = {arg("ok", "bool")};
    std::get<manifest::Routine>(m.elements[1].value).kind = "deploy";
    // Ephemeral state leaves the logic ready at once, which is why the details below say so
    // although Ping is a deploy endpoint.
    m = with_state(m, {StateMode::Ephemeral});
    const std::string id = lab.logic("bank", m);
    const std::string zorn = "0x" + velk::support::to_hex(m.zornize());
    // The id text is "0x", three leading bytes as six digits, then the address, so dropping 2 + 6
    // characters leaves the address digits.
    const std::string address = "0x" + id.substr(2 + 6);
    const std::string digest = velk::support::to_hex(velk::support::blake2b_256(m.zornize()));

    // The details carry a digest of the zorn bytes without "0x", whereas the listing carries the
    // full encoding with it. Each ptr is the routine's place in the manifest, counted from 1.
    const JsonValue details = success_answer(
        "{\"name\":\"bank\",\"ready\":true,\"edition\":0,\"engine\":\"ULVO\",\"logic_id\":\"" + id +
        "\",\"address\":\"" + address + "\",\"manifest\":\"" + digest +
        "\",\"callsites\":{\"Pay\":{\"ptr\":1,\"kind\":\"invoke\",\"sign\":\"(a u64, b string) "
        "-> (ok bool)\"},\"Ping\":{\"ptr\":2,\"kind\":\"deploy\",\"sign\":\"() -> ()\"}}}");
    EXPECT_EQ(lab.get("/logics/bank"), details);
    EXPECT_EQ(lab.get("/logics/" + id), details);
    const JsonValue listing =
        success_answer("{\"bank\":{\"logicID\":\"" + id + "\",\"manifest\":\"" + zorn + "\"}}");
    EXPECT_EQ(lab.get("/logics"), listing);
    // Names are matched with case, and one that matches nothing is answered with the listing, not
    // with an error.
    EXPECT_EQ(lab.get("/logics/BANK"), listing);

    // The number of segments is checked before their form, and the encoding before the logic:
    // "yml" is refused although no logic "x" exists. Adding a logic accepts that spelling, this
    // query does not. "Manifest" fails because the word is matched with case.
    struct Case {
        std::string path;
        std::string env;
        std::string message;
    } failures[] = {
        {"/logics/bank/manifest/json", "nowhere", "environment not found"},
        {"/logics/x/y/z/w", "main", "too many arguments"},
        {"/logics/x/y", "main",
         "invalid logics request: has to be in form <logic_name>/manifest/<encoding>"},
        {"/logics/x/data/json", "main",
         "invalid logics request: has to be in form <logic_name>/manifest/<encoding>"},
        {"/logics/x/Manifest/json", "main",
         "invalid logics request: has to be in form <logic_name>/manifest/<encoding>"},
        {"/logics/x/manifest/yml", "main", "invalid encoding"},
        {"/logics/x/manifest/json", "main", "logic not found"},
    };
    for (const auto& c : failures) {
        EXPECT_EQ(lab.ask(HttpMethod::Get, c.path, "", c.env), error_answer(c.message)) << c.path;
    }
    // The encoding is read in any case and echoed in capitals, but the content is the same zorn
    // hex for all three.
    for (const auto& [asked, named] :
         {std::pair{"json", "JSON"}, {"YaMl", "YAML"}, {"zorn", "ZORN"}}) {
        EXPECT_EQ(lab.get("/logics/bank/manifest/" + std::string(asked)),
                  success_answer("{\"encoding\":\"" + std::string(named) + "\",\"content\":\"" +
                                 zorn + "\"}"));
    }
    EXPECT_EQ(lab.get("/logics/" + id + "/manifest/json"),
              success_answer("{\"encoding\":\"JSON\",\"content\":\"" + zorn + "\"}"));

    // Removal matches names only and leaves the account behind.
    EXPECT_EQ(lab.del("/logics/" + id), error_answer("logic not found"));
    EXPECT_EQ(lab.ask(HttpMethod::Delete, "/logics/bank", "", "nowhere"),
              error_answer("environment not found"));
    // The extra segment is ignored, so this removes "bank".
    EXPECT_EQ(lab.del("/logics/bank/extra"), success_answer("null"));
    EXPECT_EQ(lab.env().accounts.size(), 1u);
    lab.logic("a", m);
    lab.logic("b", m);
    // Without a name the request removes every logic, here "a" and "b", so the listing that
    // answers an unknown name is then empty.
    EXPECT_EQ(lab.del("/logics"), success_answer("null"));
    EXPECT_EQ(lab.get("/logics"), success_answer("{}"));
    EXPECT_EQ(lab.get("/logics/a"), success_answer("{}"));
}

TEST(Logics, LogicIdLayout) {
    // Each byte differs from the others, so a shifted or reversed copy would show.
    Address a;
    for (std::size_t i = 0; i < 32; ++i) {
        a.bytes[i] = static_cast<std::uint8_t>(i);
    }
    // 0x0b is 0x08 + 0x02 + 0x01, from the three true arguments; the false one leaves 0x04 clear.
    // 0x0102 goes into the next two bytes, high byte first.
    const LogicId id = new_logic_id_v0(true, false, true, true, 0x0102, a);
    EXPECT_EQ(id.bytes[0], 0x0b);
    EXPECT_EQ(id.bytes[1], 0x01);
    EXPECT_EQ(id.bytes[2], 0x02);
    EXPECT_EQ(id.identifier().bytes, a.bytes);
}

} // namespace
} // namespace ulvo::engine
