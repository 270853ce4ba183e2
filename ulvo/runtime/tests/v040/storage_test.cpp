/*
 * Exercises the storage layers from the disk upwards. A disk keeps scopes by root and encodes to
 * bytes, a drive binds one root of a disk, an accessor lends out slots over a drive, and a slot
 * buffers values until a release with save charges the meter and writes the changes through. Each
 * test builds its own disk, but drives and accessors over one disk see what the others have
 * written to it. In the calls that take an internal scope, 0 is persistent and 1 is transient.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/storage/slot.h"

namespace st = ulvo::runtime::v040::storage;
namespace mt = ulvo::runtime::v040::metering;
using ulvo::runtime::Bytes32;
using ulvo::runtime::U256;
using ulvo::runtime::zorn::Buffer;
using zorn_test::hex;
using zorn_test::hexs;

namespace {

// The last byte is the lowest one, so b32(7) names the same key as U256(7). The slot tests rely on
// this when they change a key through a slot and then look for it through the drive.
Bytes32 b32(uint8_t last, uint8_t first = 0) {
    Bytes32 b{};
    b[0] = first;
    b[31] = last;
    return b;
}

std::shared_ptr<st::MemoryDisk> empty_disk() {
    return *st::NewMemoryDisk(std::nullopt);
}

// A failed encoding is recorded as a test failure and gives an empty string, so the caller's
// comparison still runs instead of dereferencing an error.
std::string bytes_of(const st::MemoryDisk& d) {
    auto b = d.Bytes();
    EXPECT_TRUE(b.has_value());
    return b ? hexs(*b) : "";
}

const Bytes32 root = b32(0xAA);
const Bytes32 name = b32(0x01);

// A disk whose root scope holds key 1 = 10 bytes and key 2 = 5 bytes.
struct Stored {
    // Members are initialised in declaration order, and the drive below is built from this disk,
    // so the disk has to stay first.
    std::shared_ptr<st::MemoryDisk> disk = empty_disk();
    std::shared_ptr<st::Drive> drive = st::NewDrive(disk, name, root);
    Stored() {
        EXPECT_TRUE(drive->WriteInternalStorage(0, b32(1), Buffer(10, 7)));
        EXPECT_TRUE(drive->WriteInternalStorage(0, b32(2), Buffer(5, 9)));
    }
};

TEST(V040Disk, ZornForms) {
    auto disk = empty_disk();
    EXPECT_TRUE(disk->data.data.empty());
    // Encoding and decoding are not symmetric for an empty disk: it encodes to 00, yet 00 is
    // refused as input below. An empty disk is made from nullopt instead.
    EXPECT_EQ(bytes_of(*disk), "00");

    const std::pair<const char*, const char*> refused[] = {
        {"00", "cannot decode null object into storage.MemoryDisk"},
        {"", "malformed tag"},
    };
    for (const auto& [in, text] : refused) {
        auto d = st::NewMemoryDisk(hex(in));
        ASSERT_FALSE(d.has_value()) << in;
        EXPECT_NE(d.error().message().find(text), std::string::npos) << d.error().message();
    }

    // One empty scope round-trips; transient entries are never written.
    ASSERT_TRUE(disk->make(root));
    // Taken before the transient write, so that an unchanged encoding afterwards shows that the
    // entry in scope 1 was left out.
    const std::string one_scope = bytes_of(*disk);
    ASSERT_TRUE(disk->set(root, 1, b32(3), Buffer{1, 2}));
    EXPECT_EQ(bytes_of(*disk), one_scope);
    auto back = st::NewMemoryDisk(hex(one_scope));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE((*back)->has(root));
    EXPECT_TRUE((*back)->data.data.at(root).transient.empty());

    ASSERT_TRUE(disk->set(root, 0, b32(3), Buffer{1, 2}));
    auto full = st::NewMemoryDisk(hex(bytes_of(*disk)));
    ASSERT_TRUE(full.has_value());
    const auto held = (*full)->get(root, 0, b32(3));
    EXPECT_EQ(Buffer(held->begin(), held->end()), (Buffer{1, 2}));
    EXPECT_EQ(disk->make(root).error().message(), "scope already exists");
    EXPECT_EQ(disk->get(b32(9), 0, b32(3)).error().message(), "external scope not found");
    // The disk treats the unknown scope 5 as a missing key. Refusing a scope number is the drive's
    // work, as the next test shows.
    EXPECT_EQ(disk->get(root, 5, b32(3)).error().message(), "storage key not found");
}

TEST(V040Drive, ScopesAndValues) {
    Stored s;
    // A second drive over the same root keeps what is there.
    auto again = st::NewDrive(s.disk, b32(2), root);
    EXPECT_EQ(again->ReadInternalStorage(0, b32(1))->size(), 10u);
    // Naming a root that the disk does not hold creates its scope, so a read through this drive
    // finds a scope without the key instead of failing on the scope.
    auto other = st::NewDrive(s.disk, b32(2), b32(0xBB));
    EXPECT_TRUE(s.disk->has(b32(0xBB)));
    EXPECT_EQ(other->ReadInternalStorage(0, b32(1)).error().message(), "storage key not found");

    for (int64_t bad : {2, -1}) {
        EXPECT_EQ(s.drive->ReadInternalStorage(bad, b32(1)).error().message(),
                  "invalid internal scope");
        EXPECT_EQ(s.drive->WriteInternalStorage(bad, b32(1), Buffer{}).error().message(),
                  "invalid internal scope");
        // Unlike a read or a write, a delete in an invalid scope is not an error; it reports 0
        // bytes removed, just as for a missing key.
        EXPECT_EQ(*s.drive->DeleteInternalStorage(bad, b32(1)), 0u);
    }
    EXPECT_EQ(s.drive->WriteInternalStorage(0, b32(1), std::nullopt).error().message(),
              "storage value cannot be nil");
    EXPECT_EQ(*s.drive->DeleteInternalStorage(0, b32(9)), 0u);
    // The result is the size of the removed value: key 2 held 5 bytes.
    EXPECT_EQ(*s.drive->DeleteInternalStorage(0, b32(2)), 5u);
    EXPECT_FALSE(s.drive->ReadInternalStorage(0, b32(2)).has_value());

    // Another logic's state is read from its persistent scope only.
    ASSERT_TRUE(s.disk->set(b32(0xBB), 1, b32(4), Buffer{1}));
    EXPECT_FALSE(s.drive->ReadExternalStorage(b32(0xBB), b32(4)).has_value());
    EXPECT_EQ(s.drive->ReadExternalStorage(root, b32(1))->size(), 10u);
}

// The raw slot pointers are compared and used across releases, so this test depends on an accessor
// handing out the same slot object for the same scope and id each time.
TEST(V040Accessor, BorrowReleaseExtract) {
    Stored s;
    st::Accessor a(s.drive, nullptr, true);
    EXPECT_FALSE(a.HasBorrows());
    // Release reports success as a null exception. Nothing was changed, so giving the slot back
    // without saving is enough to end the borrow.
    EXPECT_EQ(a.Release(*a.Borrow(1, 0), false), nullptr);
    EXPECT_FALSE(a.HasBorrows());

    st::Slot* slot = *a.Borrow(0, 3);
    EXPECT_TRUE(a.HasBorrows());
    EXPECT_EQ(a.Borrow(0, 3).error(), st::ExceptSlotIsBorrowed);
    ASSERT_EQ(slot->set(U256(5), Buffer{1}), nullptr);
    ASSERT_EQ(a.Release(slot, false), nullptr);
    // The slot object outlives its borrow, but a second release of it is refused.
    EXPECT_EQ(a.Release(slot, false), st::ExceptSlotNotBorrowed);
    // Borrowed again: the same slot, its dumped buffer empty.
    EXPECT_EQ(*a.Borrow(0, 3), slot);
    EXPECT_EQ(slot->buffered(), 0u);
    EXPECT_EQ(slot->root(), root);
    EXPECT_EQ(slot->Identifier(), name);
    // A higher id borrowed while slot 3 holds a change leaves slot 3 as it was.
    ASSERT_EQ(slot->set(U256(6), Buffer{2}), nullptr);
    st::Slot* last = *a.Borrow(0, 255);
    EXPECT_NE(last, slot);
    EXPECT_EQ(last->id(), 255);
    EXPECT_EQ(slot->buffered(), 1u);
    EXPECT_EQ(a.Borrow(0, 3).error(), st::ExceptSlotIsBorrowed);
    ASSERT_EQ(a.Release(last, false), nullptr);
    EXPECT_EQ(*a.Borrow(0, 255), last);
    ASSERT_EQ(a.Release(last, false), nullptr);
    // Gives up the second change without saving, which is what lets slot 3 be borrowed once more
    // on the next line.
    ASSERT_EQ(a.Release(slot, false), nullptr);
    EXPECT_EQ(*a.Borrow(0, 3), slot);

    st::Accessor fresh(s.drive, nullptr, true);
    st::Slot* t = *fresh.Borrow(1, 3);
    // At this point accessor a has slot 3 out in scope 0, so a match on the id alone would accept
    // this slot from scope 1.
    EXPECT_EQ(a.Release(t, false), st::ExceptSlotNotBorrowed); // never borrowed in scope 1

    // Extract does not create a scope: a root unknown to the disk is an error, unlike in NewDrive.
    EXPECT_EQ(a.Extract(0, b32(0xCC)).error(), st::ExceptExternalScopeNotFound);
    st::Slot* ext = *a.Extract(0, root);
    EXPECT_EQ(*a.Extract(0, root), ext);
    EXPECT_FALSE(ext->internal());
    EXPECT_EQ(ext->scope(), 0);
    // An extracted slot is not a borrow, so there is nothing to give back, and Release refuses it.
    EXPECT_EQ(a.Release(ext, true), st::ExceptCannotReleaseExternal);
    // A scope outside 0 and 1 ends the process here, where the drive returns an error for it. The
    // death test runs the call in a child process, so this one carries on.
    EXPECT_DEATH((void)a.Borrow(2, 0), "invalid scope used for Borrow");
}

TEST(V040Slot, ReadsAndBufferedChanges) {
    Stored s;
    mt::Meter m = mt::NewMeter();
    st::Accessor a(s.drive, &m, true);
    st::Slot* slot = *a.Borrow(0, 0);

    // Reading costs two effort units a byte: 10 bytes make 20. The presence test on the 5-byte key
    // 2 below adds 10, which gives the 30 that holds to the end of these reads.
    EXPECT_EQ(slot->get(U256(1))->size(), 10u);
    EXPECT_EQ(m.State().EffortSpent, 20u);
    EXPECT_EQ(m.State().VolumeOccupied, 0u);
    EXPECT_EQ(slot->get(U256(1))->size(), 10u); // from the buffer, not charged
    EXPECT_EQ(*slot->has(U256(2)), true);       // charged, not buffered
    EXPECT_EQ(m.State().EffortSpent, 30u);
    EXPECT_EQ(slot->buffered(), 1u);

    // The delete is buffered as a change of its own, so later reads of key 1 are answered from it
    // as missing, without going to the drive and without a charge. Key 9 is missing on the drive,
    // and looking for it costs nothing either, so effort stays at 30.
    ASSERT_EQ(slot->del(U256(1)), nullptr);
    auto gone = slot->get(U256(1));
    EXPECT_TRUE(st::is_missing_key(gone.error()));
    EXPECT_EQ(gone.error()->error, "storage key not found");
    EXPECT_EQ(*slot->has(U256(1)), false);
    EXPECT_EQ(*slot->has(U256(9)), false);
    EXPECT_TRUE(st::is_missing_key(slot->get(U256(9)).error()));
    EXPECT_EQ(m.State().EffortSpent, 30u);
    EXPECT_EQ(slot->set(U256(4), std::nullopt)->error, "storage value cannot be nil");
    EXPECT_EQ(s.drive->ReadInternalStorage(0, b32(1)).value().size(), 10u); // not saved yet

    // Only a missing key reads as absent: a failing drive read is a storage issue.
    st::Accessor lost(st::NewDrive(s.disk, name, root), &m, true);
    s.disk->data.data.erase(root);
    auto broken = (*lost.Borrow(0, 0))->has(U256(1));
    EXPECT_EQ(broken.error()->error, "external scope not found");
    EXPECT_FALSE(st::is_missing_key(broken.error()));
}

TEST(V040Slot, ReadOnlyAndExternal) {
    Stored s;
    // The last argument makes the accessor read-only: its slots can be borrowed and read, but
    // changes and saves are refused.
    st::Accessor ro(s.drive, nullptr, false);
    st::Slot* slot = *ro.Borrow(0, 0);
    EXPECT_EQ(slot->get(U256(2))->size(), 5u);
    EXPECT_EQ(slot->set(U256(2), Buffer{}), st::ExceptReadOnlySlot);
    EXPECT_EQ(slot->del(U256(2)), st::ExceptReadOnlySlot);
    // A save refused for this reason leaves the slot borrowed with its buffer intact, so a second
    // release without saving is still needed to give it back.
    EXPECT_EQ(ro.Release(slot, true), st::ExceptReadOnlySlot);
    EXPECT_EQ(slot->buffered(), 1u); // a refused save keeps the buffer
    EXPECT_TRUE(ro.HasBorrows());
    EXPECT_EQ(ro.Release(slot, false), nullptr);

    // This accessor is writable, so the refusals below come from the slot being external and not
    // from the accessor.
    st::Accessor rw(st::NewDrive(s.disk, b32(2), b32(0xBB)), nullptr, true);
    st::Slot* ext = *rw.Extract(4, root);
    EXPECT_EQ(ext->root(), root);
    EXPECT_EQ(ext->get(U256(1))->size(), 10u);
    EXPECT_EQ(*ext->has(U256(9)), false);
    EXPECT_EQ(ext->set(U256(1), Buffer{}), st::ExceptReadOnlySlot);
    EXPECT_EQ(ext->save(), st::ExceptReadOnlySlot);
}

TEST(V040Slot, SaveCharges) {
    struct Case {
        const char* what;
        int64_t scope;
        bool remove;
        uint64_t effort, occupied, released;
    };
    // The value is 5 bytes in each case. Effort is 2 x 5 = 10 for a write and a delete alike;
    // persistent volume is 5 + 32 = 37, occupied by the write or released by the delete. The write
    // replaces a stored 5-byte value, yet nothing is counted as released for the old one.
    // Transient changes move no volume.
    const Case cases[] = {
        {"persistent write", 0, false, 10, 37, 0},
        {"persistent delete", 0, true, 10, 0, 37},
        {"transient write", 1, false, 10, 0, 0},
        {"transient delete", 1, true, 10, 0, 0},
    };
    for (const Case& c : cases) {
        Stored s;
        // Stored fills the persistent scope only; the transient cases need key 2 there too, or
        // their delete would find no bytes to charge for.
        ASSERT_TRUE(s.drive->WriteInternalStorage(1, b32(2), Buffer(5, 9)));
        mt::Meter m = mt::NewMeter();
        st::Accessor a(s.drive, &m, true);
        st::Slot* slot = *a.Borrow(c.scope, 0);
        ASSERT_EQ(c.remove ? slot->del(U256(2)) : slot->set(U256(2), Buffer(5, 1)), nullptr);
        ASSERT_EQ(a.Release(slot, true), nullptr) << c.what;
        const mt::State st = m.State();
        EXPECT_EQ(st.EffortSpent, c.effort) << c.what;
        EXPECT_EQ(st.VolumeOccupied, c.occupied) << c.what;
        EXPECT_EQ(st.VolumeReleased, c.released) << c.what;
        EXPECT_EQ(s.drive->ReadInternalStorage(c.scope, b32(2)).has_value(), !c.remove) << c.what;
        EXPECT_FALSE(a.HasBorrows());
    }
}

TEST(V040Slot, RefusedSaveWritesNothing) {
    Stored s;
    // Room for one 5-byte write (37), not for two.
    mt::Meter m = mt::NewMeter({ulvo::runtime::SetVolumeLimit(40)});
    st::Accessor a(s.drive, &m, true);
    st::Slot* slot = *a.Borrow(0, 0);
    ASSERT_EQ(slot->set(U256(7), Buffer(5, 1)), nullptr);
    ASSERT_EQ(slot->set(U256(8), Buffer(5, 1)), nullptr);
    // The two writes need 37 + 37 = 74 against a limit of 40. The charge is all or nothing, so the
    // meter stays at zero and neither key is written, although the first would have fitted.
    EXPECT_EQ(a.Release(slot, true), st::ExceptMeterExhausted);
    EXPECT_EQ(m.State(), mt::State{});
    EXPECT_FALSE(s.drive->ReadInternalStorage(0, b32(7)).has_value());
    EXPECT_FALSE(s.drive->ReadInternalStorage(0, b32(8)).has_value());
    EXPECT_TRUE(a.HasBorrows());
    // The refused save drops the buffered changes but keeps the borrow, so the same slot takes new
    // changes below without being borrowed again.
    EXPECT_EQ(slot->buffered(), 0u);

    // What a delete releases pays for a write in the same save.
    ASSERT_EQ(slot->del(U256(2)), nullptr);
    // Ten bytes occupy 10 + 32 = 42, more than the limit of 40. The save passes because the delete
    // of the 5-byte key 2 releases 37 first.
    ASSERT_EQ(slot->set(U256(7), Buffer(10, 1)), nullptr);
    EXPECT_EQ(a.Release(slot, true), nullptr);
    EXPECT_EQ(m.State().VolumeOccupied, 42u);
    EXPECT_EQ(m.State().VolumeReleased, 37u);

    // A read of nothing costs nothing, even on an exhausted meter.
    ASSERT_TRUE(s.drive->WriteInternalStorage(0, b32(9), Buffer{}));
    mt::Meter none = mt::NewMeter({ulvo::runtime::SetEffortLimit(0)});
    st::Accessor b(s.drive, &none, true);
    st::Slot* r = *b.Borrow(0, 1);
    // The empty value costs 2 x 0 = 0 and fits an effort limit of 0, while the 10-byte key 1 below
    // needs 20.
    EXPECT_TRUE(r->get(U256(9))->empty());
    EXPECT_EQ(r->get(U256(1)).error(), st::ExceptMeterExhausted);
}

// A save's charge against the same charge as the list of changes it stands for (the deletes
// first, each releasing what it frees, then the writes), at every effort limit and every volume
// limit around it: allowed or refused alike, the same state after, the drive written only when
// allowed.
TEST(V040Slot, SaveChargesAsTheirListOfChanges) {
    struct Change {
        uint8_t key;
        int size; // -1: deleted
    };
    // Keys 1 (10 bytes) and 2 (5 bytes) are stored; 9 is not.
    const Change changes[] = {{7, 5}, {1, -1}, {2, 3}, {9, -1}, {8, 0}};
    for (int64_t scope : {0, 1}) {
        // The transient scope holds the same keys.
        const auto prepare = [&](Stored& s) {
            if (scope == 1) {
                EXPECT_TRUE(s.drive->WriteInternalStorage(1, b32(1), Buffer(10, 7)));
                EXPECT_TRUE(s.drive->WriteInternalStorage(1, b32(2), Buffer(5, 9)));
            }
        };
        // The list, with sizes as stored before the save.
        const auto list_of = [&](const mt::Limits& l) {
            // A fresh store gives the sizes from before the save; reading them from the store
            // being saved would see its changes.
            Stored s;
            prepare(s);
            std::vector<mt::Rule> list;
            // Pass 0 takes the deletes and pass 1 the writes, whatever their order in the table,
            // because a release has to come before the writes it makes room for.
            for (int pass = 0; pass < 2; ++pass) {
                for (const Change& c : changes) {
                    if ((c.size >= 0) != (pass == 1)) {
                        continue;
                    }
                    // A delete of a missing key keeps size 0. It costs no effort, but in the
                    // persistent scope it still releases 0 + 32 = 32.
                    uint64_t size = c.size >= 0 ? static_cast<uint64_t>(c.size) : 0;
                    if (c.size < 0) {
                        if (auto old = s.drive->ReadInternalStorage(scope, b32(c.key))) {
                            size = old->size();
                        }
                    }
                    list.push_back(mt::EffortSpend(l, 2 * size));
                    if (scope == 0) {
                        list.push_back(c.size >= 0 ? mt::VolumeOccupy(l, size + 32)
                                                   : mt::VolumeRelease(size + 32));
                    }
                }
            }
            return list;
        };
        // Runs the changes as one save on a store of its own and returns whether it was allowed.
        // The disk's bytes are handed back in both cases, so the caller can also see whether
        // anything was written. A null meter means that no charge is made.
        const auto saved = [&](mt::Meter* m, std::string* bytes) {
            Stored s;
            prepare(s);
            st::Accessor a(s.drive, m, true);
            st::Slot* slot = *a.Borrow(scope, 0);
            for (const Change& c : changes) {
                EXPECT_EQ(c.size >= 0 ? slot->set(U256(c.key), Buffer(c.size, 1))
                                      : slot->del(U256(c.key)),
                          nullptr);
            }
            const bool paid = a.Release(slot, true) == nullptr;
            *bytes = bytes_of(*s.disk);
            return paid;
        };
        // The two possible end states of the disk: untouched, and with the changes saved by an
        // unmetered run.
        std::string before, after;
        {
            Stored s;
            prepare(s);
            before = bytes_of(*s.disk);
        }
        ASSERT_TRUE(saved(nullptr, &after));
        // 2 x (5 + 10 + 3 + 0) effort; 37 + 35 + 32 occupied, 42 + 32 released.
        for (uint64_t effort = 0; effort <= 37; ++effort) {
            for (uint64_t volume = 0; volume <= 105; ++volume) {
                const std::initializer_list<ulvo::runtime::LimitOption> limits = {
                    ulvo::runtime::SetEffortLimit(effort), ulvo::runtime::SetVolumeLimit(volume)};
                mt::Meter direct = mt::NewMeter(limits);
                mt::Meter listed = mt::NewMeter(limits);
                const std::string what = "scope " + std::to_string(scope) + " at " +
                                         std::to_string(effort) + "/" + std::to_string(volume);
                std::string bytes;
                const bool paid = saved(&direct, &bytes);
                // Equal states are checked for refused saves too, so a charge that was taken in
                // part before the refusal would show on the next line.
                EXPECT_EQ(paid, listed.Apply(list_of(listed.limits()))) << what;
                EXPECT_EQ(direct.State(), listed.State()) << what;
                EXPECT_EQ(bytes, paid ? after : before) << what;
            }
        }
    }
}

// Two domains are equal when key, internal scope and drive identity agree. Slots p and q come from
// different accessors with different ids and still match; t differs in scope, and o in the name
// its drive was given, although root and disk are the same.
TEST(V040Slot, DomainEquality) {
    Stored s;
    st::Accessor a(s.drive, nullptr, true), b(s.drive, nullptr, true);
    st::Slot* p = *a.Borrow(0, 1);
    st::Slot* q = *b.Borrow(0, 2); // the slot id is not compared
    st::Slot* t = *a.Borrow(1, 1);
    st::Accessor other(st::NewDrive(s.disk, b32(3), root), nullptr, true);
    st::Slot* o = *other.Borrow(0, 1);
    EXPECT_TRUE((st::Domain{p, U256(5)}).Equal({q, U256(5)}));
    EXPECT_FALSE((st::Domain{p, U256(5)}).Equal({q, U256(6)}));
    EXPECT_FALSE((st::Domain{p, U256(5)}).Equal({t, U256(5)}));
    EXPECT_FALSE((st::Domain{p, U256(5)}).Equal({o, U256(5)}));
}

} // namespace
