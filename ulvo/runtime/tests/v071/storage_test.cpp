#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v071/storage/drive.h"

namespace {

namespace rt = ulvo::runtime::v071;
namespace zorn = ulvo::runtime::zorn;
using ulvo::runtime::ErrExternalScopeNotFound;
using ulvo::runtime::ErrInternalScopeInvalid;
using ulvo::runtime::ErrStorageKeyNotFound;
using ulvo::runtime::ErrStorageMissing;
using ulvo::runtime::ErrStorageValueCannotNil;

rt::Bytes32 id(uint8_t b) {
    rt::Bytes32 out{};
    out[0] = b;
    return out;
}
const std::vector<uint8_t> kTen(10, 7), kOneTwo{1, 2}, kThree{3}, kFour{4};

TEST(V071Drive, ReadsWritesAndDeletesByScope) {
    auto disk = std::make_shared<rt::MemoryDisk>();
    rt::Drive drive(id(0xaa), disk);
    const rt::Bytes32 logic = id(1), key = id(9);

    // A logic the disk does not hold: reads fail, deletes remove nothing.
    auto missing = drive.ReadPersistentStorage(logic, key);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(ErrExternalScopeNotFound));
    EXPECT_EQ(drive.Delete(rt::kPersistent, logic, key), 0u);
    EXPECT_FALSE(disk->has(logic));

    // The first write makes the logic's area with both scopes; the owner's name plays no part.
    ASSERT_TRUE(drive.Write(rt::kPersistent, logic, key, kTen));
    EXPECT_TRUE(disk->has(logic));
    EXPECT_FALSE(disk->has(drive.Identifier()));
    EXPECT_EQ(drive.ReadPersistentStorage(logic, key), kTen);
    auto transient = drive.ReadTransientStorage(logic, key);
    ASSERT_FALSE(transient);
    EXPECT_TRUE(transient.error().is(ErrStorageKeyNotFound));

    struct Refusal {
        int64_t scope;
        std::optional<std::span<const uint8_t>> value;
        const ulvo::runtime::ErrorId* error;
    };
    for (const Refusal& r :
         {Refusal{2, kTen, &ErrInternalScopeInvalid}, Refusal{-1, kTen, &ErrInternalScopeInvalid},
          Refusal{rt::kTransient, std::nullopt, &ErrStorageValueCannotNil}}) {
        auto w = drive.Write(r.scope, logic, key, r.value);
        ASSERT_FALSE(w);
        EXPECT_TRUE(w.error().is(*r.error));
    }
    EXPECT_FALSE(drive.Read(2, logic, key));

    // Deleting gives the removed size; what is not stored removes nothing at size 0.
    EXPECT_EQ(drive.Delete(rt::kPersistent, logic, key), 10u);
    EXPECT_EQ(drive.Delete(rt::kPersistent, logic, key), 0u);
    EXPECT_TRUE(disk->has(logic)) << "areas are never removed";

    EXPECT_FALSE(disk->make(logic));
    EXPECT_EQ(disk->make(id(2)).has_value(), true);

    // The slot routes: no storage, and scopes the routes do not know.
    auto none = rt::readStorage(nullptr, rt::kPersistent, logic, key);
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().is(ErrStorageMissing));
    EXPECT_EQ(rt::readStorage(&drive, 5, logic, key).error().message(), "invalid scope");
    EXPECT_EQ(rt::writeStorage(drive, 5, kTen, logic, key).error().message(), "invalid scope");
    EXPECT_EQ(rt::deleteStorage(drive, 5, logic, key).error().message(), "invalid scope");
    ASSERT_TRUE(rt::writeStorage(drive, rt::kTransient, kTen, logic, key));
    EXPECT_EQ(rt::deleteStorage(drive, rt::kTransient, logic, key), 10u);
}

TEST(V071Drive, JournalPutsBackWhatAFailedCallChanged) {
    auto disk = std::make_shared<rt::MemoryDisk>();
    rt::Drive drive(id(0xaa), disk);
    ASSERT_TRUE(drive.Write(rt::kPersistent, id(1), id(1), kTen));
    ASSERT_TRUE(drive.Write(rt::kPersistent, id(1), id(2), kTen));
    const ulvo::runtime::DiskTable before = disk->table;

    disk->BeginJournal();
    ASSERT_TRUE(drive.Write(rt::kPersistent, id(1), id(1), kOneTwo));
    ASSERT_TRUE(drive.Write(rt::kPersistent, id(1), id(1), kThree));
    EXPECT_EQ(drive.Delete(rt::kPersistent, id(1), id(2)), 10u);
    ASSERT_TRUE(drive.Write(rt::kTransient, id(1), id(3), kTen));
    ASSERT_TRUE(drive.Write(rt::kPersistent, id(5), id(1), kTen));
    ASSERT_TRUE(drive.Write(rt::kPersistent, id(5), id(2), kTen));
    disk->EndJournal(false);
    EXPECT_EQ(disk->table, before);

    disk->BeginJournal();
    ASSERT_TRUE(drive.Write(rt::kPersistent, id(1), id(1), kThree));
    disk->EndJournal(true);
    EXPECT_EQ(drive.ReadPersistentStorage(id(1), id(1)), std::vector<uint8_t>{3});
    // Without a journal nothing is recorded, so a later rollback has nothing to undo.
    ASSERT_TRUE(drive.Write(rt::kPersistent, id(1), id(1), kFour));
    disk->BeginJournal();
    disk->EndJournal(false);
    EXPECT_EQ(drive.ReadPersistentStorage(id(1), id(1)), std::vector<uint8_t>{4});
}

TEST(V071Drive, TransientEntriesAreNotEncoded) {
    auto disk = std::make_shared<rt::MemoryDisk>();
    rt::Drive drive(id(0xaa), disk);
    ASSERT_TRUE(drive.Write(rt::kTransient, id(1), id(1), kTen));
    auto z = disk->Zornize();
    ASSERT_TRUE(z);
    zorn::Zornizer outer = zorn::NewZornizer();
    outer.ZornizePacked(&*z);
    auto d = zorn::NewDezornizer(outer.Bytes());
    ASSERT_TRUE(d);
    rt::MemoryDisk back;
    ASSERT_TRUE(back.Dezornize(*d));
    ASSERT_TRUE(back.has(id(1)));
    EXPECT_TRUE(back.table.data.at(id(1)).persistent.empty());
    EXPECT_TRUE(back.table.data.at(id(1)).transient.empty());
}

} // namespace
