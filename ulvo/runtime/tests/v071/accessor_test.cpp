/*
 * Checks how slots are borrowed from an accessor, used through a buffer and released with or
 * without saving. Each test builds a World, whose accessor works on a drive over an in-memory disk
 * and charges a meter, then compares slot results, stored bytes or meter totals. Buffered sets and
 * deletes reach the drive only when a slot is released with saving on. Writes made straight
 * through the drive are not metered, so they can set up data without changing the totals.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/v071/storage/accessor.h"

namespace {
namespace v071_accessor_test {

namespace rt = ulvo::runtime::v071;
using ulvo::runtime::U256;

rt::Bytes32 id(uint8_t b) {
    rt::Bytes32 out{};
    out[0] = b;
    return out;
}
const rt::Bytes32 kLogic = id(1);
const std::vector<uint8_t> kTen(10, 7);

struct World {
    std::shared_ptr<rt::MemoryDisk> disk = std::make_shared<rt::MemoryDisk>();
    std::shared_ptr<rt::Drive> drive = std::make_shared<rt::Drive>(id(0xaa), disk);
    rt::Meter meter = rt::NewMeter();
    // The accessor keeps the address of meter, so meter is declared before it, and a copied World
    // would still charge the old one. Tests that want limits assign to the same member.
    std::shared_ptr<rt::Accessor> acc = rt::Accessor::NewMutableAccessor(drive, &meter);

    rt::InternalSlot* borrow(int64_t scope, uint8_t slot) {
        auto s = acc->Borrow(scope, slot, kLogic);
        EXPECT_TRUE(s);
        return s ? *s : nullptr;
    }
    // Reads through the drive, past the slot buffers and the meter, to show what was really saved.
    // An unsuccessful read gives nullopt.
    std::optional<std::vector<uint8_t>> stored(uint8_t key) const {
        auto v = drive->ReadPersistentStorage(kLogic, U256(key).to_be32());
        return v ? std::optional(*v) : std::nullopt;
    }
};

TEST(V071Accessor, BorrowsAndReleases) {
    World w;
    rt::InternalSlot* s = w.borrow(rt::kPersistent, 3);
    auto again = w.acc->Borrow(rt::kPersistent, 3, kLogic);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), rt::ExceptSlotIsBorrowed);
    rt::InternalSlot* t = w.borrow(rt::kTransient, 3);
    EXPECT_NE(s, t);
    EXPECT_EQ(s->BaseDomain().base, U256(3));
    EXPECT_EQ(s->Identifier(), id(0xaa));

    ASSERT_EQ(w.acc->Release(*s, false), nullptr);
    EXPECT_EQ(w.acc->Release(*s, false), rt::ExceptSlotNotBorrowed);
    EXPECT_EQ(w.borrow(rt::kPersistent, 3), s) << "the cached slot comes back";
    EXPECT_TRUE(w.acc->HasBorrows());
    w.acc->DropBorrows();
    EXPECT_FALSE(w.acc->HasBorrows());

    auto bare = rt::Accessor::NewObservableAccessor(nullptr, nullptr);
    auto none = bare->Borrow(rt::kPersistent, 0, kLogic);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), rt::ExceptMissingStorage);
    // Scope 2 is neither persistent (0) nor transient (1), and it ends the process instead of
    // returning an error like the refusals above.
    EXPECT_DEATH((void)w.acc->Borrow(2, 0, kLogic), "invalid scope used for Borrow");
}

TEST(V071Accessor, ReadsBufferAndChargeOnce) {
    World w;
    // The write also creates the area for kLogic on the disk. Without it, has would report a
    // storage failure instead of false, as the borrow for id(9) below shows.
    ASSERT_TRUE(w.drive->Write(rt::kPersistent, kLogic, U256(1).to_be32(), kTen));
    rt::InternalSlot* s = w.borrow(rt::kPersistent, 0);

    EXPECT_EQ(s->has(U256(2)), false);
    auto missing = s->get(U256(2));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error()->error, "storage key not found");
    EXPECT_EQ(w.meter.State().EffortSpent, 0u);

    EXPECT_EQ(s->has(U256(1)), true);
    EXPECT_EQ(w.meter.State().EffortSpent, 20u) << "has reaches the drive every time";
    EXPECT_EQ(s->get(U256(1)), kTen);
    EXPECT_EQ(s->get(U256(1)), kTen);
    EXPECT_EQ(s->has(U256(1)), true);
    // The 40 is 20 for the first has and 20 for the first get. Only get fills the buffer, so the
    // second get and the later has are answered from it without charge.
    EXPECT_EQ(w.meter.State().EffortSpent, 40u);

    ASSERT_EQ(s->del(U256(1)), nullptr);
    EXPECT_EQ(s->has(U256(1)), false);
    EXPECT_EQ(s->get(U256(1)).error()->error, "storage key not found");
    EXPECT_EQ(s->set(U256(1), {})->error, "storage value cannot be nil");

    // An area the disk does not hold is a storage failure, not a missing key.
    auto other = w.acc->Borrow(rt::kPersistent, 0, id(9));
    ASSERT_TRUE(other);
    EXPECT_EQ((*other)->has(U256(1)).error()->error, "external scope not found");
}

TEST(V071Accessor, SavingWritesTheBufferAndChargesIt) {
    World w;
    ASSERT_TRUE(w.drive->Write(rt::kPersistent, kLogic, U256(1).to_be32(), kTen));
    rt::InternalSlot* s = w.borrow(rt::kPersistent, 0);
    ASSERT_TRUE(s->get(U256(1)));        // read: 20 effort, and written back on save
    ASSERT_EQ(s->del(U256(5)), nullptr); // never stored: 0 effort, 32 released
    ASSERT_EQ(s->set(U256(2), kTen), nullptr);
    ASSERT_EQ(w.acc->Release(*s, true), nullptr);
    // Key 1 costs 20 to read and 20 to write back, and key 2 costs 20 to write: 60 effort. The two
    // ten-byte values occupy 42 each, 84 in all, and deleting key 5 releases 32.
    EXPECT_EQ(w.meter.State(), (rt::MeterState{20 + 20 + 20, 42 + 42, 32}));
    EXPECT_EQ(w.stored(2), kTen);
    EXPECT_FALSE(w.stored(5));

    rt::InternalSlot* t = w.borrow(rt::kTransient, 0);
    ASSERT_EQ(t->set(U256(2), kTen), nullptr);
    ASSERT_EQ(w.acc->Release(*t, true), nullptr);
    EXPECT_EQ(w.meter.State().VolumeOccupied, 84u) << "transient writes occupy no volume";
}

// A refused charge used to leave the entries before it written; now nothing is written.
TEST(V071Accessor, RefusedSaveWritesNothing) {
    World w;
    // Each entry needs 42, so three need 126 against a limit of 125. The first two would fit on
    // their own, so an entry-by-entry charge would show up as stored keys below.
    w.meter = rt::NewMeter({rt::SetVolumeLimit(42 * 2 + 41)});
    rt::InternalSlot* s = w.borrow(rt::kPersistent, 0);
    for (uint8_t k = 1; k <= 3; ++k) {
        ASSERT_EQ(s->set(U256(k), kTen), nullptr);
    }
    EXPECT_EQ(w.acc->Release(*s, true), rt::ExceptStorageMeterExhausted);
    EXPECT_EQ(rt::ExceptStorageMeterExhausted->kind, "builtin.MeterExhausted");
    for (uint8_t k = 1; k <= 3; ++k) {
        EXPECT_FALSE(w.stored(k)) << int(k);
    }
    EXPECT_EQ(w.meter.State(), rt::MeterState{});
    EXPECT_TRUE(w.acc->HasBorrows()) << "a failed save leaves the slot borrowed";
    // The buffer was emptied: a second save writes nothing and succeeds.
    EXPECT_EQ(w.acc->Release(*s, true), nullptr);
    EXPECT_FALSE(w.stored(1));
}

// A slot borrowed read-only used to turn writable when its actor's accessor was switched to
// mutable for a later view; it now keeps the access it was borrowed with, both ways.
TEST(V071Accessor, SlotsKeepTheAccessTheyWereBorrowedWith) {
    World w;
    w.acc->AsObservable();
    rt::InternalSlot* ro = w.borrow(rt::kPersistent, 0);
    w.acc->AsMutable();
    EXPECT_FALSE(ro->IsMutable());
    EXPECT_EQ(ro->set(U256(1), kTen), rt::ExceptReadOnlySlot);
    EXPECT_EQ(ro->del(U256(1)), rt::ExceptReadOnlySlot);
    EXPECT_EQ(w.acc->Release(*ro, true), rt::ExceptReadOnlySlot);
    ASSERT_EQ(w.acc->Release(*ro, false), nullptr);

    rt::InternalSlot* rw = w.borrow(rt::kPersistent, 1);
    w.acc->AsObservable();
    EXPECT_TRUE(rw->IsMutable());
    ASSERT_EQ(rw->set(U256(1), kTen), nullptr);
    ASSERT_EQ(w.acc->Release(*rw, true), nullptr);
    EXPECT_EQ(w.stored(1), kTen);
    // Borrowed again under the read-only view, the same slot is read-only.
    EXPECT_FALSE(w.borrow(rt::kPersistent, 1)->IsMutable());
}

TEST(V071Accessor, DroppedBorrowsLoseTheirBuffers) {
    World w;
    ASSERT_TRUE(w.disk->make(kLogic));
    rt::InternalSlot* s = w.borrow(rt::kPersistent, 0);
    ASSERT_EQ(s->set(U256(1), kTen), nullptr);
    w.acc->DropBorrows();
    rt::InternalSlot* again = w.borrow(rt::kPersistent, 0);
    // The cached object is handed out again, so a pointer kept from before the drop refers to the
    // new borrow, whose buffer starts empty.
    EXPECT_EQ(again, s);
    EXPECT_EQ(again->has(U256(1)), false);
}

TEST(V071Accessor, BorrowSummaries) {
    using S = rt::ScopedSlots;
    const rt::Bytes32 l = kLogic, m = id(2);
    struct Case {
        rt::BorrowedSlots a;
        rt::BorrowedSlots b;
        bool equal;
    };
    // Slot order does not matter, and a scope or logic without slots counts as missing. When both
    // sides list a logic, differing transient slots are ignored (index 3), but a logic with only
    // transient borrows still differs from an absent one (index 4).
    const Case cases[] = {
        {{{l, S{{0, {1, 2}}, {1, {}}}}}, {{l, S{{0, {2, 1}}}}}, true},
        {{{l, S{{0, {1, 2}}, {1, {}}}}}, {{l, S{{0, {1}}}}}, false},
        {{{l, S{{0, {}}, {1, {}}}}}, {}, true},
        {{{l, S{{0, {1}}, {1, {4}}}}}, {{l, S{{0, {1}}, {1, {}}}}}, true},
        {{{l, S{{1, {4}}}}}, {}, false},
        {{}, {{m, S{{0, {3}}}}}, false},
        {{{l, S{{0, {}}}}}, {{l, S{{1, {}}}}}, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(rt::Equals(cases[i].a, &cases[i].b), cases[i].equal) << i;
        EXPECT_EQ(rt::Equals(cases[i].b, &cases[i].a), cases[i].equal) << i << " reversed";
    }
    EXPECT_TRUE(rt::Equals(rt::BorrowedSlots{}, nullptr));

    World w;
    (void)w.borrow(rt::kTransient, 7);
    const rt::BorrowedSlots summary = w.acc->Borrows();
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary.at(kLogic), (S{{0, {}}, {1, {7}}}));
}

} // namespace v071_accessor_test
} // namespace
