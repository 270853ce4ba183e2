// The events query's filters and the account queries.

#include <gtest/gtest.h>

#include "support/digest.h"
#include "ulvo/engine/events_filter.h"
#include "ulvo/engine/tests/engine_fixture.h"

namespace ulvo::engine {
namespace {

using namespace testing;
using protocol::Hash32;

// Every byte gets the same value, so hashes built from different fills differ, and one built twice
// from the same fill is equal to itself. The filter rows rely on both.
Hash32 hash(std::uint8_t fill) {
    Hash32 h;
    h.bytes.fill(fill);
    return h;
}

protocol::Identifier ident(std::uint8_t fill) {
    protocol::Identifier i;
    i.bytes.fill(fill);
    return i;
}

Event event(std::uint8_t ix, std::vector<Hash32> topics, std::optional<protocol::Identifier> a,
            const LogicId& logic) {
    Event e;
    e.ixhash = hash(ix);
    e.topics = std::move(topics);
    e.address = a;
    e.logic_id = logic;
    e.data.bytes = {0x0f};
    return e;
}

// The indexes of the events an answer lists, by their data byte.
std::vector<int> picked(const JsonValue& answer, const std::vector<Event>& all) {
    std::vector<int> out;
    EXPECT_EQ(text_of(member(answer, "status")), "success") << answer.to_compact();
    const auto* list = member(answer, "data").as_array();
    // Data that is no array gives an empty list, which equals the {} some rows expect. An error
    // answer is still caught, by the status check above.
    if (list == nullptr) {
        return out;
    }
    // The answer drives the outer loop, so the indexes come out in the answer's order: a row
    // expecting {0, 3} also requires event 0 before event 3.
    for (const auto& item : *list) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            // The whole JSON form is compared, so the events in the list must differ from one
            // another; two equal ones would both be added for a single item.
            if (item == parse(protocol::to_json(all[i]))) {
                out.push_back(static_cast<int>(i));
            }
        }
    }
    return out;
}

TEST(Events, Filters) {
    Lab lab;
    EXPECT_EQ(lab.get("/events"), success_answer("[]"));
    EXPECT_EQ(lab.ask(HttpMethod::Get, "/events", "", "x"), error_answer("environment not found"));

    const Hash32 transfer = name_digest("Transfer");
    const Hash32 mint = name_digest("Mint");
    const LogicId l1 = logic_id(1), l2 = logic_id(2);
    const std::vector<Event> all = {
        event(1, {transfer, hash(7)}, ident(9), l1), // 0
        event(1, {mint}, std::nullopt, l1),          // 1
        event(2, {}, ident(8), l2),                  // 2
        event(2, {transfer, hash(8)}, ident(8), l2), // 3
    };
    lab.env().events = all;
    // The digest is BLAKE2b-256 over the zorn text: the byte 0x06, then the name.
    const std::uint8_t zorn_text[] = {0x06, 'M', 'i', 'n', 't'};
    EXPECT_EQ(mint.bytes, velk::support::blake2b_256(zorn_text));

    const std::string t7 = hash(7).to_string(), t8 = hash(8).to_string();
    // Values under one key widen the answer and different keys narrow it: Transfer or Mint gives
    // {0, 1, 3}, Transfer with the second logic gives {3}. Values that do not parse are dropped,
    // but a key left with no good value matches nothing. A repeated topic position instead takes
    // its last value, so 7 then 8 gives {3}. Positions count from 0, where the name's digest sits.
    // Keys such as limit, topic256 or topics are ignored, while 01, +1 and a doubled prefix still
    // mean position 1.
    struct Case {
        std::string query;
        std::vector<int> expected;
    } cases[] = {
        {"", {0, 1, 2, 3}},
        {"?limit=1&sort=x", {0, 1, 2, 3}},
        {"?name=Transfer", {0, 3}},
        {"?name=Transfer&name=Mint", {0, 1, 3}},
        {"?name=Transfer&logicid=" + l2.to_string(), {3}},
        {"?logicid=zz", {}},
        {"?logicid=zz&logicid=" + l1.to_string(), {0, 1}},
        {"?ixhash=zz", {}},
        {"?ixhash=zz&ixhash=" + hash(2).to_string(), {2, 3}},
        {"?address=zz", {}},
        {"?address=" + ident(8).to_string() + "&address=zz", {2, 3}},
        {"?address=" + ident(9).to_string(), {0}},
        {"?topic1=" + t8, {3}},
        {"?topic01=" + t8, {3}},
        {"?topic+1=" + t8, {3}},
        {"?topictopic1=" + t8, {3}},
        {"?topic256=" + t8 + "&topic-1=x&topic=x&topics=x", {0, 1, 2, 3}},
        {"?topic1=zz", {}},
        {"?topic1=" + t7 + "&topic1=" + t8, {3}},
        {"?topic0=" + transfer.to_string() + "&topic1=" + t7, {0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(picked(lab.get("/events" + c.query), all), c.expected) << c.query;
    }
    EXPECT_EQ(picked(lab.get("/events/anything?logicid=" + l1.to_string()), all),
              (std::vector<int>{0, 1}));
}

TEST(Accounts, Details) {
    Lab lab;
    const std::string a = lab.user("alice");
    lab.logic("bank", manifest_with({{"Run", {}}}));
    const std::string logic = lab.env().logic("bank")->address().to_string();
    // The address without its 0x prefix, which two rows shorten: one digit less leaves an odd
    // count, two less leave whole bytes but only 31 of them.
    const std::string digits = a.substr(2);
    // An expected text that starts with '!' is the message of an error answer; otherwise it is the
    // account's kind.
    struct Case {
        std::string account;
        std::string env;
        std::string expected;
    } cases[] = {
        {a, "nowhere", "!environment not found"},
        {a, "main", "user"},
        {digits, "main", "user"},
        {logic, "main", "logic"},
        {"0X" + logic, "main", "logic"},
        {digits.substr(1), "main", "!invalid hex: Odd number of digits"},
        {digits.substr(2), "main", "!invalid hex: expected 32-byte hex number"},
        {std::string(64, 'c'), "main", "!account not found"},
    };
    for (const auto& c : cases) {
        const JsonValue got = lab.ask(HttpMethod::Get, "/accounts/" + c.account, "", c.env);
        if (c.expected.starts_with('!')) {
            EXPECT_EQ(got, error_answer(c.expected.substr(1))) << c.account;
        } else {
            // The name comes back exactly as the path spelled it, with or without a prefix, not in
            // one normal form.
            EXPECT_EQ(got, success_answer("{\"kind\":\"" + c.expected + "\",\"name\":\"" +
                                          c.account + "\"}"))
                << c.account;
        }
    }
}

TEST(Accounts, StoredValues) {
    Lab lab;
    const std::string a = lab.user("alice");
    const Address alice = *Address::try_from(a);
    const LogicId id = logic_id(5);
    const std::string id_text = id.to_string().substr(2);
    // A disk slot, one with an empty value, and a value written back by an older engine.
    Array32 slot{}, empty{}, old{};
    slot.fill(1);
    empty.fill(2);
    old.fill(3);
    MemoryDisk d = MemoryDisk::make(alice.bytes);
    d.set(id.identifier().bytes, slot, zorn::Bytes{0xab, 0xcd});
    d.set(id.identifier().bytes, empty, {});
    lab.env().set_disk(alice, d);
    // This slot is not on the disk, so the answer beef can come only from the account's storage
    // map, keyed by account, logic id and slot joined as text.
    lab.env().accounts.at(alice).storage[alice.to_string() + id.to_string() +
                                         velk::support::to_hex(old)] = "beef";
    const std::string s1 = velk::support::to_hex(slot);
    auto path = [&](const std::string& acc, const std::string& logic, const std::string& s) {
        return "/accounts/" + acc + "/storage/" + logic + "/" + s;
    };
    // The account is looked up before the logic, so 64 c's with logic zz report the account. A
    // logic id of the wrong length is 'logic not found', while a well-formed one with nothing
    // stored, such as logic_id(6), is 'value not found'. The short slot 1 is not found either,
    // rather than a hex error. A stored empty value is a success with an empty val.
    struct Case {
        std::string path;
        std::string env;
        std::string expected;
    } cases[] = {
        {path(a, id_text, s1), "nowhere", "!environment not found"},
        {path("abc", id_text, s1), "main", "!invalid hex: Odd number of digits"},
        {path(std::string(64, 'c'), "zz", s1), "main", "!account not found"},
        {path(a, id_text.substr(2), s1), "main", "!logic not found"},
        {path(a, id_text.substr(1), s1), "main", "!logic not found"},
        {path(a, id_text, s1), "main", "abcd"},
        {path(a, "0x" + id_text, "0x" + s1), "main", "abcd"},
        {path(a, id_text, velk::support::to_hex(empty)), "main", ""},
        {path(a, id_text, velk::support::to_hex(old)), "main", "beef"},
        {path(a, id_text, "0X" + velk::support::to_hex(old)), "main", "beef"},
        {path(a, id_text, std::string(64, '9')), "main", "!value not found"},
        {path(a, id_text, "1"), "main", "!value not found"},
        {path(a, logic_id(6).to_string(), s1), "main", "!value not found"},
    };
    for (const auto& c : cases) {
        const JsonValue got = lab.ask(HttpMethod::Get, c.path, "", c.env);
        if (c.expected.starts_with('!')) {
            EXPECT_EQ(got, error_answer(c.expected.substr(1))) << c.path;
        } else {
            // The answer repeats the key as the path wrote it, prefix included, so it is cut from
            // the path after the last slash.
            const std::string key = c.path.substr(c.path.rfind('/') + 1);
            EXPECT_EQ(got,
                      success_answer("{\"key\":\"" + key + "\",\"val\":\"" + c.expected + "\"}"))
                << c.path;
        }
    }
}

} // namespace
} // namespace ulvo::engine
