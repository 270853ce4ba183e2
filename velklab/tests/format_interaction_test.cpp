// Interaction results and events as the lab prints them.
#include <gtest/gtest.h>

#include "lab_text.h"
#include "support/digest.h"
#include "support/hex.h"
#include "ulvo/execute/typed_decode.h"
#include "velklab/res_handlers/formatters.h"
#include "velklab/res_handlers/payload_text.h"
#include "zorn/codec.h"

namespace velklab {
namespace {

using namespace velklab::testing;
namespace interaction = proto::interaction;

// Fills the whole hash with one byte, so expected text can be written as a repeat: hash(0x11) must
// print as hexrep("11", 32).
proto::Hash32 hash(std::uint8_t b) {
    proto::Hash32 h;
    h.bytes.fill(b);
    return h;
}

// Expected texts run payloads through the decoder itself, so the tables below pin layout and
// unwrapping and not the decoder's own wording.
std::string rendered(const zorn::Bytes& b) {
    return ulvo::execute::try_dezornize(b);
}

// The fixed fields get different fill bytes (0x11, 0x22, 0x33), so two swapped fields show up in
// the printed text. With address false the optional stays empty, which is a different case from an
// address made of zeros.
interaction::Event event(std::vector<proto::Hash32> topics, zorn::Bytes data, bool address) {
    interaction::Event e;
    e.ixhash = hash(0x11);
    if (address) {
        e.address = proto::Identifier{};
        e.address->bytes.fill(0x22);
    }
    e.logic_id.bytes.fill(0x33);
    e.topics = std::move(topics);
    e.data.bytes = std::move(data);
    return e;
}

TEST(LabPayloadText, BuiltinLogTopicIsTheDigestOfItsName) {
    // The literal is split because a hex escape takes in every hex digit that follows it. In one
    // piece, \x06 would swallow the b of builtin and become the single byte 0x6b.
    auto expected = velk::support::blake2b_256(velk::support::as_bytes("\x06"
                                                                       "builtin.Log"));
    // This form of std::equal takes its length from the computed digest, so the topic must hold at
    // least that many bytes.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), builtin_log_topic().bytes.begin()));
}

TEST(LabPayloadText, Unwrapping) {
    // Both functions get the same input but differ in depth. The event form strips repeated map[
    // prefixes and closing brackets, so map[map[a:1]] gives a:1; the output form takes off one
    // layer and gives map[a:1]. A prefix counts at the start of the text, not inside it, as
    // xmap[a] shows. A lone map[ becomes empty in the event form but stays whole in the output
    // form.
    struct Case {
        std::string in, event, output;
    } cases[] = {
        {"map[a:1]", "a:1", "a:1"},
        {"map[map[a:1]]", "a:1", "map[a:1]"},
        {"map[]", "", ""},
        {"map[", "", "map["},
        {"abc]]", "abc", "abc]"},
        {"[1 2]", "[1 2", "[1 2"},
        {"plain", "plain", "plain"},
        {"", "", ""},
        {"]", "", ""},
        {"xmap[a]", "xmap[a", "xmap[a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unwrap_event_text(c.in), c.event) << c.in;
        EXPECT_EQ(unwrap_output_text(c.in), c.output) << c.in;
    }
}

TEST(LabPayloadText, ErrorHexDecoding) {
    // to_hex yields bare digits, so the 0x prefixes in the checks below are added by hand.
    auto hi = velk::support::to_hex(zorn::zornize(std::string("hi")));
    EXPECT_EQ(render_error_hex(hi), rendered(zorn::zornize(std::string("hi"))));
    EXPECT_EQ(render_error_hex("0x0x" + hi), render_error_hex(hi));
    // Dropping one digit leaves an odd count, which can't form whole bytes. Such input, text that
    // isn't hex and an empty string are all expected to give the text of an empty payload.
    EXPECT_EQ(render_error_hex("0x" + hi.substr(1)), rendered({}));
    EXPECT_EQ(render_error_hex("zz"), rendered({}));
    EXPECT_EQ(render_error_hex(""), rendered({}));
}

// Sets the response-level fields and leaves data and events to the test. This fuel is separate
// from the one inside the result, and the table uses different numbers to tell which of them is
// printed.
interaction::InteractionResponse call(std::string status, std::optional<std::string> message,
                                      std::uint64_t fuel) {
    interaction::InteractionResponse r;
    r.status = std::move(status);
    r.message = std::move(message);
    r.fuel = fuel;
    return r;
}

interaction::Data result(std::uint64_t fuel, std::optional<zorn::Bytes> output, std::string error) {
    interaction::InvokeDeployEnlist d;
    d.ixhash = hash(0x44);
    // Derived from the error text, so a row can't pair a good result with an error.
    d.result.ok = error.empty();
    d.result.fuel = fuel;
    // An absent output stays unset, and the table then expects no Execution Outputs part at all.
    if (output) {
        d.result.output = proto::ZornBytes{*output};
    }
    d.result.error = std::move(error);
    return d;
}

TEST(LabFormatInteraction, Table) {
    const zorn::Bytes hi = zorn::zornize(std::string("hi"));
    const zorn::Bytes map = zorn::zornize(std::map<std::string, std::uint64_t>{{"a", 1}});
    const std::string hi_text = rendered(hi);
    const std::string log_line = ">> " + M + "builtin.Log" + Z + " [" + G + hexrep("22", 32) + Z +
                                 "] " + unwrap_event_text(rendered(map));
    // 900 and the 0x44 hash come from result(). The responses in these rows carry fuel 0, so the
    // heading has to be read from the nested result.
    const std::string complete =
        "Execution Complete! [" + G + "900 FUEL" + Z + "] [" + G + hexrep("44", 32) + Z + "]";

    auto with = [](interaction::InteractionResponse r, std::optional<interaction::Data> data,
                   std::vector<interaction::Event> events) {
        r.data = std::move(data);
        r.events = std::move(events);
        InvokeDeployEnlist a;
        a.response = std::move(r);
        return a;
    };
    auto builtin = event({builtin_log_topic()}, map, true);
    // Three topics and no address: hash(1) stays out of the listing, the other two print under
    // indexes 1 and 2, and the address brackets hold no hex.
    auto plain_two = event({hash(1), hash(2), hash(3)}, hi, false);
    // The rows fix an order of precedence. A failure status is reported before any result is
    // looked at, so result(1, ...) leaves no trace there. With status success, an error inside the
    // result replaces the completion line, and its fuel of 5 isn't shown. Response fuel appears
    // after a failure when it is 120 but not when it is 0. Logs still follow in both kinds of
    // error.
    struct Case {
        InvokeDeployEnlist answer;
        std::string text;
    } cases[] = {
        {with(call("success", {}, 0), result(900, {}, ""), {}), complete},
        {with(call("success", {}, 0), result(900, map, ""), {}),
         complete + "\nExecution Outputs ||| " + G + unwrap_output_text(rendered(map)) + Z},
        {with(call("success", {}, 0), result(900, {}, ""), {builtin}),
         complete + "\nExecution Logs:\n" + log_line},
        // more than one topic lists the topics after the first
        {with(call("success", {}, 0), result(900, {}, ""), {plain_two}),
         complete + "\nExecution Logs:\n>> [" + G + Z + "] " + unwrap_event_text(hi_text) +
             "\n Topics Hashes:\n 1" + C + ": " + hexrep("02", 32) + Z + "\n 2" + C + ": " +
             hexrep("03", 32) + Z},
        // a single plain topic: no heading
        {with(call("success", {}, 0), result(900, {}, ""), {event({hash(1)}, hi, true)}),
         complete + "\nExecution Logs:\n>> [" + G + hexrep("22", 32) + Z + "] " +
             unwrap_event_text(hi_text)},
        {with(call("success", {}, 0), result(5, {}, "0x0x" + velk::support::to_hex(hi)), {builtin}),
         red("error: " + hi_text) + "\nExecution Logs:\n" + log_line},
        {with(call("success", {}, 0), result(5, {}, "abc"), {}), red("error: " + rendered({}))},
        {with(call("success", {}, 0), {}, {}), red("No interaction data available")},
        {with(call("failure", {}, 0), result(1, {}, ""), {}), red("An error occurred")},
        {with(call("failure", "out of fuel", 0), {}, {}), red("error: out of fuel")},
        {with(call("failure", "out of fuel", 120), {}, {builtin}),
         red("error: out of fuel") + "\n[" + G + "120 FUEL" + Z + "]\nExecution Logs:\n" +
             log_line},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format(c.answer), c.text) << c.text;
    }
}

TEST(LabFormatEvents, Table) {
    const zorn::Bytes hi = zorn::zornize(std::string("hi"));
    // A bare {} passed as list is an empty optional, while an empty vector is a list with nothing
    // in it. The table expects a different message for each.
    auto events = [](std::string status, std::optional<std::string> message,
                     std::optional<std::vector<interaction::Event>> list) {
        GetEventsByFilter a;
        a.response.status = std::move(status);
        a.response.message = std::move(message);
        if (list) {
            a.response.data = std::move(*list);
        }
        return a;
    };
    // Numbering starts at 0. The address line is printed even when there is no address, with an
    // empty value, and the logic id is 35 bytes long where the hashes have 32.
    auto head = [](int n, bool address) {
        return "Event No. " + G + std::to_string(n) + Z + "\n IxHash: " + G + hexrep("11", 32) + Z +
               "\n Address: " + G + (address ? hexrep("22", 32) : "") + Z + "\n LogicId: " + G +
               hexrep("33", 35) + Z + "\n";
    };
    const std::string body = G + ">> " + Z + " " + unwrap_event_text(rendered(hi));
    const std::string log_hash = builtin_log_topic().to_string();
    // An event without topics prints neither a name hash nor a topics heading. One topic gives the
    // name hash and a heading with no entries under it, unlike the interaction format above, which
    // drops the heading. Further topics are listed by index from 1, and a blank line separates two
    // events.
    struct Case {
        GetEventsByFilter answer;
        std::string text;
    } cases[] = {
        {events("failure", "bad", {}), red("error: bad")},
        {events("failure", {}, std::vector<interaction::Event>{}), red("An error occurred")},
        {events("success", {}, {}), red("No event data available")},
        {events("success", {}, std::vector<interaction::Event>{}), red("No events found")},
        {events("success", {}, std::vector{event({}, hi, true)}), head(0, true) + body},
        {events("success", {}, std::vector{event({hash(9)}, hi, false)}),
         head(0, false) + " Event Name Hash: " + G + hexrep("09", 32) + Z + "\n Topics Hashes:\n" +
             body},
        {events("success", {},
                std::vector{event({builtin_log_topic(), hash(7)}, hi, true), event({}, hi, true)}),
         head(0, true) + " Event Name Hash: " + G + log_hash + Z + " [" + M + "builtin.Log" + Z +
             "]\n Topics Hashes:\n 1" + C + ": " + hexrep("07", 32) + Z + "\n" + body + "\n\n" +
             head(1, true) + body},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format(c.answer), c.text) << c.text;
    }
}

} // namespace
} // namespace velklab
