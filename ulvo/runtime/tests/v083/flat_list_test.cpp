// A varray of u64, i64 or bool holds its values unboxed: the same operations on an unboxed
// varray and on a boxed one give the same entries, sizes, slices, encodings, errors and stored
// bytes.

#include <functional>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/tests/flat_list_steps.h"
#include "ulvo/runtime/tests/v083/fake_slot.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v083/container.h"
#include "ulvo/runtime/v083/primitive.h"

namespace {
namespace v083_flat_list_test {

namespace rt = ulvo::runtime::v083;
namespace dt = rt::datatypes;
using rt::RegisterPtr;
using ulvo::runtime::U256;
using v083_test::FakeSlot;
using zorn_test::hexs;

const dt::DatatypePtr& u64t() {
    return dt::primitive(dt::Primitive::U64);
}
RegisterPtr u64(uint64_t v) {
    return rt::MemoryU64::make(v);
}
// A null exception becomes "ok", so outcomes can be compared as plain strings and a mismatch
// prints readably.
std::string text(const rt::Exception& e) {
    return e ? e->kind + ": " + e->error : "ok";
}
// A value becomes the hex of its encoding and a failure its kind and message, so one EXPECT_EQ
// covers both outcomes.
std::string text(const rt::ValueResult& r) {
    return r ? hexs((*r)->as_encodable()->Encode()) : text(r.error());
}
std::string enc(const RegisterPtr& r) {
    return hexs(r->as_encodable()->Encode());
}
// The cast is to a reference, so a register that is not a varray throws std::bad_cast instead of
// giving null.
rt::MemoryVarray& list(const RegisterPtr& r) {
    return dynamic_cast<rt::MemoryVarray&>(*r);
}

// Pairs an element type with a maker that takes a raw 64-bit word, so one stream of random words
// can drive each type.
struct Kind {
    dt::Primitive prim;
    RegisterPtr (*make)(uint64_t);
};
// A word above the signed range becomes a negative i64, and a bool takes the lowest bit: 7 gives
// true, 8 gives false.
const Kind kinds[] = {
    {dt::Primitive::U64, [](uint64_t w) { return u64(w); }},
    {dt::Primitive::I64,
     [](uint64_t w) -> RegisterPtr { return rt::MemoryI64::make(static_cast<int64_t>(w)); }},
    {dt::Primitive::Bool, [](uint64_t w) -> RegisterPtr { return rt::MemoryBool::make(w % 2); }},
};
const Kind& u64k = kinds[0];

// The same empty varray twice: unboxed, and boxed (made with a slot, then emptied).
std::pair<RegisterPtr, RegisterPtr> pair_of(const Kind& k) {
    const dt::DatatypePtr& elem = dt::primitive(k.prim);
    RegisterPtr flat = *rt::NewMemoryVarray(elem, std::nullopt);
    RegisterPtr boxed = *rt::NewMemoryVarrayFromValues(elem, {k.make(0)});
    EXPECT_EQ(list(boxed).Shrink(), nullptr);
    return {flat, boxed};
}

// Compares by encoding, norm, value size, single entries and slices. The unboxed check comes
// first, since otherwise two boxed lists could agree and prove nothing. A failed ASSERT leaves
// only this helper, not the test that called it.
void expect_same(const RegisterPtr& flat, const RegisterPtr& boxed, const std::string& what) {
    ASSERT_TRUE(list(flat).unboxed()) << what;
    const uint64_t n = list(boxed).Size();
    ASSERT_EQ(list(flat).Size(), n) << what;
    EXPECT_EQ(enc(flat), enc(boxed)) << what;
    EXPECT_EQ(list(flat).Norm(), list(boxed).Norm()) << what;
    EXPECT_EQ(flat->value_size().size, boxed->value_size().size) << what;
    // The loop runs to n inclusive, so the answer one past the last entry is compared as well; for
    // an empty list that is the only index tried.
    for (uint64_t i = 0; i <= n; ++i) {
        EXPECT_EQ(text(list(flat).GetIdx(i)), text(list(boxed).GetIdx(i))) << what << i;
    }
    flat_list_steps::each_slice(n, [&](uint64_t a, uint64_t b) {
        EXPECT_EQ(text(list(flat).Slice(a, b)), text(list(boxed).Slice(a, b)))
            << what << a << ":" << b;
    });
}

// Inside a call, the blocks of the lists let go (copies, merges, slices) are taken by the lists
// made next.
TEST(V083FlatList, OperationsMatchTheBoxedList) {
    for (const bool in_call : {false, true}) {
        SCOPED_TRACE(in_call ? "inside a call" : "outside a call");
        std::optional<ulvo::runtime::CallMemoryScope> call;
        if (in_call) {
            call.emplace();
        }
        // The fixed seed makes a failing step repeatable. The generator is rebuilt for each pass,
        // so the runs outside and inside a call start from the same random stream, while the three
        // kinds share it one after another.
        std::mt19937_64 rng(65);
        for (const Kind& k : kinds) {
            SCOPED_TRACE(dt::primitive(k.prim)->String());
            auto [flat, boxed] = pair_of(k);
            for (int step = 0; step < 100; ++step) {
                // The size is taken anew each turn, because the last step may have changed it and
                // the next step is chosen from it.
                const uint64_t n = list(boxed).Size();
                const auto [kind, op, at, w] = flat_list_steps::next(rng, n);
                switch (kind) {
                case flat_list_steps::Step::Append:
                    EXPECT_EQ(text(list(flat).Append(k.make(w))),
                              text(list(boxed).Append(k.make(w))));
                    break;
                case flat_list_steps::Step::Set:
                    EXPECT_EQ(text(list(flat).SetIdx(at, k.make(w))),
                              text(list(boxed).SetIdx(at, k.make(w))));
                    break;
                case flat_list_steps::Step::Shrink:
                    EXPECT_EQ(text(list(flat).Shrink()), text(list(boxed).Shrink()));
                    break;
                case flat_list_steps::Step::Merge: {
                    // The list is merged with itself, so receiver and argument are the same
                    // object.
                    auto mf = list(flat).Merge(*flat);
                    auto mb = list(boxed).Merge(*boxed);
                    ASSERT_TRUE(mf && mb);
                    expect_same(*mf, *mb, "merged");
                    expect_same(list(*mf).Copy(), list(*mb).Copy(), "copied");
                    // The merged list becomes the working one only while the old size was below
                    // 24. At 23 it is taken over, at 24 it is compared and dropped, so repeated
                    // merges cannot make the lists grow without end.
                    if (n < 24) {
                        flat = *mf;
                        boxed = *mb;
                    }
                }
                }
                // An empty copy or merge is unboxed again: the boxed side starts over boxed.
                if (list(boxed).unboxed()) {
                    // Only an empty list may have lost its boxes. That is also why a fresh empty
                    // list can take its place without dropping entries that the unboxed side still
                    // has.
                    ASSERT_EQ(list(boxed).Size(), 0u);
                    boxed = pair_of(k).second;
                }
                // A wrong element is refused alike, and leaves both as they were.
                EXPECT_EQ(text(list(flat).Append(rt::MemoryString::make("x"))),
                          text(list(boxed).Append(rt::MemoryString::make("x"))));
                expect_same(flat, boxed, std::string(op) + " at step " + std::to_string(step));
                // Stops at the first difference: an ASSERT inside expect_same does not end this
                // loop, and later steps would only repeat the same failure.
                if (::testing::Test::HasFailure()) {
                    return;
                }
            }
        }
    }
}

// Inside a call a list made and let go each turn hands its block to the next one; a list still
// held, by a map or by a register, keeps its own.
TEST(V083FlatList, AListStillHeldKeepsItsEntries) {
    const ulvo::runtime::CallMemoryScope call;
    const auto type = std::make_shared<const dt::VarrayType>(u64t());
    const RegisterPtr map = *rt::NewMemoryMapping(dt::Primitive::U64, type, std::nullopt);
    RegisterPtr held;
    // Six more lists are made after the last one is held, so a block handed on too early would be
    // overwritten before the checks below.
    for (uint64_t turn = 0; turn < 12; ++turn) {
        const RegisterPtr l = *rt::NewMemoryVarray(u64t(), std::nullopt);
        for (uint64_t i = 0; i < 8; ++i) {
            // Eight entries under a stride of ten keep the turns apart: turn 3 writes 30 to 37 and
            // turn 5 writes 50 to 57, so a wrong value also tells which turn wrote it.
            ASSERT_EQ(list(l).Append(u64(turn * 10 + i)), nullptr);
        }
        if (turn == 3) {
            ASSERT_EQ(map->as_keyable()->SetKey(u64(3), l), nullptr);
        }
        if (turn == 5) {
            held = l;
        }
    }
    // Read only after the loop, when the later lists have had their chance to reuse memory.
    const RegisterPtr kept = *map->as_keyable()->GetKey(u64(3));
    ASSERT_EQ(list(kept).Size(), 8u);
    ASSERT_EQ(list(held).Size(), 8u);
    for (uint64_t i = 0; i < 8; ++i) {
        EXPECT_EQ(list(kept).WordAt(i), 30 + i) << i;
        EXPECT_EQ(list(held).WordAt(i), 50 + i) << i;
    }
}

// A storage number goes in as its memory copy and keeps the list unboxed; an absent slot or a
// merge with a boxed list turns the numbers into registers. Each done to both lists leaves the
// same slots.
TEST(V083FlatList, WhatBoxesTheList) {
    // Declared before the register that is given its address, so the slot is destroyed after it.
    FakeSlot slot;
    // No value is put under key 1, so the cases compare what both lists make of an absent storage
    // number, not a fixed result.
    const RegisterPtr cell = *rt::NewStorageRegister(u64t(), &slot, U256(1), false);
    const RegisterPtr other = pair_of(u64k).second;
    ASSERT_EQ(list(other).Append(u64(9)), nullptr);
    struct Case {
        const char* name;
        // Takes the pointer by reference, because the merge case has to put a new list in place of
        // the old one.
        std::function<rt::Exception(RegisterPtr&)> step;
        bool unboxed;
    };
    const Case cases[] = {
        {"grow", [](RegisterPtr& l) { return list(l).Grow(); }, false},
        {"append a storage value", [&](RegisterPtr& l) { return list(l).Append(cell); }, true},
        {"set a storage value", [&](RegisterPtr& l) { return list(l).SetIdx(1, cell); }, true},
        {"merge with a boxed list",
         [&](RegisterPtr& l) {
             auto m = list(l).Merge(*other);
             if (m) {
                 l = *m;
             }
             return m ? rt::Exception{} : m.error();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [flat, boxed] = pair_of(u64k);
        // Both lists start as 5, 6, 7, so setting index 1 replaces the 6.
        for (uint64_t i = 0; i < 3; ++i) {
            ASSERT_EQ(list(flat).Append(u64(i + 5)), nullptr);
            ASSERT_EQ(list(boxed).Append(u64(i + 5)), nullptr);
        }
        ASSERT_EQ(c.step(flat), nullptr);
        ASSERT_EQ(c.step(boxed), nullptr);
        // Only the unboxed list is asked for its form; the boxed one serves as the reference for
        // its contents.
        EXPECT_EQ(list(flat).unboxed(), c.unboxed);
        ASSERT_EQ(list(flat).Size(), list(boxed).Size());
        EXPECT_EQ(enc(flat), enc(boxed));
        for (uint64_t i = 0; i < list(flat).Size(); ++i) {
            EXPECT_EQ(text(list(flat).GetIdx(i)), text(list(boxed).GetIdx(i))) << i;
        }
    }
}

TEST(V083FlatList, StorageRoundTripMatchesTheBoxedList) {
    for (const Kind& k : kinds) {
        SCOPED_TRACE(dt::primitive(k.prim)->String());
        auto [flat, boxed] = pair_of(k);
        // The multiples of 7 run from 0 to 56. For bool they alternate between false and true,
        // because 7 is odd, so that list is not uniform either.
        for (uint64_t i = 0; i < 9; ++i) {
            ASSERT_EQ(list(flat).Append(k.make(i * 7)), nullptr);
            ASSERT_EQ(list(boxed).Append(k.make(i * 7)), nullptr);
        }
        const auto type = std::make_shared<const dt::VarrayType>(dt::primitive(k.prim));
        std::map<U256, std::string> stored[2];
        std::string gathered[2];
        for (int b = 0; b < 2; ++b) {
            // Each side gets its own empty slot and the same base key, so the two maps must match
            // key for key.
            FakeSlot slot;
            RegisterPtr target = *rt::NewStorageRegister(type, &slot, U256(4), false);
            ASSERT_EQ(list(b == 0 ? flat : boxed).Disperse(*target), nullptr);
            // Has to come before slot.data is read: Disperse fills the target register, and Store
            // brings it to the slot.
            ASSERT_EQ(target->as_storable()->Store(), nullptr);
            for (const auto& [key, entry] : slot.data) {
                // The dtype is joined to the bytes, so equal bytes stored under different types
                // still count as a difference.
                stored[b][key] = hexs(entry.bytes) + "/" + std::to_string(entry.dtype);
            }
            auto g = target->as_gatherable()->Gather();
            ASSERT_TRUE(g.has_value());
            gathered[b] = enc(*g);
        }
        EXPECT_EQ(stored[0], stored[1]);
        EXPECT_EQ(gathered[0], gathered[1]);
        // Neither storing nor encoding may have turned the numbers into registers.
        EXPECT_TRUE(list(flat).unboxed());
        // Decoding the unboxed list's bytes must give a list that encodes like the boxed one,
        // which closes the circle through memory as well.
        auto back = rt::NewMemoryRegister(type, list(flat).Encode());
        ASSERT_TRUE(back);
        EXPECT_EQ(enc(*back), enc(boxed));
    }
}

} // namespace v083_flat_list_test
} // namespace
