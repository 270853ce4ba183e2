// Lists of u64, i64 and bool hold their entries unboxed: the same operations on an unboxed
// list and on a boxed one give the same entries, sizes, slices, encodings, hashes and stored
// bytes.

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "ulvo/runtime/common/flat_list_v0.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/values/access.h"
#include "ulvo/runtime/v040/values/list.h"

namespace {
namespace v040_flat_list_test {

namespace dt = ulvo::runtime::v040::datatypes;
namespace st = ulvo::runtime::v040::storage;
namespace vl = ulvo::runtime::v040::values;
using ulvo::runtime::Bytes32;
using ulvo::runtime::U256;
using vl::Form;
using vl::Value;
using zorn_test::hexs;

using Entries = ulvo::runtime::common::FlatEntries<vl::Value>;

// A null exception means success and becomes "ok"; a raised one becomes its kind and message. Two
// outcomes can then be compared as strings, and a failed check prints both.
std::string text(const vl::Exception& e) {
    return e ? e->kind + ": " + e->error : "ok";
}
// A result becomes the hex of its encoding and a failure becomes the exception's text, so one
// comparison covers lists that agree on a value as well as lists that refuse for the same reason.
std::string text(const vl::ValueResult& r) {
    return r ? hexs(vl::Encode(*r)) : text(r.error());
}

// One element kind under test. make turns any 64-bit draw into a value of the kind, so the same
// random numbers can drive the three kinds.
struct Kind {
    dt::Primitive prim;
    Form form;
    Value (*make)(uint64_t);
};
// The draws map without a range check: a word of all ones is the largest u64, is -1 as an i64, and
// is true as a bool because its low bit is set.
const Kind kinds[] = {
    {dt::Primitive::U64, Form::MemoryU64, [](uint64_t w) { return Value::U64(w); }},
    {dt::Primitive::I64, Form::MemoryI64,
     [](uint64_t w) { return Value::I64(static_cast<int64_t>(w)); }},
    {dt::Primitive::Bool, Form::MemoryBool, [](uint64_t w) { return Value::Bool(w % 2 != 0); }},
};

// The same empty varray twice: unboxed, and with its entries boxed.
std::pair<Value, Value> pair_of(const dt::DatatypePtr& elem) {
    Value flat = *vl::NewMemoryVarray(elem, std::nullopt);
    Value boxed = *vl::NewMemoryVarray(elem, std::nullopt);
    // Entries built with Form::Null stay boxed, whatever the list's element type. The list is
    // still empty here, so there is nothing to carry over.
    boxed.ref<vl::ListRecord>().entries = Entries(Form::Null);
    return {flat, boxed};
}

// The same list with its entries boxed.
Value boxed_again(const Value& list) {
    // The record behind the list is changed in place, so the caller's value sees the boxed entries
    // too, despite the const reference. The slice is taken while the new entries are being built,
    // before the assignment replaces the old ones.
    auto& entries = list.ref<vl::ListRecord>().entries;
    entries = Entries(Form::Null, entries.slice(0, entries.size()));
    return list;
}

void expect_same(const Value& flat, const Value& boxed, const std::string& what) {
    // Were the first list boxed by now, the checks below would compare two boxed lists and say
    // nothing about the unboxed layout.
    ASSERT_TRUE(flat.ref<vl::ListRecord>().entries.flat()) << what;
    const uint64_t n = vl::ListSize(boxed);
    ASSERT_EQ(vl::ListSize(flat), n) << what;
    EXPECT_EQ(hexs(vl::Encode(flat)), hexs(vl::Encode(boxed))) << what;
    EXPECT_EQ(vl::Hash(flat), vl::Hash(boxed)) << what;
    // The index runs up to n itself, so the error for reading one past the last entry is compared
    // as well as the entries.
    for (uint64_t i = 0; i <= n; ++i) {
        EXPECT_EQ(text(vl::ListGetIdx(flat, i)), text(vl::ListGetIdx(boxed, i))) << what << i;
    }
    // Bounds go one past the size to compare refusals too. With n of 5, a takes 0, 3 and 6: the
    // slices are 0:0, 0:2, 0:4, 3:3, 3:5 and 6:6, which gives empty slices, one ending exactly at
    // the size, and one starting beyond it.
    for (uint64_t a = 0; a <= n + 1; a += 3) {
        for (uint64_t b = a; b <= std::min(n + 1, a + 4); b += 2) {
            EXPECT_EQ(text(vl::ListSlice(flat, a, b)), text(vl::ListSlice(boxed, a, b)))
                << what << a << ":" << b;
        }
    }
}

TEST(V040FlatList, OperationsMatchTheBoxedList) {
    std::mt19937_64 rng(65);
    for (const Kind& k : kinds) {
        const dt::DatatypePtr& elem = dt::primitive(k.prim);
        auto [flat, boxed] = pair_of(elem);
        for (int step = 0; step < 120; ++step) {
            // About a quarter of the draws lie within two of the largest word, which as i64 are
            // -1, -2 and -3; the others are below 1000. The seed is fixed, so a failing step comes
            // up again on the next run.
            const uint64_t w = rng() % 4 == 0 ? ~uint64_t{0} - rng() % 3 : rng() % 1000;
            const uint64_t n = vl::ListSize(boxed);
            // The position can equal n, so a set one past the last entry is tried on both lists
            // too.
            const uint64_t at = n == 0 ? 0 : rng() % (n + 1);
            std::string op;
            // Append has two of the six outcomes and grow one, against one for shrink, so the
            // lists tend to lengthen. The calls that change them stand inside the comparisons, so
            // both lists take the same step even when a comparison fails.
            switch (rng() % 6) {
            case 0:
            case 1:
                op = "append";
                EXPECT_EQ(text(vl::ListAppend(flat, k.make(w))),
                          text(vl::ListAppend(boxed, k.make(w))));
                break;
            case 2:
                op = "grow";
                // Grow adds an entry that has no value, so the unboxed list must also keep track
                // of which of its entries are present.
                EXPECT_EQ(text(vl::ListGrow(flat)), text(vl::ListGrow(boxed)));
                break;
            case 3:
                op = "set";
                EXPECT_EQ(text(vl::ListSetIdx(flat, at, k.make(w))),
                          text(vl::ListSetIdx(boxed, at, k.make(w))));
                break;
            case 4:
                op = "shrink";
                EXPECT_EQ(text(vl::ListShrink(flat)), text(vl::ListShrink(boxed)));
                break;
            default: {
                op = "merge";
                auto mf = vl::ListMerge(flat, flat);
                auto mb = vl::ListMerge(boxed, boxed);
                ASSERT_TRUE(mf && mb);
                // Merges and copies make unboxed lists.
                expect_same(*mf, *mb, "merged");
                expect_same(vl::Copy(*mf), vl::Copy(*mb), "copied");
                // Merging a list with itself doubles it, so the result is kept only while the list
                // is short: 23 entries become 46, and from 24 on the merge is checked and then
                // dropped.
                if (n < 24) {
                    flat = *mf;
                    // The merge of the boxed list came out unboxed, so its entries are boxed again
                    // before it takes the old one's place.
                    boxed = boxed_again(*mb);
                }
            }
            }
            // A wrong element is refused alike, and leaves both as they were.
            EXPECT_EQ(text(vl::ListAppend(flat, vl::NewString("x"))),
                      text(vl::ListAppend(boxed, vl::NewString("x"))));
            // So is a value held in place of another kind, the checks of the unboxed list's
            // quick way against the type lookup of the boxed one.
            for (const Value& other : {Value::U64(w), Value::I64(-1), Value::Bool(true),
                                       Value::U256(U256(w)), Value()}) {
                // A value of the list's own kind is left out, because this loop is about refusals
                // and that one would lengthen both lists.
                if (other.form() != k.form) {
                    EXPECT_EQ(text(vl::ListAppend(flat, other)),
                              text(vl::ListAppend(boxed, other)));
                }
            }
            // If a step had left the boxed list unboxed, the comparison below would set two
            // unboxed lists against each other.
            ASSERT_FALSE(boxed.ref<vl::ListRecord>().entries.flat());
            expect_same(flat, boxed, op + " at step " + std::to_string(step));
            // A failed ASSERT inside expect_same leaves that helper but not this test, so the test
            // stops here itself rather than report the same difference at each later step.
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

// Entries made at once, then grown and shrunk, read as the boxed ones whatever the order of
// present and absent ones.
TEST(V040FlatList, EntriesMadeAtOnceMatchTheBoxedOnes) {
    // In a pattern, p stands for a present entry and a for an absent one.
    const char* patterns[] = {"", "p", "a", "pp", "ap", "pa", "aap", "papa", "ppap", "apppa"};
    for (const char* pattern : patterns) {
        Entries::Boxed boxed;
        for (const char* c = pattern; *c != 0; ++c) {
            // The value is the entry's index plus 5, so a value read from the wrong place shows:
            // papa gives 5, absent, 7, absent.
            boxed.push_back(*c == 'p' ? std::optional<Value>(Value::U64(boxed.size() + 5))
                                      : std::nullopt);
        }
        Entries flat(Form::MemoryU64, boxed);
        ASSERT_TRUE(flat.flat()) << pattern;
        // The check comes before the change in each round, so the four rounds see the entries as
        // built, after a present one is added, after an absent one is added, and after that one is
        // taken off.
        for (int step = 0; step < 4; ++step) {
            ASSERT_EQ(flat.size(), boxed.size()) << pattern;
            for (std::size_t i = 0; i < boxed.size(); ++i) {
                EXPECT_EQ(flat.present(i), boxed[i].has_value()) << pattern << " " << i;
                EXPECT_EQ(flat[i].has_value(), boxed[i].has_value()) << pattern << " " << i;
                if (boxed[i]) {
                    EXPECT_TRUE(flat[i]->same(*boxed[i])) << pattern << " " << i;
                }
            }
            // Then one more present, one more absent, one fewer, and the set read again.
            if (step == 0) {
                flat.push_back(Value::U64(1));
                boxed.emplace_back(Value::U64(1));
            } else if (step == 1) {
                flat.push_absent();
                boxed.emplace_back();
            } else if (step == 2 && !boxed.empty()) {
                // This removes the absent entry just pushed. For the pattern p the list goes from
                // present, present, absent back to having no absent entry, and must read correctly
                // after that turn.
                flat.pop_back();
                boxed.pop_back();
            }
        }
        Entries twice(Form::MemoryU64, boxed);
        twice.append(Entries(Form::MemoryU64, boxed));
        ASSERT_EQ(twice.size(), 2 * boxed.size()) << pattern;
        for (std::size_t i = 0; i < twice.size(); ++i) {
            // The second half must repeat the first. The rounds above left one added entry in
            // boxed, so its size is at least 1 even for the empty pattern and the remainder is
            // defined.
            EXPECT_EQ(twice.present(i), boxed[i % boxed.size()].has_value()) << pattern << i;
        }
        // Appended to an all-present list and an all-present list appended to it.
        const Entries::Boxed one{Value::U64(9)};
        // For the pattern a, boxed is now absent, present. Before then reads present, absent,
        // present and after reads absent, present, present, so the absent mark has to move by one
        // place in the first and stay put in the second.
        Entries before(Form::MemoryU64, one);
        before.append(Entries(Form::MemoryU64, boxed));
        Entries after(Form::MemoryU64, boxed);
        after.append(Entries(Form::MemoryU64, one));
        ASSERT_EQ(before.size(), boxed.size() + 1) << pattern;
        ASSERT_EQ(after.size(), boxed.size() + 1) << pattern;
        EXPECT_TRUE(before.present(0) && after.present(boxed.size())) << pattern;
        for (std::size_t i = 0; i < boxed.size(); ++i) {
            EXPECT_EQ(before.present(i + 1), boxed[i].has_value()) << pattern << i;
            EXPECT_EQ(after.present(i), boxed[i].has_value()) << pattern << i;
        }
    }
}

// One borrowed slot of a fresh drive.
struct Slot {
    // Members are initialised in the order they are declared, and each takes the one above it: the
    // drive needs the disk, the accessor the drive, and the slot the accessor. Keep this order.
    std::shared_ptr<st::MemoryDisk> disk = *st::NewMemoryDisk(std::nullopt);
    std::shared_ptr<st::Drive> drive = st::NewDrive(disk, Bytes32{1}, Bytes32{2});
    st::Accessor access{drive, nullptr, true};
    st::Slot* slot = *access.Borrow(0, 0);
};

TEST(V040FlatList, StorageRoundTripMatchesTheBoxedList) {
    for (const Kind& k : kinds) {
        const dt::DatatypePtr& elem = dt::primitive(k.prim);
        auto [flat, boxed] = pair_of(elem);
        for (uint64_t i = 0; i < 9; ++i) {
            ASSERT_EQ(vl::ListAppend(flat, k.make(i * 7)), nullptr);
            ASSERT_EQ(vl::ListAppend(boxed, k.make(i * 7)), nullptr);
        }
        // The nine appended entries are followed by a tenth without a value, so that storing and
        // encoding also meet an absent entry.
        ASSERT_EQ(vl::ListGrow(flat), nullptr);
        ASSERT_EQ(vl::ListGrow(boxed), nullptr);
        const auto type = std::make_shared<const dt::VarrayType>(elem);
        std::map<std::string, std::string> stored[2];
        std::string gathered[2];
        for (int b = 0; b < 2; ++b) {
            // A fresh disk and slot for each list, so the second cannot pick up bytes stored by
            // the first.
            Slot s;
            Value target = *vl::NewStorageRegister(type, s.slot, U256(4));
            // Disperse puts the list into the storage register and Store then writes that register
            // to the slot, so the keys are read after both. The base key 4 is the one the reads
            // below start from.
            ASSERT_EQ(vl::Disperse(b == 0 ? flat : boxed, target), nullptr);
            ASSERT_EQ(vl::Store(target), nullptr);
            // Twelve positions are read for ten entries, so a stray write just past the end by one
            // of the lists would show. A read that gives nothing is recorded as a dash.
            for (uint64_t i = 0; i < 12; ++i) {
                const U256 key = st::ArrayIndex{i}.ApplyOn(U256(4));
                auto got = s.slot->get(key);
                stored[b][std::to_string(i)] = got ? hexs(*got) : "-";
            }
            auto g = vl::Gather(target);
            ASSERT_TRUE(g.has_value());
            gathered[b] = hexs(vl::Encode(*g));
            // Read back, a list of the kind is unboxed again.
            EXPECT_TRUE(g->ref<vl::ListRecord>().entries.flat());
        }
        EXPECT_EQ(stored[0], stored[1]);
        EXPECT_EQ(gathered[0], gathered[1]);
        // Decoded, an absent entry comes back as a present default, from either list.
        auto from_flat = vl::NewMemoryRegister(type, vl::Encode(flat));
        auto from_boxed = vl::NewMemoryRegister(type, vl::Encode(boxed));
        ASSERT_TRUE(from_flat && from_boxed);
        EXPECT_TRUE(from_flat->ref<vl::ListRecord>().entries.flat());
        EXPECT_EQ(hexs(vl::Encode(*from_flat)), hexs(vl::Encode(*from_boxed)));
    }
}

// A storage value appended to a memory list shares its record: the list holds it boxed from
// then on, and every entry reads as before.
TEST(V040FlatList, ASharedValueBoxesTheList) {
    const dt::DatatypePtr& u64 = dt::primitive(dt::Primitive::U64);
    Slot s;
    Value cell = *vl::NewStorageRegister(u64, s.slot, U256(1));
    auto [flat, boxed] = pair_of(u64);
    for (uint64_t i = 0; i < 3; ++i) {
        ASSERT_EQ(vl::ListAppend(flat, Value::U64(i)), nullptr);
        ASSERT_EQ(vl::ListAppend(boxed, Value::U64(i)), nullptr);
    }
    // This puts an absent entry at index 3, so the change to boxed entries has to carry over
    // absence as well as values. The cell then lands at index 4.
    ASSERT_EQ(vl::ListGrow(flat), nullptr);
    ASSERT_EQ(vl::ListAppend(flat, cell), nullptr);
    const auto& entries = flat.ref<vl::ListRecord>().entries;
    EXPECT_FALSE(entries.flat());
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[4]->form(), Form::StorageU64);
    EXPECT_TRUE(entries[4]->same(cell));
    EXPECT_FALSE(entries[3].has_value());
    for (uint64_t i = 0; i < 3; ++i) {
        // Boxing the list must not change the form of the earlier entries: they stay memory
        // values, and the appended one is a storage value.
        EXPECT_EQ(entries[i]->form(), Form::MemoryU64);
        EXPECT_EQ(entries[i]->as_u64(), i);
    }
}

} // namespace v040_flat_list_test
} // namespace
