/*
 * Checks event messages and the inbox that collects them, in both written forms: Encode gives the
 * flat document alone, and Zornize the form that Dezornize reads back. Messages are built,
 * written, read into a second object and compared by body.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/events/message.h"
#include "ulvo/runtime/v040/values/value.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ev = ulvo::runtime::v040::events;
namespace vl = ulvo::runtime::v040::values;
using ulvo::runtime::Bytes32;
using ulvo::runtime::zorn::NewDezornizer;
using zorn_test::hex;
using zorn_test::hexs;

namespace {

// Serves both Message and Inbox, as it needs nothing but a Zornize method; a failure is recorded
// and gives an empty string.
std::string zorn_of(const auto& v) {
    auto z = v.Zornize();
    EXPECT_TRUE(z.has_value());
    return z ? hexs(z->Bytes()) : "";
}

TEST(V040Events, MessageForms) {
    ev::Message bare{ev::Log(), {}};
    // An empty document that is present is written as 0d0f, unlike the absent one below.
    bare.body.Values.emplace();
    EXPECT_EQ(hexs(bare.Encode()), "0d0f");
    const std::string bare_form = zorn_of(bare);
    ev::Message none{ev::Log(), {}}; // absent document: null in both forms
    EXPECT_EQ(hexs(none.Encode()), "00");

    ev::Message log = ev::NewLogMessage("hi");
    EXPECT_EQ(log.Name(), "ulvo.Log");
    EXPECT_TRUE(log.body.Topics.empty());
    // Tag 06 marks a string, and 68 69 are the letters of "hi".
    EXPECT_EQ(hexs(log.body.Values->GetRaw("value")->bytes()), "066869");
    EXPECT_EQ(log.datatype->topics(), 0);

    // As a register value: the event type and the flat encoding.
    vl::Value v = vl::NewEventValue(log);
    EXPECT_EQ(vl::Type(v)->String(), "ulvo.Log");
    EXPECT_EQ(vl::Encode(v), log.Encode());
    EXPECT_TRUE(v.has(vl::Encodable));

    ev::Message back{ev::Log(), {}};
    auto d = NewDezornizer(hex(bare_form));
    ASSERT_TRUE(back.Dezornize(*d));
    // The target began with no document, so equality shows that the empty one came back as
    // present.
    EXPECT_EQ(back.body, bare.body);
    auto null = NewDezornizer(hex("00"));
    EXPECT_EQ(back.Dezornize(*null).error().message(),
              "cannot decode null object into events.Message");
}

TEST(V040Events, InboxKeepsEveryMessage) {
    Bytes32 id{};
    id[0] = 7;
    ev::Inbox box(id);
    const std::string empty_form = zorn_of(box);
    // The head is three bytes: 06 for the identifier at offset 0, and 8e04, the varint 526 = 32 *
    // 16 + 14, for a pack at offset 32, just after the 32 identifier bytes. The final 0f is the
    // empty message list.
    EXPECT_EQ(empty_form, "0e3f068e04"
                          "07" +
                              std::string(62, '0') + "0f");

    ev::Message a = ev::NewLogMessage("a"), b = ev::NewLogMessage("b");
    box.Emit(a);
    box.Publish(b);
    // Reading twice shows that Messages does not drain the inbox, and that Emit and Publish add to
    // one list in call order.
    for (int read = 0; read < 2; ++read) {
        auto list = box.Messages();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].body, a.body);
        EXPECT_EQ(list[1].body, b.body);
    }

    ev::Inbox copy(Bytes32{});
    auto d = NewDezornizer(hex(zorn_of(box)));
    ASSERT_TRUE(copy.Dezornize(*d));
    EXPECT_EQ(copy.Identifier(), id);
    EXPECT_EQ(copy.Messages().size(), 2u);
    auto e = NewDezornizer(hex(empty_form));
    ASSERT_TRUE(copy.Dezornize(*e));
    // Decoding replaces the two messages already held; it does not append to them.
    EXPECT_TRUE(copy.Messages().empty());

    auto null = NewDezornizer(hex("00"));
    EXPECT_EQ(copy.Dezornize(*null).error().message(),
              "cannot decode null object into events.Inbox");
    // A 33-byte topic does not decode.
    ev::Message long_topic{ev::Log(), {}};
    long_topic.body.Topics.push_back({});
    ulvo::runtime::zorn::Zornizer inner = ulvo::runtime::zorn::NewZornizer();
    inner.ZornizeBytes(std::vector<uint8_t>(33, 1));
    // The layout is a pack of topics followed by the document, here null.
    ulvo::runtime::zorn::Zornizer outer = ulvo::runtime::zorn::NewZornizer();
    outer.ZornizePacked(&inner);
    outer.ZornizeDocument(nullptr);
    auto t = NewDezornizer(outer.Bytes());
    EXPECT_FALSE(long_topic.Dezornize(*t).has_value());
}

} // namespace
