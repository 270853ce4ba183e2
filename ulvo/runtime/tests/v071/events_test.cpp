/*
 * Builds event and log messages and checks what they carry: topics and data taken from values
 * keyed by field position, the errors for missing or mistyped values, and the order in which an
 * inbox gives messages back. The event type is built anew wherever it is needed, so the checks
 * compare signature hashes, not pointers.
 */
#include <gtest/gtest.h>

#include "support/digest.h"
#include "ulvo/runtime/v071/events/message.h"
#include "ulvo/runtime/v071/values/primitive.h"

namespace {

namespace rt = ulvo::runtime::v071;
namespace dt = rt::datatypes;
using dt::Primitive;

std::shared_ptr<const dt::EventType> transfer() {
    // The 1 makes the first field, `to`, a topic; `amount` is data only.
    auto e = dt::NewEvent("Transfer", 1,
                          dt::NewFields({{"to", dt::primitive(Primitive::Identifier)},
                                         {"amount", dt::primitive(Primitive::U64)}}));
    EXPECT_TRUE(e);
    return *e;
}

TEST(V071Events, MessagesFromValuesByPosition) {
    rt::Bytes32 to{};
    to[0] = 7;
    const auto ident = std::make_shared<rt::MemoryIdentifier>(to);
    const auto amount = std::make_shared<rt::MemoryU64>(uint64_t{5});

    auto m = rt::newEventMessage(transfer(), {{0, ident}, {1, amount}});
    ASSERT_TRUE(m) << m.error().message();
    const ulvo::runtime::MessageBody& body = (*m)->body();
    // The signature hash comes first, then one hash for each topic field: 1 + 1 = 2.
    ASSERT_EQ(body.Topics.size(), 2u);
    EXPECT_EQ(body.Topics[0], transfer()->SigHash());
    EXPECT_EQ(body.Topics[1], ident->Hash());
    ASSERT_TRUE(body.Values);
    // The topic field has an entry here too, so both fields count.
    EXPECT_EQ(body.Values->Size(), 2u);
    EXPECT_EQ((*m)->Name(), "Transfer");
    EXPECT_EQ((*m)->value_size().kind, dt::Kind::Event);

    // A value only for the data field: the topic is missing first. A topic value of another
    // type is hashed, then refused by its field's type.
    struct Case {
        std::unordered_map<uint8_t, rt::RegisterPtr> values;
        const char* error;
    };
    // A null register counts as no value: the third case fails just as an absent key does.
    const Case cases[] = {
        {{{1, amount}}, "value not found for position 0"},
        {{{0, amount}}, "type mismatch for field &0 'to'. expected: identifier. got: u64"},
        {{{0, nullptr}}, "value not found for position 0"},
    };
    for (const Case& c : cases) {
        auto bad = rt::newEventMessage(transfer(), c.values);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().message(), c.error);
    }
    // Positions beyond the last field are ignored; a field without a value has no entry.
    auto partial = rt::newEventMessage(transfer(), {{0, ident}, {9, amount}});
    ASSERT_TRUE(partial);
    // Only `to` is left: `amount` came in at 9, so position 1 has no value, which a data field may
    // lack.
    EXPECT_EQ((*partial)->body().Values->Size(), 1u);
}

TEST(V071Events, InboxesHandOutInPublicationOrder) {
    rt::Bytes32 logic{}, a{}, b{};
    logic[0] = 1;
    a[0] = 2;
    b[0] = 3;
    rt::Inbox inbox(logic);
    EXPECT_EQ(inbox.Identifier(), logic);
    inbox.Emit(rt::NewLogMessage("one"), a);
    inbox.Emit(rt::NewLogMessage("two"), b);
    // Dumping takes the messages out, so the second dump below finds none.
    auto out = inbox.DumpMessages();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].ActorID, a);
    EXPECT_EQ(out[1].ActorID, b);
    EXPECT_TRUE(out[0].message->body().Topics.empty()) << "log messages carry no topics";
    EXPECT_NE(out[0].message->body(), out[1].message->body());
    EXPECT_TRUE(inbox.DumpMessages().empty());
}

} // namespace
