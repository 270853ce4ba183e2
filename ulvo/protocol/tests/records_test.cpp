/*
 * Checks the reading and writing rules of the response and request records, from primitives to
 * access control. Exact JSON strings fix field names and order, error_of fixes the reader's
 * messages, and expect_round_trip shows that written values read back equal. Records can be read
 * from objects by name or from arrays by position. The event and hash helpers build the values
 * that the interaction and event tests share.
 */
#include "ulvo/protocol/records.h"

#include <random>

#include <gtest/gtest.h>

#include "ulvo/protocol/tests/json_cases.h"

namespace ulvo::protocol {
namespace {

using testing::error_of;
using testing::expect_round_trip;

const std::string kH = "0x" + std::string(62, '0') + "ab";
const std::string kL = "0x0a0000" + std::string(62, '1') + "cd";

// Dereferences without a check, which relies on kH being 64 valid digits.
Hash32 hash() {
    return *Hash32::from_str(kH);
}

// Builds a distinct event for each n, since n is the first data byte. Odd n leaves address empty
// and even n sets it, so event(1) and event(2) cover both forms.
interaction::Event event(std::uint8_t n) {
    interaction::Event e;
    e.ixhash = hash();
    e.logic_id = *LogicId::from_str(kL);
    e.topics = {hash(), hash()};
    e.data.bytes = {n, 1, 2};
    if (n % 2 == 0) {
        e.address = e.logic_id.identifier();
    }
    return e;
}

TEST(Primitives, EnginesListingText) {
    PrimitivesResponse r{"success", std::nullopt,
                         primitives::GetEngines{"0.8.3", {{"ULVO", "[v0.8.3]"}}, "https://x"}};
    EXPECT_EQ(to_json(r), R"({"status":"success","message":null,"data":{"version":"0.8.3",)"
                          R"("engines":{"ULVO":"[v0.8.3]"},"website":"https://x"}})");
    expect_round_trip(r);
}

TEST(Primitives, ReadingRules) {
    struct Case {
        std::string in;
        std::string err;
    };
    // Unknown keys are skipped, optional fields may be null or absent, and a repeated known key is
    // an error. For arrays, too few elements give a length error, but one too many gives "trailing
    // characters". In [1,256] the second number does not fit a byte, so the byte list fails too.
    const Case cases[] = {
        {R"({"status":"s"})", "ok"},
        {R"({"status":"s","message":null,"data":null,"target":5})", "ok"},
        {R"(["success",null,null])", "ok"},
        {R"({"message":"m"})", "missing field `status`"},
        {R"({"status":"a","status":"b"})", "duplicate field `status`"},
        {R"(["success"])", "invalid length 1, expected struct PrimitivesResponse with 3 elements"},
        {R"(["s",null,null,1])", "trailing characters"},
        {R"(5)", "invalid type: integer `5`, expected struct PrimitivesResponse"},
        {R"({"status":"s","data":[1,256]})",
         "data did not match any variant of untagged enum Data"},
        {R"({"status":"s","data":{"version":"0.8.3","engines":{}}})",
         "data did not match any variant of untagged enum Data"},
        {R"({"status":"s"} x)", "trailing characters"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of<PrimitivesResponse>(c.in), c.err) << c.in;
    }
    // An empty array is data of zero bytes, not absent data.
    auto empty = from_json<PrimitivesResponse>(R"({"status":"s","data":[]})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(std::get<primitives::Encoded>(*empty->data).bytes.size(), 0u);
    // The union is not symmetric: ErrorHex is written in a form that reads back as Decoded, so
    // this value cannot use expect_round_trip.
    PrimitivesResponse hex{"", std::nullopt, primitives::ErrorHex{"abc"}};
    auto back = from_json<PrimitivesResponse>(to_json(hex));
    EXPECT_EQ(std::get<primitives::Decoded>(*back->data).text, "abc");
    // Columns count from 1 on the current line: the key takes 8 characters and the colon 1, so the
    // number is at 10.
    EXPECT_EQ(from_json<PrimitivesResponse>("{\n\"status\":1}").error().to_string(),
              "invalid type: integer `1`, expected a string at line 2 column 10");
}

TEST(Environments, Records) {
    EXPECT_EQ(error_of<EnvironmentResponse>(R"({"status":"s","data":{"environments":[]}})"), "ok");
    // This data is a plain record and not a union, so the inner error comes through unchanged.
    EXPECT_EQ(error_of<EnvironmentResponse>(R"({"status":"s","data":{}})"),
              "missing field `environments`");
    EXPECT_EQ(error_of<environments::Data>("[]"),
              "invalid length 0, expected struct Data with 1 element");
    EnvironmentResponse r{"success", std::nullopt, environments::Data{{"a", "b"}}};
    EXPECT_EQ(to_json(r),
              R"({"status":"success","message":null,"data":{"environments":["a","b"]}})");
}

TEST(Interaction, RequestRules) {
    // Holds the four required fields without braces, so that cases can append more fields before
    // closing the object.
    const std::string base = R"("name":"n","callsite":"c","calldata":"0x01","participants":[])";
    auto req = from_json<interaction::InteractionRequest>("{" + base + "}");
    ASSERT_TRUE(req);
    EXPECT_FALSE(req->sender || req->fuel || req->volume);
    struct Case {
        std::string in;
        std::string err;
    };
    // 18446744073709551615 is the largest u64 and passes. A negative integer is an invalid value,
    // a fraction an invalid type. The array form needs all 7 elements, even the optional ones.
    // Each participant is a pair whose second part may be null, and "x" passes there because it is
    // not checked as an identifier.
    const Case cases[] = {
        {"{" + base + R"(,"sender":null,"fuel":null,"kind":{"x":[1]}})", "ok"},
        {"{" + base + R"(,"fuel":18446744073709551615})", "ok"},
        {"{" + base + R"(,"fuel":-1})", "invalid value: integer `-1`, expected u64"},
        {"{" + base + R"(,"fuel":1.5})", "invalid type: floating point `1.5`, expected u64"},
        {"{" + base + R"(,"name":"m"})", "duplicate field `name`"},
        {R"({"name":"n","callsite":"c","calldata":"0x01"})", "missing field `participants`"},
        {R"(["n","c","0x",null,[],null])",
         "invalid length 6, expected struct InteractionRequest with 7 elements"},
        {R"({"name":"n","callsite":"c","calldata":"0x1","participants":[]})",
         "invalid ZORN hex: Odd number of digits"},
        {R"({"name":"n","callsite":"c","calldata":"0x","participants":[["a"]]})",
         "invalid length 1, expected a tuple of size 2"},
        {R"({"name":"n","callsite":"c","calldata":"0x","participants":[["a",null],["b","x"]]})",
         "ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of<interaction::InteractionRequest>(c.in), c.err) << c.in;
    }
    // Two positions appear: 0 counts within the digits after "0x", while column 44 is the closing
    // quote of the calldata string in the JSON text.
    EXPECT_EQ(from_json<interaction::InteractionRequest>(
                  R"({"name":"n","callsite":"c","calldata":"0xzz","participants":[]})")
                  .error()
                  .to_string(),
              "invalid ZORN hex: Invalid character 'z' at position 0 at line 1 column 44");
}

TEST(Interaction, ResponseRules) {
    // fuel and events have defaults, so status alone is enough: fuel is 0 and the list is empty.
    auto only = from_json<interaction::InteractionResponse>(R"({"status":"s"})");
    ASSERT_TRUE(only);
    EXPECT_EQ(only->fuel, 0u);
    EXPECT_TRUE(only->events.empty());
    // The defaults also apply to arrays, which may stop after data. Two elements are too few,
    // because message and data must hold their places, and the error still names the full count of
    // 5.
    EXPECT_EQ(error_of<interaction::InteractionResponse>(R"(["s",null,null])"), "ok");
    EXPECT_EQ(error_of<interaction::InteractionResponse>(R"(["s",null])"),
              "invalid length 2, expected struct InteractionResponse with 5 elements");
    // The default covers a missing fuel only; an explicit null is an error.
    EXPECT_EQ(error_of<interaction::InteractionResponse>(R"({"status":"s","fuel":null})"),
              "invalid type: null, expected u64");
    EXPECT_EQ(error_of<interaction::InteractionResponse>(R"({"status":"s","data":{"ixhash":")" +
                                                         kH + R"("}})"),
              "data did not match any variant of untagged enum Data");
    // Keys are case-sensitive: "logicid" is skipped as unknown, and "logicID" then counts as
    // missing.
    const std::string ev =
        R"({"ixhash":")" + kH + R"(","logicid":")" + kL + R"(","topics":[],"data":"0x"})";
    EXPECT_EQ(error_of<interaction::Event>(ev), "missing field `logicID`");
    // A bad value stops the reading at once, before missing fields are looked for.
    EXPECT_EQ(error_of<interaction::Event>(R"({"ixhash":5})"),
              "invalid type: integer `5`, expected a string");

    // Defaults are still written: fuel 0 and the empty events list appear in the text.
    interaction::InteractionResponse fail{"error", "boom", std::nullopt, 0, {}};
    EXPECT_EQ(to_json(fail),
              R"({"status":"error","message":"boom","data":null,"fuel":0,"events":[]})");
    // The fuel inside the result and the fuel of the response are separate fields and both are
    // written. event(1) has an odd n, so its address is null and its data is 01 01 02.
    interaction::InteractionResponse ok{
        "success",
        std::nullopt,
        interaction::InvokeDeployEnlist{hash(), {true, 7, std::nullopt, ""}},
        7,
        {event(1)}};
    EXPECT_EQ(to_json(ok), R"({"status":"success","message":null,"data":{"ixhash":")" + kH +
                               R"(","result":{"ok":true,"fuel":7,"output":null,"error":""}},)"
                               R"("fuel":7,"events":[{"ixhash":")" +
                               kH + R"(","address":null,"logicID":")" + kL + R"(","topics":[")" +
                               kH + R"(",")" + kH + R"("],"data":"0x010102"}]})");
    expect_round_trip(ok);
}

TEST(Events, ResponseRules) {
    // Present but empty data is written as [], absent data as null, and reading must keep the two
    // apart.
    events::EventsResponse empty{"success", std::nullopt, events::Data{}};
    EXPECT_EQ(to_json(empty), R"({"status":"success","message":null,"data":[]})");
    auto back = from_json<events::EventsResponse>(to_json(empty));
    ASSERT_TRUE(back && back->data);
    EXPECT_TRUE(std::get<0>(*back->data).empty());
    EXPECT_EQ(to_json(events::EventsResponse{"error", "m", std::nullopt}),
              R"({"status":"error","message":"m","data":null})");
    EXPECT_EQ(error_of<events::EventsResponse>(R"({"status":"s","data":{}})"),
              "data did not match any variant of untagged enum Data");
    // The event lacks "logicID". One bad element fails the whole list, and the union hides the
    // precise reason.
    EXPECT_EQ(error_of<events::EventsResponse>(R"({"status":"s","data":[{"ixhash":")" + kH +
                                               R"(","topics":[],"data":"0x"}]})"),
              "data did not match any variant of untagged enum Data");
    // Unlike InteractionResponse, no trailing element may be left off here, not even an optional
    // one.
    EXPECT_EQ(error_of<events::EventsResponse>(R"(["s",null])"),
              "invalid length 2, expected struct EventsResponse with 3 elements");
    const std::vector<interaction::Event> list{event(1), event(2), event(3)};
    auto read = from_json<std::vector<interaction::Event>>(to_json(list));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, list);
    EXPECT_EQ(to_json(std::vector<interaction::Event>{}), "[]");
}

TEST(AccessControl, ConstraintsAndPolicies) {
    using access_control::CallerConstraintData;
    // kind is required and caller_set is not, in the object form as in the array form [1].
    auto only_kind = from_json<CallerConstraintData>(R"({"kind":1})");
    ASSERT_TRUE(only_kind);
    EXPECT_EQ(only_kind->to_string(), "set{}");
    EXPECT_EQ(from_json<CallerConstraintData>("[1]")->to_string(), "set{}");
    EXPECT_EQ(error_of<CallerConstraintData>(R"({"caller_set":[]})"), "missing field `kind`");
    EXPECT_EQ(error_of<CallerConstraintData>("[]"),
              "invalid length 0, expected struct CallerConstraintData with 2 elements");
    // kind must be a whole number from 0 to 255. Only the failure is checked here, not its text.
    for (const char* bad : {R"({"kind":256})", R"({"kind":-1})", R"({"kind":1.5})"}) {
        EXPECT_NE(error_of<CallerConstraintData>(bad), "ok") << bad;
    }
    // kind decides the text: 0 gives "any" and ignores the listed callers, 1 lists them, and 2 is
    // shown as unknown with its number.
    EXPECT_EQ((CallerConstraintData{0, {"a", "b"}}.to_string()), "any");
    EXPECT_EQ((CallerConstraintData{1, {"a", "b"}}.to_string()), "set{a, b}");
    EXPECT_EQ((CallerConstraintData{2, {}}.to_string()), "unknown(kind=2)");

    // Complete except for origin_constraint, so reading it directly names the missing field, while
    // reading it as response data gives only the union error.
    const std::string policy = R"({"resource_type":1,"resource_id":"L","action_type":1,)"
                               R"("caller_constraint":{"kind":0,"caller_set":[]}})";
    EXPECT_EQ(error_of<access_control::AccessPolicyData>(policy),
              "missing field `origin_constraint`");
    EXPECT_EQ(
        error_of<access_control::AccessControlResponse>(R"({"status":"s","data":)" + policy + "}"),
        "data did not match any variant of untagged enum Data");
    // An empty array selects alternative 1 and leaves data present, so it differs from null.
    auto list = from_json<access_control::AccessControlResponse>(R"({"status":"s","data":[]})");
    ASSERT_TRUE(list && list->data);
    EXPECT_EQ(list->data->index(), 1u);
    // The repeated key is reported first, although other required fields are missing as well.
    EXPECT_EQ(
        error_of<access_control::AccessPolicyData>(R"({"resource_type":1,"resource_type":1})"),
        "duplicate field `resource_type`");

    // This response has a fourth field, target, which is written as null when empty.
    access_control::AccessControlResponse bare{"success", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(to_json(bare), R"({"status":"success","message":null,"data":null,"target":null})");
    expect_round_trip(bare);
    access_control::AccessPolicyData p{1, "L", 1, {0, {}}, {1, {"u"}}};
    // Debug text quotes and lists the strings, unlike to_string, and shows kind as a plain number.
    EXPECT_EQ(p.debug(), "AccessPolicyData { resource_type: 1, resource_id: \"L\", action_type: 1, "
                         "caller_constraint: CallerConstraintData { kind: 0, caller_set: [] }, "
                         "origin_constraint: CallerConstraintData { kind: 1, caller_set: "
                         "[\"u\"] } }");
    // Map keys may repeat, unlike record fields: the later entry replaces the earlier one, so "k"
    // ends with resource "M".
    auto map = from_json<access_control::NamedPolicies>(
        R"({"k":)" + to_json(p) + R"(,"k":)" +
        to_json(access_control::AccessPolicyData{2, "M", 1, {}, {}}) + "}");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->at("k").resource_id, "M");
}

} // namespace
} // namespace ulvo::protocol
