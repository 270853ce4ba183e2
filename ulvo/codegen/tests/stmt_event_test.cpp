/*
 * Feeds topic and field declarations straight to event::field_or_topic and checks the slots they
 * take and the reasons they are refused. The tests share the event moved, which the fixture
 * creates fresh for each of them and which add() fills one entry at a time. Order matters, because
 * topics must come before fields and the position in that sequence is the slot.
 */
#include <gtest/gtest.h>

#include "ulvo/codegen/stmt/event.h"
#include "ulvo/codegen/tests/stmt_fixture.h"

using namespace ulvo;
using namespace ulvo::codegen;
using namespace ulvo::codegen::testing;
namespace ast = velk::ast;

namespace {

ast::VarType atomic(const std::string& text) {
    return ast::VarType(ast::VarType::Atomic{ScopedIdent::from(text)});
}

struct EventDefs : StmtFixture {
    EventId moved;
    EventDefs() {
        moved = *module.context.create_event("Moved", "");
        // Point and Other have to exist so that the refusals below are about their kind, a class
        // and an event, and not about an unknown name.
        EXPECT_TRUE(module.context.create_class("Point", "", true));
        EXPECT_TRUE(module.context.create_event("Other", ""));
    }
    std::string add(const std::string& member, const std::string& ty, bool topic) {
        // Success becomes the empty string, so a single comparison covers both outcomes.
        auto done = event::field_or_topic(module, moved, member, atomic(ty), topic);
        return done ? "" : done.error().message();
    }
};

TEST_F(EventDefs, TopicsThenFieldsTakeSlotsInOrder) {
    EXPECT_EQ(add("from", "Identifier", true), "");
    EXPECT_EQ(add("to", "Identifier", true), "");
    EXPECT_EQ(add("amount", "U64", false), "");
    auto types = module.context.event_all_types(moved);
    ASSERT_TRUE(types);
    EXPECT_EQ(*types, (std::vector<Type>{Type::Identifier(), Type::Identifier(), Type::U64()}));
    // Topics and fields share one numbering: from is 0, to is 1, amount is 2.
    EXPECT_EQ(*module.context.event_field_slot(moved, "amount"), Slot(2));
}

TEST_F(EventDefs, RefusedDeclarations) {
    ASSERT_EQ(add("from", "Identifier", true), "");
    ASSERT_EQ(add("amount", "U64", false), "");
    struct Case {
        std::string member, ty;
        bool topic;
        std::string error;
    };
    // These cases run against the same event, which already holds the topic from and the field
    // amount. For a duplicate, the error names the kind of the existing entry: a field called from
    // is refused as a topic defined twice.
    for (const auto& c : std::vector<Case>{
             {"to", "Identifier", true, "event error: topic 'to' can't be added after fields"},
             {"amount", "U64", false, "duplicate name: field amount defined twice"},
             {"from", "U64", false, "duplicate name: topic from defined twice"},
             {"where", "Point", false, "event error: only primitive types are allowed in events"},
             {"why", "Other", false, "event error: only primitive types are allowed in events"},
         }) {
        EXPECT_EQ(add(c.member, c.ty, c.topic), c.error) << c.member;
    }
    auto outside = event::field_or_topic(module, std::nullopt, "x", atomic("U64"), true);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().message(),
              "event error: topic statement outside of event definition");
    EXPECT_EQ(module.context.event_all_types(moved)->size(), 2u);
}

TEST_F(EventDefs, TheTwoHundredFiftySixthEntryIsRefused) {
    // This fills slots 0 to 254; the entry after them is the one refused.
    for (int i = 0; i < 255; ++i) {
        ASSERT_EQ(add("f" + std::to_string(i), "U64", false), "");
    }
    EXPECT_EQ(add("last", "U64", false), "event error: too many fields");
}

} // namespace
