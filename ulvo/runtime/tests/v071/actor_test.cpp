/*
 * Checks how actions answer access questions and how pure, static and dynamic actors limit storage
 * use. Actions are built from an ordered list of options, and that order decides which access
 * entries survive. Actors borrow slots through an accessor on a shared drive, and a view taken
 * from an actor works on the same accessor, so borrows, releases and the mutable setting are seen
 * from both sides.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/v071/actor.h"
#include "ulvo/runtime/v071/datatypes/datatypes.h"

namespace {
namespace v071_actor_test {

namespace rt = ulvo::runtime::v071;
namespace dt = rt::datatypes;
using ulvo::runtime::U256;

rt::Bytes32 id(uint8_t b) {
    rt::Bytes32 out{};
    out[0] = b;
    return out;
}

std::shared_ptr<rt::Action> action(std::vector<rt::ActionOption> options) {
    auto a = rt::NewAction("Run", {}, options, id(1));
    EXPECT_TRUE(a);
    return *a;
}

TEST(V071Action, AccessLists) {
    auto bare = action({});
    EXPECT_FALSE(bare->AccessList());
    // With no list installed, an actor that was never named gets level 0 rather than a refusal;
    // once a list exists, a missing entry is an error.
    EXPECT_EQ(bare->Access(id(7)), 0);
    EXPECT_EQ(bare->Caller(), id(1));
    EXPECT_TRUE(bare->Parameters().empty());
    EXPECT_NE(bare->Identifier(), action({})->Identifier());

    auto listed = std::make_shared<rt::AccessTable>(rt::AccessTable{{id(2), 1}});
    // The bridge's order: the installed list replaces the earlier entry.
    auto a = action({rt::SetAccess(id(3), 0), rt::SetAccessList(listed)});
    EXPECT_EQ(a->Access(id(2)), 1);
    auto refused = a->Access(id(3));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "actor not accessible");
    // The CALLX order: the entry joins the installed map itself.
    auto b = action({rt::SetAccessList(listed), rt::SetAccess(id(4), 2), rt::SetCaller(id(9))});
    // Reading through the test's own pointer shows that the action shares the table: an entry set
    // after the list is installed changes it for its other holders too.
    EXPECT_EQ(listed->at(id(4)), 2);
    EXPECT_EQ(b->Caller(), id(9));
    auto empty = std::make_shared<rt::AccessTable>();
    (void)action({rt::SetAccessList(empty), rt::SetAccess(id(4), 2)});
    EXPECT_TRUE(empty->empty()) << "an empty list is replaced, not filled";
}

// The actors are given the address of meter, so a test declares this first and it outlives them.
struct Actors {
    rt::Meter meter = rt::NewMeter();
    std::shared_ptr<rt::Drive> drive =
        std::make_shared<rt::Drive>(id(0xaa), std::make_shared<rt::MemoryDisk>());
};

TEST(V071Actor, KindsViewsAndStorageRefusals) {
    Actors w;
    auto pure = rt::NewPureActor(id(5), true, &w.meter);
    auto stat = *rt::NewStaticActor(id(6), true, w.drive, &w.meter);
    auto dyn = *rt::NewDynamicActor(id(7), true, w.drive, nullptr, &w.meter);
    EXPECT_EQ(pure->AccessLevel(), 2);
    EXPECT_EQ(stat->AccessLevel(), 1);
    EXPECT_EQ(dyn->AccessLevel(), 0);
    EXPECT_EQ(pure->AsPureActor(), pure);
    // A pure actor is its own pure view, while a static one gives a new object. Views only go
    // towards less access: the calls below that ask for more are refused. The cast brings both
    // pointers to one type for the comparison.
    EXPECT_NE(std::static_pointer_cast<rt::Actor>(stat->AsPureActor()), stat);
    EXPECT_EQ(pure->AsStaticActor().error(), rt::ExceptActorNotStatic);
    EXPECT_EQ(stat->AsDynamicActor().error(), rt::ExceptActorNotDynamic);
    EXPECT_EQ(pure->AsDynamicActor().error(), rt::ExceptActorNotDynamic);
    EXPECT_FALSE(pure->ParameterGet("x"));

    const auto u64 = dt::primitive(dt::Primitive::U64);
    EXPECT_EQ(pure->NewPersistentStorageRegister(id(1), 0, u64).error(),
              rt::ExceptPureActorStorage);
    EXPECT_EQ(pure->SetStorage(w.drive), rt::ExceptPureActorStorage);
    EXPECT_FALSE(pure->HasBorrows());
    EXPECT_TRUE(pure->Borrows().empty());

    // A dynamic actor refuses to lose its storage. A static one accepts null, and the lack only
    // shows when a register is next asked for.
    EXPECT_EQ(dyn->SetStorage(nullptr), rt::ExceptStorageNotMutable);
    EXPECT_EQ(stat->SetStorage(nullptr), nullptr);
    EXPECT_EQ(stat->NewPersistentStorageRegister(id(1), 0, u64).error(), rt::ExceptMissingStorage);
    EXPECT_EQ(rt::NewStaticActor(id(6), true, nullptr, &w.meter).error().message(),
              "missing storage");
    EXPECT_EQ(rt::NewDynamicActor(id(6), true, nullptr, nullptr, &w.meter).error().message(),
              "missing storage");
}

TEST(V071Actor, StorageRegistersAndViews) {
    Actors w;
    auto dyn = *rt::NewDynamicActor(id(7), true, w.drive, nullptr, &w.meter);
    // The area must exist before slot 3 is read, even though nothing is stored there.
    ASSERT_TRUE(w.drive->disk()->make(id(1)));
    const auto u64 = dt::primitive(dt::Primitive::U64);
    auto value = dyn->NewPersistentStorageRegister(id(1), 3, u64);
    ASSERT_TRUE(value) << (*value.error()).error;
    EXPECT_TRUE(dyn->HasBorrows());
    EXPECT_EQ((*value)->StorageDomain().base, U256(3));

    // A static view makes the shared accessor read-only until a dynamic view is taken.
    auto view = *dyn->AsStaticActor();
    EXPECT_FALSE(dyn->accessor()->Mutable());
    // The slot was borrowed while the accessor was mutable, yet saving through the static view is
    // refused. The refusal leaves the borrow in place, so a second release without saving is
    // needed.
    EXPECT_EQ(view->ReleaseStorable(**value, true), rt::ExceptReadOnlySlot);
    EXPECT_TRUE(dyn->HasBorrows());
    EXPECT_EQ(view->ReleaseStorable(**value, false), nullptr);
    EXPECT_FALSE(dyn->HasBorrows()) << "a view's release is the actor's";
    ASSERT_TRUE(*dyn->AsDynamicActor());
    EXPECT_TRUE(dyn->accessor()->Mutable());

    // Bytes that do not make the type: ValueError, and the slot stays borrowed.
    ASSERT_TRUE(w.drive->Write(rt::kPersistent, id(1), U256(4).to_be32(),
                               std::vector<uint8_t>{0x06, 0x41}));
    auto bad = dyn->NewPersistentStorageRegister(id(1), 4, u64);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error()->kind, "builtin.ValueError");
    EXPECT_TRUE(dyn->HasBorrows());
    // The failed call returned no register that could be passed to ReleaseStorable, so dropping
    // every borrow is how the slot is freed here.
    dyn->DropBorrows();
    EXPECT_FALSE(dyn->HasBorrows());
}

} // namespace v071_actor_test
} // namespace
