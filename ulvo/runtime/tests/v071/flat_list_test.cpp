// A varray of u64, i64 or bool holds its values unboxed: the same operations on an unboxed
// varray and on a boxed one give the same entries, sizes, slices, encodings, errors and stored
// bytes.

#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/flat_list_steps.h"
#include "ulvo/runtime/tests/v071/fake_slot.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v071/values/collection.h"
#include "ulvo/runtime/v071/values/primitive.h"

namespace {
namespace v071_flat_list_test {

namespace rt = ulvo::runtime::v071;
namespace dt = rt::datatypes;
using rt::Primitive;
using rt::RegisterPtr;
using ulvo::runtime::U256;
using v071_test::FakeSlot;
using zorn_test::hexs;

const dt::DatatypePtr& u64t() {
    return dt::primitive(Primitive::U64);
}
// Gives success and failure one comparable form: a null exception reads "ok", another its kind and
// message.
std::string text(const rt::Exception& e) {
    return e ? e->kind + ": " + e->error : "ok";
}
// A value is compared by its encoding, so two registers that hold the same number in different
// forms are equal here.
std::string text(const rt::ValueResult& r) {
    return r ? hexs((*r)->Encode()) : text(r.error());
}
// The cast is unchecked: `list` must hold a memory varray, not a storage one.
bool unboxed(const RegisterPtr& list) {
    return static_cast<const rt::MemoryVarray&>(*list).unboxed();
}

// `make` turns one 64-bit word into an element, so the same steps can drive every element type.
struct Kind {
    Primitive prim;
    RegisterPtr (*make)(uint64_t);
};
const Kind kinds[] = {
    {Primitive::U64, [](uint64_t w) { return rt::make_u64(w); }},
    {Primitive::I64, [](uint64_t w) { return rt::MemoryI64::make(static_cast<int64_t>(w)); }},
    {Primitive::Bool, [](uint64_t w) { return rt::make_bool(w % 2 != 0); }},
};
const Kind& u64k = kinds[0];

// The same empty varray twice: unboxed, and boxed (made with an entry, then emptied).
std::pair<RegisterPtr, RegisterPtr> pair_of(const Kind& k) {
    const dt::DatatypePtr& elem = dt::primitive(k.prim);
    RegisterPtr flat = *rt::NewMemoryVarray(elem, std::nullopt);
    RegisterPtr boxed = *rt::NewMemoryVarrayFromValues(elem, {k.make(0)});
    // Shrinking to size 0 keeps the boxed form, which a varray created empty would not have.
    EXPECT_EQ(boxed->Shrink(), nullptr);
    return {flat, boxed};
}

void expect_same(const RegisterPtr& flat, const RegisterPtr& boxed, const std::string& what) {
    // Without this, two boxed lists could be compared and the test would prove nothing. Only the
    // first argument's form is checked, so the order of arguments matters.
    ASSERT_TRUE(unboxed(flat)) << what;
    const uint64_t n = boxed->Size();
    ASSERT_EQ(flat->Size(), n) << what;
    EXPECT_EQ(hexs(flat->Encode()), hexs(boxed->Encode())) << what;
    EXPECT_EQ(flat->Norm(), boxed->Norm()) << what;
    EXPECT_EQ(flat->value_size().size, boxed->value_size().size) << what;
    // Runs one past the end on purpose: with 3 entries, index 3 compares the out-of-range errors
    // as well.
    for (uint64_t i = 0; i <= n; ++i) {
        EXPECT_EQ(text(flat->GetIdx(i)), text(boxed->GetIdx(i))) << what << i;
    }
    flat_list_steps::each_slice(n, [&](uint64_t a, uint64_t b) {
        EXPECT_EQ(text(flat->Slice(a, b)), text(boxed->Slice(a, b))) << what << a << ":" << b;
    });
}

TEST(V071FlatList, OperationsMatchTheBoxedList) {
    // The fixed seed repeats the same steps on every run. The generator carries on from one kind
    // to the next, so a kind's steps depend on the kinds before it.
    std::mt19937_64 rng(65);
    for (const Kind& k : kinds) {
        SCOPED_TRACE(dt::primitive(k.prim)->String());
        auto [flat, boxed] = pair_of(k);
        for (int step = 0; step < 100; ++step) {
            const uint64_t n = boxed->Size();
            const auto [kind, op, at, w] = flat_list_steps::next(rng, n);
            switch (kind) {
            case flat_list_steps::Step::Append:
                EXPECT_EQ(text(flat->Append(k.make(w))), text(boxed->Append(k.make(w))));
                break;
            case flat_list_steps::Step::Set:
                EXPECT_EQ(text(flat->SetIdx(at, k.make(w))), text(boxed->SetIdx(at, k.make(w))));
                break;
            case flat_list_steps::Step::Shrink:
                EXPECT_EQ(text(flat->Shrink()), text(boxed->Shrink()));
                break;
            case flat_list_steps::Step::Merge: {
                // Merging a list with itself doubles it, and also covers the case where both sides
                // are the same object.
                auto mf = flat->Merge(*flat);
                auto mb = boxed->Merge(*boxed);
                ASSERT_TRUE(mf && mb);
                expect_same(*mf, *mb, "merged");
                expect_same((*mf)->Copy(), (*mb)->Copy(), "copied");
                // Limits the doubling: 23 entries may become 46, but from 24 on the merged lists
                // are compared and dropped.
                if (n < 24) {
                    flat = *mf;
                    boxed = *mb;
                }
            }
            }
            // An empty copy or merge is unboxed again: the boxed side starts over boxed.
            if (unboxed(boxed)) {
                // Only an empty list may have lost its boxed form; replacing it with a new empty
                // one then loses no entries.
                ASSERT_EQ(boxed->Size(), 0u);
                boxed = pair_of(k).second;
            }
            // A wrong element is refused alike, and leaves both as they were.
            EXPECT_EQ(text(flat->Append(rt::make_string("x"))),
                      text(boxed->Append(rt::make_string("x"))));
            expect_same(flat, boxed, std::string(op) + " at step " + std::to_string(step));
            // The asserts in expect_same leave only that function, so the loop has to stop itself,
            // or one mismatch would be reported again at later steps.
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

// What turns the numbers into registers: an absent entry, a storage value (held as itself,
// at `shared`), a merge with a boxed list. Each done to both lists leaves the same entries.
TEST(V071FlatList, WhatBoxesTheList) {
    // Declared before the cell, which is given its address, so that it outlives it. The test seeds
    // no entry.
    FakeSlot slot;
    const RegisterPtr cell = *rt::NewStorageRegister(u64t(), &slot, U256(1));
    const RegisterPtr other = pair_of(u64k).second;
    ASSERT_EQ(other->Append(rt::make_u64(9)), nullptr);
    struct Case {
        const char* name;
        std::function<rt::Exception(RegisterPtr&)> step;
        // The index where the list must hold `cell` itself; the largest uint64_t means there is
        // none. Appending to 3 entries puts it at 3, setting puts it at 1.
        uint64_t shared;
    };
    const Case cases[] = {
        {"grow", [](RegisterPtr& l) { return l->Grow(); }, ~uint64_t{0}},
        {"append a storage value", [&](RegisterPtr& l) { return l->Append(cell); }, 3},
        {"set a storage value", [&](RegisterPtr& l) { return l->SetIdx(1, cell); }, 1},
        {"merge with a boxed list",
         [&](RegisterPtr& l) {
             // Merge returns a new list instead of changing `l`, so the result replaces `l` for
             // the checks that follow.
             auto m = l->Merge(*other);
             if (m) {
                 l = *m;
             }
             return m ? rt::Exception{} : m.error();
         },
         ~uint64_t{0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [flat, boxed] = pair_of(u64k);
        for (uint64_t i = 0; i < 3; ++i) {
            // Both lists start as 5, 6, 7, and a fresh pair for each case keeps one step from
            // affecting the next.
            ASSERT_EQ(flat->Append(rt::make_u64(i + 5)), nullptr);
            ASSERT_EQ(boxed->Append(rt::make_u64(i + 5)), nullptr);
        }
        ASSERT_EQ(c.step(flat), nullptr);
        ASSERT_EQ(c.step(boxed), nullptr);
        EXPECT_FALSE(unboxed(flat));
        ASSERT_EQ(flat->Size(), boxed->Size());
        EXPECT_EQ(hexs(flat->Encode()), hexs(boxed->Encode()));
        for (uint64_t i = 0; i < flat->Size(); ++i) {
            EXPECT_EQ(text(flat->GetIdx(i)), text(boxed->GetIdx(i))) << i;
        }
        if (c.shared < flat->Size()) {
            // Compares the pointers, not the values: a copy of the cell with an equal value would
            // fail.
            EXPECT_EQ(*flat->GetIdx(c.shared), cell);
        }
    }
}

TEST(V071FlatList, StorageRoundTripMatchesTheBoxedList) {
    for (const Kind& k : kinds) {
        SCOPED_TRACE(dt::primitive(k.prim)->String());
        auto [flat, boxed] = pair_of(k);
        for (uint64_t i = 0; i < 9; ++i) {
            // Gives 0, 7, 14 up to 56; for bool the odd products make false and true alternate.
            ASSERT_EQ(flat->Append(k.make(i * 7)), nullptr);
            ASSERT_EQ(boxed->Append(k.make(i * 7)), nullptr);
        }
        const auto type = std::make_shared<const dt::VarrayType>(dt::primitive(k.prim));
        std::map<U256, rt::Buffer> stored[2];
        std::string gathered[2];
        for (int b = 0; b < 2; ++b) {
            // Each list gets a slot of its own with the same id and key, so the two maps can be
            // compared key by key.
            FakeSlot slot;
            RegisterPtr target = *rt::NewStorageRegister(type, &slot, U256(4));
            ASSERT_EQ((b == 0 ? flat : boxed)->Disperse(*target), nullptr);
            ASSERT_EQ(target->Store(), nullptr);
            // Copied after Store, and before the slot goes away at the end of this pass.
            stored[b] = slot.data;
            auto g = target->Gather();
            ASSERT_TRUE(g.has_value());
            gathered[b] = hexs((*g)->Encode());
        }
        EXPECT_EQ(stored[0], stored[1]);
        EXPECT_EQ(gathered[0], gathered[1]);
        // Dispersing reads the list without turning its numbers into registers.
        EXPECT_TRUE(unboxed(flat));
        // Decoded from bytes, a varray is boxed, and encodes the same.
        auto back = rt::NewMemoryRegister(type, flat->Encode());
        ASSERT_TRUE(back);
        EXPECT_EQ(hexs((*back)->Encode()), hexs(boxed->Encode()));
    }
}

} // namespace v071_flat_list_test
} // namespace
