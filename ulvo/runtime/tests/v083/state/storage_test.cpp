#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "ulvo/runtime/tests/v083/state/test_context.h"
#include "ulvo/runtime/v083/state/accessor.h"
#include "ulvo/runtime/v083/state/drive.h"
#include "ulvo/runtime/v083/state/runtime.h"

namespace v083_state_test {
namespace {

rt::Bytes32 key(uint8_t last) {
    return id(0, last);
}

std::vector<uint8_t> bytes(std::size_t n, uint8_t fill = 7) {
    return std::vector<uint8_t>(n, fill);
}

bool same(const rt::DiskTable& a, const rt::DiskTable& b) {
    if (a.data.size() != b.data.size()) {
        return false;
    }
    for (const auto& [root, scope] : a.data) {
        auto it = b.data.find(root);
        if (it == b.data.end() || scope.persistent != it->second.persistent ||
            scope.transient != it->second.transient) {
            return false;
        }
    }
    return true;
}

TEST(MemoryDisk, CountsOfWritesAndDeletes) {
    v8::MemoryDisk disk;
    const rt::Bytes32 root = id(1);
    auto c = disk.set(0, root, key(1), bytes(10));
    EXPECT_EQ(c.written, 42u);
    EXPECT_EQ(c.previous, 0u);
    c = disk.set(0, root, key(1), bytes(3));
    EXPECT_EQ(c.written, 3u);
    EXPECT_EQ(c.previous, 10u);
    EXPECT_EQ(*disk.del(0, root, key(1)), 35u);
    EXPECT_TRUE(disk.del(0, root, key(1)).error().is(rt::ErrStorageKeyNotFound));
    EXPECT_TRUE(disk.del(0, id(9), key(1)).error().is(rt::ErrExternalScopeNotFound));
    EXPECT_TRUE(disk.get(0, id(9), key(1)).error().is(rt::ErrExternalScopeNotFound));
    EXPECT_EQ(disk.make(root).error().message(), "scope already exists");
    EXPECT_TRUE(disk.make(id(2)));
}

TEST(Drive, ReadWriteDeleteRules) {
    auto disk = std::make_shared<v8::MemoryDisk>();
    v8::Drive drive(id(5), disk);
    const rt::Bytes32 root = id(1);
    EXPECT_TRUE(drive.DeletePersistentStorage(root, key(1)).value() == 0); // no region
    EXPECT_TRUE(drive.ReadPersistentStorage(root, key(1)).error().is(rt::ErrExternalScopeNotFound));
    EXPECT_TRUE(drive.WritePersistentStorage(root, key(1), std::nullopt)
                    .error()
                    .is(rt::ErrStorageValueCannotNil));
    std::vector<uint8_t> empty;
    EXPECT_EQ(drive.WritePersistentStorage(root, key(1), std::span<const uint8_t>(empty))->written,
              32u);
    EXPECT_EQ(drive.DeletePersistentStorage(root, key(2)).value(), 0u); // never written
    EXPECT_TRUE(drive.ReadPersistentStorage(root, key(2)).error().is(rt::ErrStorageKeyNotFound));
    std::vector<uint8_t> v = bytes(4);
    ASSERT_TRUE(drive.WriteTransientStorage(root, key(3), std::span<const uint8_t>(v)));
    EXPECT_EQ(drive.DeleteTransientStorage(root, key(3)).value(), 0u);
}

TEST(MemoryDisk, JournalPutsBackWhatWasReplaced) {
    v8::MemoryDisk disk;
    disk.set(0, id(1), key(1), bytes(2, 1));
    disk.set(0, id(1), key(2), bytes(2, 2));
    const rt::DiskTable before = disk.table;

    disk.BeginJournal();
    disk.set(0, id(1), key(1), bytes(5, 9)); // overwrite
    disk.set(0, id(1), key(1), bytes(1, 8)); // twice
    (void)disk.del(0, id(1), key(2));        // delete
    disk.set(0, id(1), key(3), bytes(1));    // new key
    disk.set(1, id(1), key(4), bytes(1));    // transient
    disk.set(0, id(7), key(1), bytes(1));    // new region
    disk.EndJournal(false);
    EXPECT_TRUE(same(disk.table, before));

    disk.BeginJournal();
    disk.set(0, id(1), key(3), bytes(1));
    disk.EndJournal(true);
    EXPECT_TRUE(disk.get(0, id(1), key(3)));
    EXPECT_FALSE(disk.journaling());
}

struct Fixture {
    std::shared_ptr<v8::MemoryDisk> disk = std::make_shared<v8::MemoryDisk>();
    std::shared_ptr<v8::Drive> drive = std::make_shared<v8::Drive>(id(5), disk);
    TestContext ctx;
    std::shared_ptr<v8::Accessor> access = v8::NewMutableAccessor(drive, &ctx);
    rt::Bytes32 root = id(1);
    rt::Bytes32 payer = id(3);

    v8::InternalSlot* borrow(uint8_t slot, int64_t scope = 0) {
        auto s = access->Borrow(scope, slot, true, root, payer);
        EXPECT_TRUE(s);
        return s ? *s : nullptr;
    }
};

TEST(Slot, CostsInEffortAndVolume) {
    // One table over the persistent slot: each step's effort and net volume.
    Fixture f;
    v8::InternalSlot* s = f.borrow(1);
    const rt::U256 k(9);
    struct Step {
        const char* what;
        std::vector<uint8_t> value; // empty with del = true: a delete
        bool del;
        int64_t dtype;
        uint64_t effort;
        int64_t volume;
    };
    const Step steps[] = {
        {"new 10-byte string", bytes(10), false, 3, 100, 42},
        {"overwrite with 4 bytes", bytes(4), false, 3, 24, -6},
        {"delete", {}, true, 3, 16, -36},
        {"new u64 of 3 bytes counts 8", bytes(3), false, 5, 86, 40},
    };
    for (const Step& st : steps) {
        const uint64_t e0 = f.ctx.effort.spent;
        const int64_t v0 = int64_t(f.ctx.volume.added) - int64_t(f.ctx.volume.removed);
        EXPECT_FALSE(st.del ? s->del(k, st.dtype) : s->set(k, st.value, st.dtype)) << st.what;
        EXPECT_FALSE(f.access->Release(*s, true)) << st.what;
        EXPECT_EQ(f.ctx.effort.spent - e0, st.effort) << st.what;
        EXPECT_EQ(int64_t(f.ctx.volume.added) - int64_t(f.ctx.volume.removed) - v0, st.volume)
            << st.what;
        s = f.borrow(1);
    }
    // Reads: a 3-byte value costs 22, a missing key 16; buffered keys cost nothing.
    uint64_t e0 = f.ctx.effort.spent;
    EXPECT_EQ(s->get(k, 5)->size(), 3u);
    EXPECT_EQ(f.ctx.effort.spent - e0, 22u);
    e0 = f.ctx.effort.spent;
    EXPECT_FALSE(*s->has(rt::U256(10)));
    EXPECT_EQ(f.ctx.effort.spent - e0, 16u);
    e0 = f.ctx.effort.spent;
    EXPECT_TRUE(*s->has(k));
    EXPECT_EQ(f.ctx.effort.spent - e0, 0u);
    EXPECT_FALSE(f.access->Release(*s, false));

    // The transient scope never touches the volume meter.
    v8::InternalSlot* t = f.borrow(2, 1);
    EXPECT_EQ(t->payer(), rt::Bytes32{});
    const uint64_t added = f.ctx.volume.added;
    e0 = f.ctx.effort.spent;
    EXPECT_FALSE(t->set(k, bytes(10), 3));
    EXPECT_FALSE(f.access->Release(*t, true));
    EXPECT_EQ(f.ctx.effort.spent - e0, 16u);
    EXPECT_EQ(f.ctx.volume.added, added);
}

TEST(Slot, BorrowErrors) {
    Fixture f;
    v8::InternalSlot* s = f.borrow(3);
    EXPECT_EQ(f.access->Borrow(0, 3, true, f.root, f.payer).error(), v8::ExceptSlotIsBorrowed);
    EXPECT_FALSE(f.access->Release(*s, false));
    EXPECT_EQ(f.access->Release(*s, false), v8::ExceptSlotNotBorrowed);
    EXPECT_EQ(v8::ExceptSlotNotBorrowed->error, "slot is not borrowed");

    // Borrowed again: the same slot, the new borrow's mode and payer, an empty buffer.
    ASSERT_EQ(f.borrow(3), s);
    ASSERT_FALSE(s->set(rt::U256(1), bytes(1), 2));
    EXPECT_FALSE(f.access->Release(*s, false));
    auto again = f.access->Borrow(0, 3, false, f.root, id(8));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, s);
    EXPECT_FALSE(s->IsMutable());
    EXPECT_EQ(s->payer(), id(8));
    EXPECT_TRUE(s->buffer().empty());
    EXPECT_EQ(s->set(rt::U256(1), bytes(1), 2), v8::ExceptReadOnlySlot);
    EXPECT_EQ(s->save(), v8::ExceptReadOnlySlot);

    // A read-only accessor refuses writable borrows and lends read-only ones.
    auto ro = v8::NewObservableAccessor(f.drive, &f.ctx);
    EXPECT_EQ(ro->Borrow(0, 1, true, f.root, f.payer).error(), v8::ExceptReadOnlyStorage);
    EXPECT_EQ(v8::ExceptReadOnlyStorage->error,
              "cannot borrow a mutable slot from read-only storage");
    EXPECT_TRUE(ro->Borrow(0, 1, false, f.root, f.payer));
    EXPECT_TRUE(ro->HasBorrows());
    ro->DropBorrows();
    EXPECT_FALSE(ro->HasBorrows());

    // A slot goes back through the accessor that lent it: another over the same storage
    // refuses it and leaves the borrow with the lender.
    auto other = v8::NewMutableAccessor(f.drive, &f.ctx);
    v8::InternalSlot* held = f.borrow(4);
    EXPECT_EQ(other->Release(*held, false), v8::ExceptSlotNotBorrowed);
    EXPECT_FALSE(f.access->Release(*held, false));
}

TEST(Slot, BufferRules) {
    Fixture f;
    v8::InternalSlot* s = f.borrow(1);
    ASSERT_FALSE(s->set(rt::U256(1), bytes(1, 1), 2));
    ASSERT_FALSE(s->set(rt::U256(2), bytes(1, 2), 2));
    ASSERT_FALSE(s->set(rt::U256(1), bytes(1, 3), 2));
    const uint64_t e0 = f.ctx.effort.spent;
    const auto got = s->get(rt::U256(1), 2);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::vector<uint8_t>(got->begin(), got->end()), bytes(1, 3));
    EXPECT_EQ(f.ctx.effort.spent, e0); // buffered, unmetered
    ASSERT_EQ(s->buffer().size(), 2u); // first-touch order, one entry per key
    EXPECT_EQ(s->buffer().begin()[0].key, rt::U256(1).to_be32());
    EXPECT_EQ(s->buffer().begin()[0].bytes, bytes(1, 3));
    ASSERT_FALSE(s->del(rt::U256(2), 2));
    EXPECT_EQ(s->get(rt::U256(2), 2).error()->error, "storage key not found");
    EXPECT_FALSE(*s->has(rt::U256(2)));
}

TEST(Slot, ReadOfMissingRegionIsUnmetered) {
    Fixture f;
    v8::InternalSlot* s = f.borrow(1);
    auto r = s->get(rt::U256(1), 2);
    EXPECT_EQ(r.error()->error, "external scope not found");
    EXPECT_EQ(r.error()->kind, "builtin.StorageError");
    EXPECT_EQ(f.ctx.effort.spent, 0u);
}

TEST(Slot, HasWithNoEffortLeft) {
    Fixture f;
    f.disk->set(0, f.root, key(0), bytes(1));
    v8::InternalSlot* s = f.borrow(1);
    ASSERT_FALSE(s->set(rt::U256(1), bytes(1), 2));
    f.ctx.effort.limit = 0;
    EXPECT_EQ(s->has(rt::U256(2)).error(), v8::ExceptEffortExhausted);
    EXPECT_TRUE(*s->has(rt::U256(1)));
}

TEST(Slot, RefusedChargeWritesNothing) {
    // The second entry exhausts the volume meter: nothing reaches the drive, the buffer is
    // emptied and the slot stays lent out.
    Fixture f;
    f.ctx.volume.limit = 50;
    v8::InternalSlot* s = f.borrow(1);
    ASSERT_FALSE(s->set(rt::U256(1), bytes(10), 2)); // 42
    ASSERT_FALSE(s->set(rt::U256(2), bytes(10), 2)); // 84 > 50
    EXPECT_EQ(f.access->Release(*s, true), v8::ExceptStorageMeterExhausted);
    EXPECT_TRUE(s->buffer().empty());
    EXPECT_TRUE(f.disk->table.data.empty());
    EXPECT_TRUE(f.access->HasBorrows());
}

struct SlotRun {
    std::vector<std::string> steps; // what each step gave, up to the first refusal
    uint64_t spent = 0;
    rt::DiskTable table;
};

// Reads, writes and deletes of a slot over two releases, under the context's meter.
template <class Context> SlotRun run_slot(Context& ctx) {
    auto disk = std::make_shared<v8::MemoryDisk>();
    disk->set(0, id(1), rt::U256(1).to_be32(), bytes(4));
    disk->set(0, id(1), rt::U256(2).to_be32(), bytes(9));
    auto access = v8::NewMutableAccessor(std::make_shared<v8::Drive>(id(5), disk), &ctx);
    SlotRun run;
    auto note = [&](const v8::Exception& e) {
        run.steps.push_back(e ? e->error : "ok");
        return !e;
    };
    auto noted = [&](const auto& r) { return note(r ? v8::Exception{} : r.error()); };
    auto s = access->Borrow(0, 1, true, id(1), id(3));
    if (s && noted((*s)->get(rt::U256(1), 3)) && noted((*s)->has(rt::U256(3))) &&
        note((*s)->set(rt::U256(1), bytes(12), 3)) && note((*s)->del(rt::U256(2), 3)) &&
        note((*s)->set(rt::U256(4), bytes(3), 5)) && note(access->Release(**s, true))) {
        s = access->Borrow(0, 1, true, id(1), id(3));
        if (s && noted((*s)->get(rt::U256(4), 5))) {
            note(access->Release(**s, true));
        }
    }
    if constexpr (requires { ctx.spent(); }) {
        run.spent = ctx.spent();
    } else {
        run.spent = ctx.effort.spent;
    }
    run.table = disk->table;
    return run;
}

TEST(Slot, SharedMeterChargesAsAnyEffortMeter) {
    // A meter that names its shared meter is charged directly; at every limit up to what the
    // run spends, each step's outcome, the effort spent and the disk are a plain meter's.
    TestContext whole;
    const SlotRun full = run_slot(whole);
    ASSERT_EQ(full.steps.size(), 8u);
    ASSERT_GT(full.spent, 0u);
    for (uint64_t limit = 0; limit <= full.spent; ++limit) {
        TestContext plain(limit);
        MeteredContext shared(limit);
        ASSERT_NE(shared.effort.charged(), nullptr);
        const SlotRun a = run_slot(plain);
        const SlotRun b = run_slot(shared);
        EXPECT_EQ(a.steps, b.steps) << limit;
        EXPECT_EQ(a.spent, b.spent) << limit;
        EXPECT_TRUE(same(a.table, b.table)) << limit;
        EXPECT_EQ(a.steps.back() == "ok", limit == full.spent) << limit;
    }
}

// A storage that passes every call on to a drive: an accessor over it takes the storage's
// own calls, where one over the drive itself reads and writes the drive's disk.
class Forwarded final : public v8::Mutable {
public:
    explicit Forwarded(std::shared_ptr<v8::Drive> d) : d_(std::move(d)) {}
    const rt::Bytes32& Identifier() const override { return d_->Identifier(); }
    tl::expected<std::span<const uint8_t>, rt::Error>
    ReadPersistentStorage(const rt::Bytes32& r, const rt::Bytes32& k) const override {
        return d_->ReadPersistentStorage(r, k);
    }
    tl::expected<std::span<const uint8_t>, rt::Error>
    ReadTransientStorage(const rt::Bytes32& r, const rt::Bytes32& k) const override {
        return d_->ReadTransientStorage(r, k);
    }
    std::optional<std::size_t> StoredLength(int64_t scope, const rt::Bytes32& r,
                                            const rt::Bytes32& k) const override {
        return d_->StoredLength(scope, r, k);
    }
    tl::expected<v8::WriteCounts, rt::Error>
    WritePersistentStorage(const rt::Bytes32& r, const rt::Bytes32& k,
                           std::optional<std::span<const uint8_t>> v) override {
        return d_->WritePersistentStorage(r, k, v);
    }
    tl::expected<void, rt::Error>
    WriteTransientStorage(const rt::Bytes32& r, const rt::Bytes32& k,
                          std::optional<std::span<const uint8_t>> v) override {
        return d_->WriteTransientStorage(r, k, v);
    }
    tl::expected<uint64_t, rt::Error> DeletePersistentStorage(const rt::Bytes32& r,
                                                              const rt::Bytes32& k) override {
        return d_->DeletePersistentStorage(r, k);
    }
    tl::expected<uint64_t, rt::Error> DeleteTransientStorage(const rt::Bytes32& r,
                                                             const rt::Bytes32& k) override {
        return d_->DeleteTransientStorage(r, k);
    }
    void BeginJournal() override { d_->BeginJournal(); }
    void EndJournal(bool keep) override { d_->EndJournal(keep); }

private:
    std::shared_ptr<v8::Drive> d_;
};

// What may happen to a key between a slot's read of it and the slot's save.
struct Meanwhile {
    const char* what;
    bool journal; // a journal begun before the read, ended with `keep` after it
    bool keep;
    // Done to the scope on the disk, through another accessor over it or directly, after the
    // read.
    std::function<void(v8::MemoryDisk&, v8::Accessor&, int64_t)> change;
};

struct Between {
    std::vector<std::string> steps;
    uint64_t spent = 0;
    uint64_t added = 0;
    uint64_t removed = 0;
    rt::DiskTable table;
};

// A slot reads keys 1 and 2 (and key 3 only after the change), and writes and deletes them in
// one save, in the persistent scope and then in the transient one.
Between read_change_save(MeteredContext& ctx, const Meanwhile& m, bool forwarded) {
    auto disk = std::make_shared<v8::MemoryDisk>();
    for (int64_t scope : {0, 1}) {
        disk->set(scope, id(1), rt::U256(1).to_be32(), bytes(4));
        disk->set(scope, id(1), rt::U256(2).to_be32(), bytes(9));
    }
    auto drive = std::make_shared<v8::Drive>(id(5), disk);
    std::shared_ptr<v8::Mutable> storage = drive;
    if (forwarded) {
        storage = std::make_shared<Forwarded>(drive);
    }
    auto access = v8::NewMutableAccessor(storage, &ctx);
    TestContext free;
    auto other = v8::NewMutableAccessor(drive, &free);
    Between run;
    auto note = [&](const v8::Exception& e) {
        run.steps.push_back(e ? e->error : "ok");
        return !e;
    };
    auto noted = [&](const auto& r) { return note(r ? v8::Exception{} : r.error()); };
    for (int64_t scope : {0, 1}) {
        if (m.journal) {
            disk->BeginJournal();
        }
        auto s = access->Borrow(scope, 1, true, id(1), id(3));
        if (!s || !noted((*s)->get(rt::U256(1), 3)) || !noted((*s)->get(rt::U256(2), 5))) {
            break;
        }
        if (m.change) {
            m.change(*disk, *other, scope);
        }
        if (m.journal) {
            disk->EndJournal(m.keep);
        }
        (void)noted((*s)->get(rt::U256(3), 3));
        if (!note((*s)->set(rt::U256(1), bytes(12), 3)) || !note((*s)->del(rt::U256(2), 5)) ||
            !note((*s)->set(rt::U256(3), bytes(2), 3)) || !note(access->Release(**s, true))) {
            break;
        }
    }
    run.spent = ctx.spent();
    run.added = ctx.volume.added;
    run.removed = ctx.volume.removed;
    run.table = disk->table;
    return run;
}

// Writes a value of n bytes (none: a delete) under key k of root 1 through another accessor
// and saves it.
std::function<void(v8::MemoryDisk&, v8::Accessor&, int64_t)>
saved_by_other(uint8_t k, std::optional<std::size_t> n) {
    return [k, n](v8::MemoryDisk&, v8::Accessor& other, int64_t scope) {
        auto s = other.Borrow(scope, 2, true, id(1), id(3));
        ASSERT_TRUE(s);
        ASSERT_FALSE(n ? (*s)->set(rt::U256(k), bytes(*n, 1), 3) : (*s)->del(rt::U256(k), 3));
        ASSERT_FALSE(other.Release(**s, true));
    };
}

TEST(Slot, ReadLengthsChargeAsTheStorageTellsThemAfterAnyChange) {
    // A slot over a drive charges its save by the lengths its reads saw while the disk is
    // unchanged since; after any change the charges, refusals and the disk are still those of
    // a slot that asks the storage, at every effort limit.
    const Meanwhile cases[] = {
        {"nothing", false, false, nullptr},
        {"another slot writes the key longer", false, false, saved_by_other(1, 30)},
        {"another slot writes the key shorter", false, false, saved_by_other(1, 1)},
        {"another slot deletes the key", false, false, saved_by_other(2, std::nullopt)},
        {"another slot writes a key not read yet", false, false, saved_by_other(3, 7)},
        {"another slot writes a key of its own", false, false, saved_by_other(9, 7)},
        {"the disk is written directly", false, false,
         [](v8::MemoryDisk& d, v8::Accessor&, int64_t scope) {
             d.set(scope, id(1), rt::U256(2).to_be32(), bytes(20));
         }},
        {"a journal puts back a write after the read", true, false, saved_by_other(1, 30)},
        {"a journal keeps a write after the read", true, true, saved_by_other(1, 30)},
        {"a journal puts back what was there before the read", true, false, nullptr},
    };
    for (const Meanwhile& m : cases) {
        MeteredContext whole;
        const Between full = read_change_save(whole, m, true);
        ASSERT_EQ(full.steps.back(), "ok") << m.what;
        for (uint64_t limit = 0; limit <= full.spent; ++limit) {
            MeteredContext plain(limit);
            MeteredContext direct(limit);
            const Between a = read_change_save(plain, m, true);
            const Between b = read_change_save(direct, m, false);
            EXPECT_EQ(a.steps, b.steps) << m.what << " " << limit;
            EXPECT_EQ(a.spent, b.spent) << m.what << " " << limit;
            EXPECT_EQ(a.added, b.added) << m.what << " " << limit;
            EXPECT_EQ(a.removed, b.removed) << m.what << " " << limit;
            EXPECT_TRUE(same(a.table, b.table)) << m.what << " " << limit;
        }
        // The volume limits the save meets: under each, the same refusal.
        for (uint64_t volume = 0; volume <= full.added; ++volume) {
            MeteredContext plain(~0ull, volume);
            MeteredContext direct(~0ull, volume);
            const Between a = read_change_save(plain, m, true);
            const Between b = read_change_save(direct, m, false);
            EXPECT_EQ(a.steps, b.steps) << m.what << " volume " << volume;
            EXPECT_EQ(a.added, b.added) << m.what << " volume " << volume;
            EXPECT_TRUE(same(a.table, b.table)) << m.what << " volume " << volume;
        }
    }
}

TEST(Accessor, SlotLentAgainKeepsEveryRefusal) {
    // A slot given back and borrowed again, right after or with another root, scope or slot
    // between: each borrow gets the same slot with its own mode and payer, or the refusal a
    // first borrow would meet.
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "mutable accessor" : "read-only accessor");
        Fixture f;
        auto access = writable ? f.access : v8::NewObservableAccessor(f.drive, &f.ctx);
        struct Step {
            int64_t scope;
            uint8_t root;
            uint8_t slot;
            bool mut;
            uint8_t payer;
            bool release; // the slot borrowed last goes back first
            bool refused_read_only;
            bool refused_borrowed;
        } steps[] = {
            {0, 1, 1, false, 3, true, false, false},  {0, 1, 1, true, 4, true, true, false},
            {0, 1, 1, false, 5, false, false, false}, {0, 1, 1, false, 5, false, false, true},
            {0, 1, 1, true, 5, false, true, true},    {1, 1, 1, false, 6, true, false, false},
            {0, 2, 1, false, 6, true, false, false},  {0, 1, 2, false, 6, true, false, false},
            {0, 1, 1, false, 7, true, false, true},   {1, 1, 1, true, 8, true, true, false},
        };
        std::map<std::tuple<int64_t, uint8_t, uint8_t>, v8::InternalSlot*> lent;
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            const Step& st = steps[i];
            auto s = access->Borrow(st.scope, st.slot, st.mut, id(st.root), id(st.payer));
            if (st.mut && !writable && st.refused_read_only) {
                ASSERT_FALSE(s) << i;
                EXPECT_EQ(s.error(), v8::ExceptReadOnlyStorage) << i;
                continue;
            }
            if (st.refused_borrowed) {
                ASSERT_FALSE(s) << i;
                EXPECT_EQ(s.error(), v8::ExceptSlotIsBorrowed) << i;
                continue;
            }
            ASSERT_TRUE(s) << i;
            auto& slot = lent[{st.scope, st.root, st.slot}];
            EXPECT_TRUE(slot == nullptr || slot == *s) << i;
            slot = *s;
            EXPECT_EQ((*s)->IsMutable(), st.mut) << i;
            EXPECT_EQ((*s)->payer(), st.scope == 1 ? rt::Bytes32{} : id(st.payer)) << i;
            if (st.release) {
                EXPECT_FALSE(access->Release(**s, false)) << i;
            }
        }
    }
}

TEST(BorrowedSlots, Equality) {
    v8::BorrowedSlots a, b;
    EXPECT_TRUE(a.Equals(b));
    a.AddLogic(id(1)).transient.set(4);
    b.AddLogic(id(1));
    EXPECT_TRUE(a.Equals(b)); // transient sets of a root on both sides are not compared
    v8::BorrowedSlots c;
    c.AddLogic(id(2)).transient.set(4);
    EXPECT_FALSE(c.Equals(b)); // a root on one side only, with a transient borrow
    EXPECT_FALSE(b.Equals(c));
    b.roots[id(1)].persistent.set(1);
    EXPECT_FALSE(a.Equals(b));
    a.roots[id(1)].persistent.set(1);
    EXPECT_TRUE(a.Equals(b));
    v8::BorrowedSlots empty_root;
    empty_root.AddLogic(id(9));
    EXPECT_TRUE(empty_root.Equals(v8::BorrowedSlots{}));
}

TEST(Accessor, BorrowsByRootAndScope) {
    Fixture f;
    f.borrow(1);
    f.borrow(2, 1);
    v8::BorrowedSlots b = f.access->Borrows();
    ASSERT_EQ(b.roots.size(), 1u);
    EXPECT_TRUE(b.roots[f.root].persistent.test(1));
    EXPECT_TRUE(b.roots[f.root].transient.test(2));
    f.access->DropBorrows();
    EXPECT_FALSE(f.access->HasBorrows());
}

TEST(Accessor, BorrowsOfRootsAndScopesInTurnKeepTheirOwnSlots) {
    // Roots and scopes borrowed alternately and in runs: each (scope, root, slot) is its own
    // slot with its own borrow, whichever was borrowed just before it.
    Fixture f;
    struct Step {
        int64_t scope;
        uint8_t root;
        uint8_t slot;
        bool release; // else borrow
        bool refused; // a borrow of a slot already borrowed
    } steps[] = {
        {0, 1, 1, false, false}, {0, 2, 1, false, false}, {0, 1, 1, false, true},
        {1, 1, 1, false, false}, {0, 2, 1, false, true},  {1, 1, 1, false, true},
        {0, 1, 2, false, false}, {0, 1, 1, true, false},  {0, 2, 2, false, false},
        {0, 1, 1, false, false}, {1, 2, 1, false, false}, {1, 1, 1, true, false},
        {1, 1, 1, false, false}, {0, 2, 1, true, false},  {0, 2, 1, false, false},
    };
    std::map<std::tuple<int64_t, uint8_t, uint8_t>, v8::InternalSlot*> lent;
    std::map<std::tuple<int64_t, uint8_t, uint8_t>, bool> held;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& st = steps[i];
        const auto at = std::make_tuple(st.scope, st.root, st.slot);
        if (st.release) {
            ASSERT_TRUE(lent[at] != nullptr) << i;
            EXPECT_FALSE(f.access->Release(*lent[at], false)) << i;
            held[at] = false;
            continue;
        }
        auto s = f.access->Borrow(st.scope, st.slot, true, id(st.root), f.payer);
        if (st.refused) {
            ASSERT_FALSE(s) << i;
            EXPECT_EQ(s.error(), v8::ExceptSlotIsBorrowed) << i;
            continue;
        }
        ASSERT_TRUE(s) << i;
        EXPECT_EQ((*s)->Root(), id(st.root)) << i;
        EXPECT_EQ((*s)->scope(), st.scope) << i;
        EXPECT_EQ((*s)->id(), st.slot) << i;
        if (lent[at] != nullptr) {
            EXPECT_EQ(*s, lent[at]) << i; // a slot borrowed again is the same slot
        }
        for (const auto& [other, slot] : lent) {
            EXPECT_TRUE(other == at || slot != *s) << i;
        }
        lent[at] = *s;
        held[at] = true;
    }
    const v8::BorrowedSlots b = f.access->Borrows();
    for (const auto& [at, on] : held) {
        const auto& [scope, root, slot] = at;
        auto it = b.roots.find(id(root));
        ASSERT_NE(it, b.roots.end());
        const v8::SlotSet& set = scope == 0 ? it->second.persistent : it->second.transient;
        EXPECT_EQ(set.test(slot), on) << scope << " " << int(root) << " " << int(slot);
    }
}

} // namespace
} // namespace v083_state_test
