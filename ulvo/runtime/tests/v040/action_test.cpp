/*
 * Builds actions and actors over an in-memory disk and checks what NewAction accepts. Options are
 * callables run on the action being made, and the test uses them both for a normal extern binding
 * and to slip in actors that must be refused. The actors' own traits, such as whether their
 * storage can be written, are read back through their accessors. A second test fixes the encoded
 * form of DynamicAccess and what decoding makes of null and of a form with two entries.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/action.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace v040 = ulvo::runtime::v040;
namespace st = ulvo::runtime::v040::storage;
using ulvo::runtime::Bytes32;
using v040_test::b32;
using zorn_test::hex;
using zorn_test::hexs;

namespace {

// Drives from one World share its disk, and their root is 0xAA unless a test passes another, so
// two actors match by default.
struct World {
    std::shared_ptr<st::MemoryDisk> disk = *st::NewMemoryDisk(std::nullopt);
    std::shared_ptr<st::Drive> drive(uint8_t id, uint8_t root = 0xAA) {
        return st::NewDrive(disk, b32(id), b32(root));
    }
};

TEST(V040Actions, NewActionAndActors) {
    World w;
    auto origin = v040::NewStaticActor(b32(1), w.drive(1));
    auto a = v040::NewAction(origin, "run", {});
    auto b = v040::NewAction(origin, "run", {});
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->identifier, b->identifier);
    EXPECT_GT(a->timestamp, 0u);
    EXPECT_TRUE(a->containsActor(b32(1)));
    EXPECT_FALSE(a->containsActor(b32(2)));

    const v040::ActionOption opts[] = {v040::BindActionExtern("token", b32(9))};
    auto ext = v040::NewAction(origin, "run", {}, opts);
    EXPECT_EQ(ext->externs.at("token"), b32(9));

    auto inbox = std::make_shared<v040::events::Inbox>(b32(3));
    const std::pair<v040::ActorPtr, const char*> bound[] = {
        {origin, "origin actor cannot be bound to the action"},
        {v040::NewDynamicActor(b32(3), w.drive(3, 0xBB), inbox),
         "secondary actors must share the same storage root as the origin"},
    };
    for (const auto& [actor, text] : bound) {
        // This writes straight into the actors map, so the refusal has to come from a check made
        // after the options have run. The second actor's drive has root 0xBB against the origin's
        // 0xAA.
        const v040::ActionOption bind[] = {
            [actor = actor](v040::Action& x) { x.actors[actor->Identifier()] = actor; }};
        auto r = v040::NewAction(origin, "run", {}, bind);
        ASSERT_FALSE(r.has_value()) << text;
        EXPECT_EQ(r.error().message(), text);
    }

    EXPECT_FALSE(origin->parameterGet("x").has_value());
    // Both drives are opened the same way, so the difference in mutability comes from the kind of
    // actor.
    EXPECT_FALSE(origin->storageAccessor()->IsMutable());
    auto dynamic = v040::NewDynamicActor(b32(4), w.drive(4), inbox);
    EXPECT_TRUE(dynamic->isDynamic());
    EXPECT_TRUE(dynamic->storageAccessor()->IsMutable());
    EXPECT_EQ(dynamic->StorageRoot(), b32(0xAA));
}

TEST(V040Actions, DynamicAccessForm) {
    v040::DynamicAccess d{true, false, true};
    auto bytes = ulvo::runtime::zorn::Zornize(d);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(hexs(*bytes), "0e3f020102");

    v040::DynamicAccess back{false, true, false};
    ASSERT_TRUE(ulvo::runtime::zorn::Dezornize(&back, hex("0e3f020102")));
    EXPECT_EQ(back, d);
    v040::DynamicAccess null;
    ASSERT_TRUE(ulvo::runtime::zorn::Dezornize(&null, hex("00")));
    EXPECT_FALSE(null.any());
    // This form holds two entries, 02 and 03, where the accepted one holds three.
    EXPECT_FALSE(ulvo::runtime::zorn::Dezornize(&back, hex("0e2f0203")).has_value());
}

} // namespace
