// Event queries: the filter's query, topic values and the refusals before sending.
#include <gtest/gtest.h>

#include "lab_text.h"
#include "session_fixture.h"
#include "support/hex.h"
#include "ulvo/execute/typed_decode.h"
#include "velklab/src/exec_env.h"

namespace velklab {
namespace {

using namespace velklab::testing;
namespace proto = ulvo::protocol;
using ulvo::execute::zorn_hash;

// An empty data list makes a successful query end in the "No events found" text, so the rows below
// differ in the path alone.
const std::string kNoEvents = R"({"status":"success","data":[]})";

TEST(LabEvents, Queries) {
    Session s;
    proto::Identifier al;
    al.bytes.fill(0xa1);
    proto::LogicId coin;
    coin.bytes.fill(0xc0);
    s.env.cache_add_user("al", al);
    s.env.cache_add_logic("Coin", coin, {});
    // The cached name wins over the number: topic "5" is expected as the hash of al's address hex,
    // not of the integer 5.
    s.env.cache_add_user("5", al); // a user name that reads as a number
    const std::string al_hex = velk::support::to_hex(al.bytes);
    using Topics = std::optional<std::vector<std::string>>;
    // A topic's place in the list, counted from 1, gives its topicN, and "*" leaves its place out
    // without shifting the rest: {"*", "7"} gives topic2 alone. A cached logic name becomes its
    // logic id under logicid but its identifier under address; uncached names go out as typed.
    // Quoted topics are hashed without their quotes, while 0x topics are sent unhashed.
    struct Case {
        EventsFilter filter;
        std::optional<std::string> name;
        std::string path;
    } cases[] = {
        {{}, std::nullopt, "/events"},
        {{{}, {}, {}, Topics({"*", "*"})}, std::nullopt, "/events"},
        {{{}, {}, {}, Topics({"*", "7"})},
         std::nullopt,
         "/events?topic2=" + zorn_hash(std::uint64_t{7})},
        {{"Coin", "0xab", "al", {}},
         "Transfer",
         "/events?name=Transfer&logicid=" + coin.to_string() +
             "&ixhash=0xab&address=" + al.to_string()},
        {{"Other", {}, "Coin", {}},
         std::nullopt,
         "/events?logicid=Other&address=" + coin.identifier().to_string()},
        {{{},
          {},
          "nobody",
          Topics({"\"hi\"", "\"\"", "al", "5", "0xbeef", "-1", "18446744073709551615"})},
         std::nullopt,
         "/events?address=nobody&topic1=" + zorn_hash(std::string("hi")) +
             "&topic2=" + zorn_hash(std::string()) + "&topic3=" + zorn_hash(al_hex) + "&topic4=" +
             zorn_hash(al_hex) + "&topic5=0xbeef&topic6=" + zorn_hash(std::int64_t{-1}) +
             "&topic7=" + zorn_hash(UINT64_MAX)},
        // typed texts cannot end or extend the query
        {{"a&b", "x=y", "p?q#r", Topics({"0x1&topic9=2"})},
         "50%",
         "/events?name=50%25&logicid=a%26b&ixhash=x%3Dy&address=p%3Fq%23r&topic1=0x1%26topic9%3D2"},
    };
    for (const auto& c : cases) {
        // The queue is replaced, but sent keeps growing over the rows, which is why the newest
        // entry is compared.
        s.journal->answers = {kNoEvents};
        auto r = s.env.get_events_by_filter(c.filter, c.name);
        ASSERT_TRUE(r) << c.path << r.error().display();
        EXPECT_EQ(r->display(), red("No events found"));
        ASSERT_FALSE(s.journal->sent.empty());
        EXPECT_EQ(s.journal->sent.back(),
                  (Sent{c.path, proto::HttpMethod::Get, "", {{"X-Fennik-Environment", "main"}}}));
    }
}

TEST(LabEvents, TopicsRefusedBeforeSending) {
    Session s;
    using Topics = std::optional<std::vector<std::string>>;
    // The first topic is 2^64, one above the largest 64-bit value: it is still all digits, so it
    // fails at hashing and not as an unknown type.
    struct Case {
        std::string topic;
        std::string error;
    } cases[] = {
        {"18446744073709551616", "failed to Zorn Hash data Data is not of a supported type"},
        {"12ab", "topic type not supported"},
        {"+", "topic type not supported"},
        {"", "topic type not supported"},
        {"\"", "topic type not supported"},
        {"0X1", "topic type not supported"},
    };
    for (const auto& c : cases) {
        // The leading "1" is a good topic, so the refusal is down to the second one.
        auto r = s.env.get_events_by_filter({{}, {}, {}, Topics({"1", c.topic})}, std::nullopt);
        ASSERT_FALSE(r) << c.topic;
        EXPECT_EQ(r.error().display(), red(c.error)) << c.topic;
    }
    // Checked after the whole table: one bad topic stops the query even when a good one precedes
    // it.
    EXPECT_TRUE(s.journal->sent.empty());
}

} // namespace
} // namespace velklab
