#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v032/drivers/drivers.h"
#include "ulvo/runtime/v032/state/driver.h"
#include "ulvo/runtime/v032/state/storage.h"

namespace {
namespace v032_state_test_cases {

namespace st = ulvo::runtime::v032::state;
namespace dr = ulvo::runtime::v032::drivers;
using ulvo::runtime::U256;
using zorn_test::held;
using zorn_test::hex;
using zorn_test::hexs;

// Charges until its budget would be passed, then refuses.
class BudgetTank final : public dr::FuelTank {
public:
    explicit BudgetTank(uint64_t budget) : budget_(budget) {}
    uint64_t Capacity() const override { return budget_; }
    uint64_t Consumed() const override { return used_; }
    bool Exhaust(uint64_t amount) override {
        if (amount > budget_ - used_) {
            return false;
        }
        used_ += amount;
        return true;
    }
    uint64_t Level() const override { return budget_ - used_; }

private:
    uint64_t budget_;
    uint64_t used_ = 0;
};

st::Bytes32 addr(uint8_t fill) {
    st::Bytes32 a;
    a.fill(fill);
    return a;
}

st::Bytes bytes(std::initializer_list<uint8_t> b) {
    return st::Bytes(b);
}

TEST(V032Drivers, TankAndEventStream) {
    dr::InfiniteFuelTank tank;
    EXPECT_TRUE(tank.Exhaust(0));
    EXPECT_EQ(tank.Consumed(), 0u);
    EXPECT_TRUE(tank.Exhaust(5));
    EXPECT_TRUE(tank.Exhaust(7));
    EXPECT_EQ(tank.Consumed(), 12u);
    EXPECT_EQ(tank.Level(), UINT64_MAX);
    EXPECT_TRUE(tank.Exhaust(UINT64_MAX));
    EXPECT_EQ(tank.Consumed(), 11u);

    dr::DebugEventStreamDriver events;
    dr::Event e;
    e.Address = addr(1);
    e.Topics = {addr(2)};
    ASSERT_TRUE(events.Emit(e));
    ASSERT_TRUE(events.Emit(e));
    EXPECT_EQ(events.GetAll().size(), 2u);
    EXPECT_EQ(events.Get(1), e);
    EXPECT_FALSE(events.Get(2));
    ASSERT_TRUE(events.Reset());
    EXPECT_TRUE(events.GetAll().empty());
    EXPECT_TRUE(events.Empty());
}

TEST(V032State, BorrowReturnAndMeter) {
    auto d = st::NewDebugStateDriver("logic", addr(7));
    d->SetState(U256(1).to_be32(), bytes({1, 2, 3}));
    auto s = d->Borrow(4);
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)->Slot(), 4);
    EXPECT_EQ((*s)->Address(), addr(7));
    EXPECT_EQ(d->Borrow(4).error().message(), "slot is already borrowed");
    EXPECT_TRUE(d->IsBorrowed(4));
    EXPECT_TRUE(d->HasBorrows());

    // Stored reads are metered each time; collected entries answer without metering.
    EXPECT_EQ(held((*s)->Read(U256(1))), bytes({1, 2, 3}));
    EXPECT_EQ(held((*s)->Read(U256(1))), bytes({1, 2, 3}));
    EXPECT_EQ((*s)->Meter(), 6u);
    EXPECT_FALSE((*s)->Read(U256(2)));
    ASSERT_TRUE((*s)->Write(U256(2), bytes({9, 9})));
    EXPECT_EQ(held((*s)->Read(U256(2))), bytes({9, 9}));
    ASSERT_TRUE((*s)->Write(U256(1), {}));
    EXPECT_EQ(held((*s)->Read(U256(1))), st::Bytes{});
    EXPECT_TRUE((*s)->Exists(U256(1)));
    EXPECT_EQ((*s)->Meter(), 6u);

    dr::InfiniteFuelTank tank;
    auto r = d->Return(**s, tank);
    ASSERT_TRUE(r.status);
    EXPECT_EQ(r.receipt, (st::AccessReceipt{6, 2, 3}));
    EXPECT_EQ(tank.Consumed(), 6 * st::StorageReadCost + 2 * st::StorageWriteCost);
    EXPECT_FALSE(d->IsBorrowed(4));
    EXPECT_EQ(d->GetState(U256(1).to_be32()), nullptr);
    EXPECT_EQ(*d->GetState(U256(2).to_be32()), bytes({9, 9}));

    auto again = d->Return(**s, tank);
    EXPECT_EQ(again.status.error().message(), "slot not currently borrowed");
    EXPECT_EQ(again.receipt, st::AccessReceipt{});
}

TEST(V032State, RefusedFlushKeepsEverything) {
    auto d = st::NewDebugStateDriver("logic", addr(7));
    d->SetState(U256(1).to_be32(), bytes({1}));
    auto s = d->Borrow(0).value();
    s->Read(U256(1));
    ASSERT_TRUE(s->Write(U256(3), bytes({5})));
    BudgetTank none(0);
    auto r = d->Return(*s, none);
    EXPECT_EQ(r.status.error().message(), "out of fuel");
    EXPECT_EQ(r.receipt, st::AccessReceipt{});
    EXPECT_TRUE(d->IsBorrowed(0));
    EXPECT_EQ(d->GetState(U256(3).to_be32()), nullptr);
    EXPECT_EQ(s->Meter(), 1u);

    // The read is paid, the write is not: the receipt holds what was counted.
    BudgetTank reads_only(1);
    r = d->Return(*s, reads_only);
    EXPECT_EQ(r.status.error().message(), "out of fuel");
    EXPECT_EQ(r.receipt, (st::AccessReceipt{1, 0, 0}));
    EXPECT_TRUE(d->IsBorrowed(0));
}

// Discarded changes never come back: not on the next borrow, not through a later return.
TEST(V032State, FreeAndClearBorrowsDropCollectedChanges) {
    for (bool clear : {false, true}) {
        auto d = st::NewDebugStateDriver("logic", addr(7));
        d->SetState(U256(1).to_be32(), bytes({1, 2}));
        auto s = d->Borrow(2).value();
        s->Read(U256(1));
        ASSERT_TRUE(s->Write(U256(5), bytes({5})));
        BudgetTank tank(100);
        if (clear) {
            d->ClearBorrows();
            EXPECT_EQ(tank.Consumed(), 0u);
        } else {
            EXPECT_TRUE(d->Free(*s, tank));
            EXPECT_EQ(tank.Consumed(), 2u);
            EXPECT_FALSE(d->Free(*s, tank));
        }
        EXPECT_FALSE(d->HasBorrows());
        auto again = d->Borrow(2).value();
        EXPECT_EQ(again, s);
        EXPECT_EQ(again->Meter(), 0u);
        EXPECT_FALSE(again->Exists(U256(5)));
        auto r = d->Return(*again, tank);
        ASSERT_TRUE(r.status);
        EXPECT_EQ(r.receipt, st::AccessReceipt{});
        EXPECT_EQ(d->GetState(U256(5).to_be32()), nullptr);
    }

    // A free the tank cannot pay keeps the borrow and the collected write.
    auto d = st::NewDebugStateDriver("logic", addr(7));
    d->SetState(U256(1).to_be32(), bytes({1, 2}));
    auto s = d->Borrow(2).value();
    s->Read(U256(1));
    ASSERT_TRUE(s->Write(U256(5), bytes({5})));
    BudgetTank short_tank(1);
    EXPECT_FALSE(d->Free(*s, short_tank));
    EXPECT_TRUE(d->IsBorrowed(2));
    EXPECT_TRUE(s->Exists(U256(5)));
}

// Writes after dropped ones, to the same keys and to others, return only their own bytes.
TEST(V032State, WritesAfterDroppedOnesReturnTheirOwnBytes) {
    auto d = st::NewDebugStateDriver("logic", addr(7));
    auto s = d->Borrow(1).value();
    for (uint8_t k = 1; k <= 6; ++k) {
        ASSERT_TRUE(s->Write(U256(k), st::Bytes(k, 0xdd)));
    }
    d->ClearBorrows();
    s = d->Borrow(1).value();
    std::map<st::Bytes32, st::Bytes> want;
    uint64_t written = 0;
    for (uint8_t k = 4; k <= 9; ++k) {
        ASSERT_TRUE(s->Write(U256(k), st::Bytes(10 - k, k)));
        want[U256(k).to_be32()] = st::Bytes(10 - k, k);
        written += 10 - k;
    }
    dr::InfiniteFuelTank tank;
    auto r = d->Return(*s, tank);
    ASSERT_TRUE(r.status);
    EXPECT_EQ(r.receipt, (st::AccessReceipt{0, written, 0}));
    EXPECT_EQ(d->entries(), want);
}

// The state a failed call wrote through returned slots is put back; a kept one stays.
TEST(V032State, JournalPutsBackWhatAFailedCallWrote) {
    auto d = st::NewDebugStateDriver("logic", addr(7));
    d->SetState(U256(1).to_be32(), bytes({1}));
    d->SetState(U256(2).to_be32(), bytes({2}));
    const auto before = d->entries();

    d->BeginJournal();
    auto s = d->Borrow(0).value();
    ASSERT_TRUE(s->Write(U256(1), bytes({9})));
    ASSERT_TRUE(s->Write(U256(2), {})); // a deletion
    ASSERT_TRUE(s->Write(U256(3), bytes({3})));
    BudgetTank tank(100);
    ASSERT_TRUE(d->Return(*s, tank).status);
    d->SetState(U256(1).to_be32(), bytes({8}));
    EXPECT_NE(d->entries(), before);
    d->EndJournal(false);
    EXPECT_EQ(d->entries(), before);

    d->BeginJournal();
    d->DelState(U256(1).to_be32());
    d->EndJournal(true);
    EXPECT_EQ(d->GetState(U256(1).to_be32()), nullptr);
    // Without a journal nothing is recorded.
    d->SetState(U256(4).to_be32(), bytes({4}));
    d->BeginJournal();
    d->EndJournal(false);
    EXPECT_NE(d->GetState(U256(4).to_be32()), nullptr);
}

// The entry read or written last is found first; each way an entry leaves the state (a
// deletion, a put-back of a failed call, a decoded state in place of the old) leaves the key
// not found, or found with what now is there.
TEST(V032State, EntryFoundLastLeavesWithItsKey) {
    const st::Bytes32 k = U256(5).to_be32();
    struct Case {
        const char* name;
        bool stored; // the key holds a value before the change
        void (*change)(st::DebugStateDriver& d, const st::Bytes32& k);
        std::optional<st::Bytes> after;
    };
    const Case cases[] = {
        {"deleted", true, [](st::DebugStateDriver& d, const st::Bytes32& k) { d.DelState(k); },
         std::nullopt},
        {"put back", false,
         [](st::DebugStateDriver& d, const st::Bytes32& k) {
             d.BeginJournal();
             d.DelState(k);
             d.SetState(k, bytes({6}));
             d.SetState(U256(6).to_be32(), bytes({7}));
             ASSERT_EQ(*d.GetState(k), bytes({6}));
             d.EndJournal(false);
         },
         std::nullopt},
        {"decoded", true,
         [](st::DebugStateDriver& d, const st::Bytes32& k) {
             auto other = st::NewDebugStateDriver("logic", addr(7));
             other->SetState(k, bytes({8, 8}));
             const auto packed = other->Zornize().value().Packed();
             auto r = ulvo::runtime::zorn::older::NewDezornizer(packed);
             ASSERT_TRUE(r);
             ASSERT_TRUE(d.Dezornize(*r));
         },
         st::Bytes{8, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = st::NewDebugStateDriver("logic", addr(7));
        if (c.stored) {
            d->SetState(k, bytes({1}));
        }
        ASSERT_EQ(d->GetState(k) != nullptr, c.stored);
        c.change(*d, k);
        const st::Bytes* now = d->GetState(k);
        ASSERT_EQ(now != nullptr, c.after.has_value());
        if (now != nullptr) {
            EXPECT_EQ(*now, *c.after);
        }
        // A write after it makes the key again, found as written.
        d->SetState(k, bytes({3}));
        EXPECT_EQ(*d->GetState(k), bytes({3}));
        EXPECT_EQ(d->entries().at(k), bytes({3}));
    }
}

// Charges within its budget, as the bridge's tank does, and writes down every charge asked for.
class LogTank final : public dr::FuelTank {
public:
    explicit LogTank(uint64_t budget = UINT64_MAX) : budget_(budget) {}
    uint64_t Capacity() const override { return budget_; }
    uint64_t Consumed() const override { return used_; }
    bool Exhaust(uint64_t amount) override {
        log.push_back(amount);
        if (amount > budget_ - used_) {
            return false;
        }
        used_ += amount;
        return true;
    }
    uint64_t Level() const override { return budget_ - used_; }

    std::vector<uint64_t> log;

private:
    uint64_t budget_;
    uint64_t used_ = 0;
};

// A slot's collected writes held as a hash set of their keys that lives as long as the slot and
// is emptied, keeping its room, when they are returned or dropped: a return charges and applies
// them in the order a walk of that set takes.
struct HashedSlot {
    std::unordered_map<st::Bytes32, st::Bytes, ulvo::runtime::Bytes32Hash> dirty;

    // As a return does: the charges asked for, the changes applied until one is refused.
    bool give_back(std::map<st::Bytes32, st::Bytes>& state, LogTank& tank,
                   st::AccessReceipt& receipt) {
        receipt = {};
        if (!tank.Exhaust(0)) {
            return false;
        }
        for (const auto& [key, b] : dirty) {
            if (!b.empty()) {
                if (!tank.Exhaust(b.size() * st::StorageWriteCost)) {
                    return false;
                }
                state[key] = b;
                receipt.Write += b.size();
            } else {
                const auto it = state.find(key);
                receipt.Delete += it == state.end() ? 0 : it->second.size();
                if (!tank.Exhaust(0)) {
                    return false;
                }
                state.erase(key);
            }
        }
        dirty.clear();
        return tank.Exhaust(0); // the free after it, of nothing read
    }
};

enum class End { Return, Free, Clear, Refused };

// Writes to one slot, then how they end; a refused return is followed by more writes and a
// return of them all.
struct Round {
    std::vector<std::pair<uint32_t, uint32_t>> writes; // key, byte count (0: a deletion)
    End end;
};

// Rounds of writes of sizes that tell the keys apart, to keys that recur: sets that grow, shrink
// and grow again past what they held, some dropped without a return.
std::vector<Round> rounds_of(uint32_t seed) {
    std::mt19937 rng(seed);
    const std::pair<std::size_t, End> shape[] = {
        {3, End::Return},  {1, End::Return},  {20, End::Refused}, {12, End::Return},
        {45, End::Clear},  {5, End::Return},  {2, End::Free},     {28, End::Return},
        {70, End::Free},   {9, End::Refused}, {40, End::Return},  {130, End::Clear},
        {33, End::Return},
    };
    std::vector<Round> out;
    for (const auto& [n, end] : shape) {
        Round r{{}, end};
        for (std::size_t i = 0; i < n; ++i) {
            const uint32_t key = rng() % 160;
            r.writes.push_back({key, rng() % 7 == 0 ? 0 : 1 + key % 23});
        }
        out.push_back(std::move(r));
    }
    return out;
}

// The driver against the hash set, round by round: the charges in order, the receipts, what a
// refused return leaves, the state. The last return runs on `budget`.
void check_rounds(const std::vector<Round>& rounds, uint64_t budget, uint64_t* spent) {
    auto d = st::NewDebugStateDriver("logic", addr(7));
    HashedSlot model;
    std::map<st::Bytes32, st::Bytes> state;
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        SCOPED_TRACE(i);
        const Round& r = rounds[i];
        auto s = d->Borrow(3).value();
        const auto write = [&](uint32_t key, uint32_t n) {
            const st::Bytes b(n, static_cast<uint8_t>(key));
            ASSERT_TRUE(s->Write(U256(key), b));
            model.dirty[U256(key).to_be32()] = b;
        };
        for (const auto& [key, n] : r.writes) {
            write(key, n);
        }
        const bool last = i + 1 == rounds.size();
        const auto give_back = [&](uint64_t limit) {
            LogTank tank(limit), want(limit);
            auto got = d->Return(*s, tank);
            st::AccessReceipt receipt;
            const bool ok = model.give_back(state, want, receipt);
            EXPECT_EQ(tank.log, want.log);
            EXPECT_EQ(got.status.has_value(), ok);
            EXPECT_EQ(got.receipt, receipt);
            EXPECT_EQ(d->IsBorrowed(3), !ok);
            EXPECT_EQ(d->entries(), state);
            if (last && spent != nullptr) {
                *spent = tank.Consumed();
            }
            return ok;
        };
        switch (r.end) {
        case End::Return:
            give_back(last ? budget : UINT64_MAX);
            break;
        case End::Free: {
            dr::InfiniteFuelTank tank;
            ASSERT_TRUE(d->Free(*s, tank));
            model.dirty.clear();
            break;
        }
        case End::Clear:
            d->ClearBorrows();
            model.dirty.clear();
            break;
        case End::Refused: {
            uint64_t all = 0;
            for (const auto& [key, b] : model.dirty) {
                all += b.size() * st::StorageWriteCost;
            }
            ASSERT_FALSE(give_back(all / 2));
            for (uint32_t key = 200; key < 230; ++key) {
                write(key, 1 + key % 11);
            }
            ASSERT_TRUE(give_back(UINT64_MAX));
            break;
        }
        }
    }
}

// A return charges and applies the collected writes in the order a hash set of their keys
// walks them, whatever the rounds before it held; a budget anywhere in the last return stops it
// at the same write.
TEST(V032State, ReturnsWalkTheWritesAsAHashSetOfTheirKeys) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const auto rounds = rounds_of(seed);
        uint64_t spent = 0;
        check_rounds(rounds, UINT64_MAX, &spent);
        ASSERT_GT(spent, 0u);
        // Every seventh budget, and the last two.
        for (uint64_t budget = 0; budget <= spent; ++budget) {
            if (budget % 7 != 0 && budget + 1 < spent) {
                continue;
            }
            SCOPED_TRACE(budget);
            check_rounds(rounds, budget, nullptr);
            if (HasFailure()) {
                return;
            }
        }
    }
}

TEST(V032State, ZornForm) {
    auto d = st::NewDebugStateDriver("L", addr(0xab));
    auto empty = d->Zornize().value().Packed();
    st::Bytes32 k2 = U256(2).to_be32();
    st::Bytes32 k1 = U256(1).to_be32();
    d->SetState(k2, bytes({0x22}));
    d->SetState(k1, bytes({0x11}));
    auto full = d->Zornize().value().Packed();

    // Entries in ascending key order.
    auto back = st::NewDebugStateDriver("other", addr(0));
    auto r = ulvo::runtime::zorn::older::NewDezornizer(full);
    ASSERT_TRUE(r);
    ASSERT_TRUE(back->Dezornize(*r));
    EXPECT_EQ(back->LogicID(), "L");
    EXPECT_EQ(back->Address(), addr(0xab));
    EXPECT_EQ(back->entries(), d->entries());
    EXPECT_EQ(back->Zornize().value().Packed(), full);
    auto text = hexs(full);
    EXPECT_LT(text.find(hexs(k1)), text.find(hexs(k2)));

    // No entries: the third element is a pack without elements.
    {
        auto top = ulvo::runtime::zorn::older::NewDezornizer(empty);
        auto pack = top->DezornizePacked();
        ASSERT_TRUE(pack);
        ASSERT_TRUE(pack->DezornizeBytes());
        ASSERT_TRUE(pack->DezornizeString());
        auto entries = pack->DezornizePacked();
        ASSERT_TRUE(entries);
        EXPECT_TRUE(entries->Done());
    }
    auto e = ulvo::runtime::zorn::older::NewDezornizer(empty);
    ASSERT_TRUE(back->Dezornize(*e));
    EXPECT_TRUE(back->entries().empty());

    // Null leaves the driver unchanged.
    auto n = ulvo::runtime::zorn::older::NewDezornizer(hex("00"));
    ASSERT_TRUE(back->Dezornize(*n));
    EXPECT_EQ(back->LogicID(), "L");

    for (std::size_t len : {31u, 33u, 0u}) {
        ulvo::runtime::zorn::Zornizer z;
        z.ZornizeBytes(st::Bytes(len, 1));
        z.ZornizeString("x");
        z.ZornizeNull();
        auto bad = z.Packed();
        auto b = ulvo::runtime::zorn::older::NewDezornizer(bad);
        auto res = back->Dezornize(*b);
        ASSERT_FALSE(res) << len;
        EXPECT_EQ(res.error().message(), "invalid address: not 32 bytes");
        EXPECT_EQ(back->LogicID(), "L");
    }
}

TEST(V032State, HandlerMatchesAddressThenKey) {
    auto d = st::NewDebugStateDriver("logic", addr(7));
    auto s = d->Borrow(2).value();
    dr::InfiniteFuelTank tank;
    auto h = st::NewStorageHandler(*s, st::GenerateStorageKey(2), tank);
    auto key = [](uint8_t slot) { return st::GenerateStorageKey(slot).to_be32(); };
    EXPECT_FALSE(h.StorageMatch(addr(7), st::GenerateStorageKey(2)));
    EXPECT_EQ(h.StorageMatch(addr(7), st::GenerateStorageKey(3)), st::ExceptStorageKeyMismatch);
    EXPECT_EQ(h.StorageMatch(addr(8), st::GenerateStorageKey(3)), st::ExceptSlotAddressMismatch);
    EXPECT_EQ(st::ExceptSlotAddressMismatch->error, "slot address does not match driver");
    EXPECT_EQ(st::ExceptStorageKeyMismatch->kind, "builtin.StorageError");

    EXPECT_TRUE(h.SlotWrite(bytes({4})));
    EXPECT_EQ(held(h.SlotRead()), bytes({4}));
    EXPECT_FALSE(h.Sweep());
    EXPECT_EQ(held(h.SlotRead()), st::Bytes{});
    EXPECT_EQ(key(7), (st::Bytes32{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}));
}

TEST(V032State, Modes) {
    EXPECT_EQ(st::String(st::Mode::ReadOnly), "readonly");
    EXPECT_EQ(st::String(st::Mode::Persistent), "persistent");
    EXPECT_EQ(hexs(st::Zornize(st::Mode::Ephemeral).Bytes()), "06657068656d6572616c");
    struct Case {
        const char* text;
        int64_t mode;
        const char* error;
    };
    const Case cases[] = {
        {"persistent", 2, ""},
        {"ephemeral", 1, ""},
        {"Persistent", -1, "invalid state.Mode variant: Persistent"},
    };
    for (const auto& c : cases) {
        ulvo::runtime::zorn::Zornizer z;
        z.ZornizeString(c.text);
        auto b = z.Bytes();
        auto d = ulvo::runtime::zorn::older::NewDezornizer(b);
        ASSERT_TRUE(d);
        st::Mode m = st::Mode::ReadOnly;
        auto r = st::Dezornize(m, *d);
        EXPECT_EQ(static_cast<int64_t>(m), c.mode) << c.text;
        EXPECT_EQ(r ? "" : r.error().message(), c.error);
    }
}

} // namespace v032_state_test_cases
} // namespace
